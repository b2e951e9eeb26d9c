#pragma once
// Waiting for the user's next click anywhere on the screen without taking it: the click still
// reaches the window under the pointer. Used to let the user pick another program's window.
//
// Threads: wait_for_click() blocks the calling thread, which must not be the UI thread.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/desktop.h"

namespace scorvel::platform {

class ClickWatch {
 public:
  virtual ~ClickWatch() = default;
  // The point (desktop coordinates, physical pixels) of the next press of the left button; none
  // when `timeout` passed or `stop` was requested first; an error when clicks cannot be watched.
  // `armed` runs on the calling thread once clicks are watched: a press before then goes unseen.
  virtual std::expected<std::optional<PhysicalPoint>, std::string> wait_for_click(
      std::chrono::milliseconds timeout, std::stop_token stop, const std::function<void()>& armed) = 0;
};

}  // namespace scorvel::platform
