#pragma once
// The pin-from-clipboard shortcut as a user presses it, for the checks against the real program.

#include <X11/keysym.h>

#include <vector>

#include "program_harness.h"
#include "x_test_client.h"

namespace scorvel::testing::program {

// Pins the clipboard's image at (x, y). A pin is placed at the pointer, so the shortcut is pressed
// only once the pointer is there: the window manager may still hold a move behind an earlier
// click. Answers the program's mapped windows once there is exactly one of them, or what there
// was when `deadline` passed.
inline std::vector<x11::XTestClient::Placed> pin_clipboard_at(x11::XTestClient& x, pid_t program, int px, int py,
                                                              Clock::duration deadline) {
  x.move_to(px, py);
  if (!eventually([&] { return x.pointer_at(px, py); }, deadline)) return {};
  x.keys({XK_Alt_L, XK_d});
  std::vector<x11::XTestClient::Placed> windows;
  eventually([&] {
    windows = x.mapped_windows_of(program);
    return windows.size() == 1;
  }, deadline);
  return windows;
}

}  // namespace scorvel::testing::program
