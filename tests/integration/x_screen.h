#pragma once
// The screen as a user sees it and touches it: keys, pointer moves and button presses through
// XTest, and what the root window shows (the compositor's picture, overlays included) read back
// by pixels. Used by the drawing test against the real program and by the inking benchmark.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>

#include "x_input.h"

namespace scorvel::testing::x {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A piece of the root window's picture, grabbed at once.
class Grab {
 public:
  Grab(XImage* image, int x, int y) : image_(image), x_(x), y_(y) {}
  bool ok() const { return image_ != nullptr; }
  Rgb at(int x, int y) const {  // root coordinates inside the grab
    const unsigned long p = XGetPixel(image_.get(), x - x_, y - y_);
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
  // True when a pixel within `radius` of (x, y) passes `match`.
  template <typename Match>
  bool near(int x, int y, int radius, Match&& match) const {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px < x_ || py < y_ || px >= x_ + image_->width || py >= y_ + image_->height) continue;
        if (match(at(px, py))) return true;
      }
    return false;
  }

 private:
  struct Free {
    void operator()(XImage* image) const { XDestroyImage(image); }
  };
  std::unique_ptr<XImage, Free> image_;
  int x_, y_;
};

// Near a colour: each channel within `tolerance`.
inline bool close_to(Rgb a, Rgb b, int tolerance = 40) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  void keys(std::initializer_list<KeySym> chord) { xinput::keys(display_, chord); }
  void move_to(int x, int y) { xinput::move_to(display_, x, y); }
  void button(bool down) { xinput::button(display_, 1, down); }

  Grab grab(int x, int y, int width, int height) {
    return Grab(XGetImage(display_, root(), x, y, width, height, AllPlanes, ZPixmap), x, y);
  }

  // A plain window of one colour at (x, y), placed where it asks: the "desktop" to draw over.
  Window open_backdrop(int x, int y, int width, int height, unsigned long rgb) {
    Window window = XCreateSimpleWindow(display_, root(), x, y, width, height, 0, 0, rgb);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display_, window, &hints);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }

 private:
  Display* display_;
};

}  // namespace scorvel::testing::x
