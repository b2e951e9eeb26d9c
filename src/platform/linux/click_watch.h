#pragma once
// Clicks anywhere on the screen, watched on an X connection of the waiting thread's own through
// XInput 2 raw button presses on the root window: the press still goes to the window under the
// pointer, whoever has grabbed it.

#include "platform/click_watch.h"

namespace scorvel::platform::linux_backend {

class LinuxClickWatch final : public ClickWatch {
 public:
  std::expected<std::optional<PhysicalPoint>, std::string> wait_for_click(
      std::chrono::milliseconds timeout, std::stop_token stop, const std::function<void()>& armed) override;
};

}  // namespace scorvel::platform::linux_backend
