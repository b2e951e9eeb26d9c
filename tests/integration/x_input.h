#pragma once
// Keys, pointer moves and buttons sent through XTest, as a user's hands would, for the tests that
// drive the real program under the private desktop.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <initializer_list>
#include <iterator>

namespace scorvel::testing::xinput {

// Presses the keys of a chord in order and releases them in reverse.
inline void keys(Display* display, std::initializer_list<KeySym> chord) {
  for (KeySym sym : chord) XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
  for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
  XSync(display, False);
}

inline void move_to(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
}

inline void move_by(Display* display, int dx, int dy) {
  XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
  XSync(display, False);
}

inline void button(Display* display, unsigned number, bool down) {
  XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
  XSync(display, False);
}

inline void click(Display* display, unsigned number = 1) {
  XTestFakeButtonEvent(display, number, True, CurrentTime);
  XTestFakeButtonEvent(display, number, False, CurrentTime);
  XSync(display, False);
}

}  // namespace scorvel::testing::xinput
