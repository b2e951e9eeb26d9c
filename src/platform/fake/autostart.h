#pragma once

#include <optional>

#include "platform/autostart.h"

namespace scorvel::platform::fake {

class FakeAutostart final : public Autostart {
 public:
  std::expected<bool, std::string> is_enabled() override {
    ++queries;
    if (query_failure) return std::unexpected(*query_failure);
    return enabled;
  }
  std::expected<void, std::string> enable() override {
    ++enables;
    if (change_failure) return std::unexpected(*change_failure);
    enabled = true;
    return {};
  }
  std::expected<void, std::string> disable() override {
    ++disables;
    if (change_failure) return std::unexpected(*change_failure);
    enabled = false;
    return {};
  }

  bool enabled = false;
  std::optional<std::string> query_failure;
  std::optional<std::string> change_failure;
  int queries = 0;
  int enables = 0;
  int disables = 0;
};

}  // namespace scorvel::platform::fake
