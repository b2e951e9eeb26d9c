#pragma once

#include "platform/console_control.h"

namespace scorvel::platform::fake {

class FakeConsoleControl final : public ConsoleControl {
 public:
  void install(std::function<void(ConsoleEvent)> h) override {
    handler = std::move(h);
    ++installs;
  }
  // Delivers an event on the calling thread, as the console thread would.
  void fire(ConsoleEvent event) { if (handler) handler(event); }

  std::function<void(ConsoleEvent)> handler;
  int installs = 0;
};

}  // namespace scorvel::platform::fake
