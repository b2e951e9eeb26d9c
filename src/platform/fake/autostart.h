#pragma once

#include <optional>
#include <string_view>

#include "platform/autostart.h"
#include "platform/file.h"

namespace scorvel::platform::fake {

class FakeAutostart final : public Autostart {
 public:
  // The real entry is a file: the fake reports its reads and writes to the disk probe as that would.
  std::expected<bool, std::string> is_enabled() override {
    note_disk_wait("read", kEntry);
    ++queries;
    if (query_failure) return std::unexpected(*query_failure);
    return enabled;
  }
  std::expected<void, std::string> enable() override {
    note_disk_wait("write", kEntry);
    ++enables;
    if (change_failure) return std::unexpected(*change_failure);
    enabled = true;
    return {};
  }
  std::expected<void, std::string> disable() override {
    note_disk_wait("write", kEntry);
    ++disables;
    if (change_failure) return std::unexpected(*change_failure);
    enabled = false;
    return {};
  }

  static constexpr std::string_view kEntry = "autostart/scorvel.desktop";

  bool enabled = false;
  std::optional<std::string> query_failure;
  std::optional<std::string> change_failure;
  int queries = 0;
  int enables = 0;
  int disables = 0;
};

}  // namespace scorvel::platform::fake
