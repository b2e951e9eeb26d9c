#pragma once

#include <optional>

#include "platform/console_control.h"

namespace scorvel::platform::fake {

class FakeConsoleControl final : public ConsoleControl {
 public:
  std::expected<void, std::string> install(std::function<void(ConsoleEvent)> h) override {
    ++installs;
    if (install_failure) return std::unexpected(*install_failure);
    handler = std::move(h);
    return {};
  }
  // Delivers an event on the calling thread, as the console thread would.
  void fire(ConsoleEvent event) { if (handler) handler(event); }

  std::function<void(ConsoleEvent)> handler;
  int installs = 0;
  std::optional<std::string> install_failure;  // e.g. no console
};

}  // namespace scorvel::platform::fake
