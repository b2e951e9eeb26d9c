#pragma once
// A connection of our own to the display's default screen, for facilities that talk to the X
// server from their own threads.

#include <xcb/xcb.h>

namespace scorvel::platform::linux_backend {

struct XcbScreen {
  xcb_connection_t* connection = nullptr;  // the caller's to disconnect
  int screen_number = 0;
  xcb_screen_t* screen = nullptr;          // lives as long as the connection
};

// Connects to $DISPLAY and finds its default screen; false (nothing left open) when either fails.
inline bool connect_default_screen(XcbScreen& out) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return false;
  }
  out = {c, screen_number, it.data};
  return true;
}

}  // namespace scorvel::platform::linux_backend
