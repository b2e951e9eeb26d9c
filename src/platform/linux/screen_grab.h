#pragma once
// Screen grabs through an X connection per calling thread: MIT-SHM get-image on the root window
// (the plain get-image where shared memory is not available), clipped to the root; the parts of
// the asked area outside it stay black.

#include "platform/screen_grab.h"

namespace scorvel::platform::linux_backend {

class LinuxScreenGrab final : public ScreenGrab {
 public:
  std::expected<BgraImage, std::string> grab(PhysicalRect area) override;
  // The pixels stay in the shared memory the server wrote them to; the next grab uses another
  // segment while they are held.
  std::expected<HeldGrab, std::string> grab_held(PhysicalRect area) override;
  std::expected<bool, std::string> window_shown(NativeWindow window) override;
  // A round trip to the server, then one frame's time when a compositor draws the screen.
  void flush(std::chrono::milliseconds compositor_frame) override;
};

}  // namespace scorvel::platform::linux_backend
