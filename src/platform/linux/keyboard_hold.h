#pragma once
// Keys typed while a window is being shown, before it has the keyboard, are held for it: the
// keyboard is grabbed from the show on, and each key goes to the window as the toolkit would have
// given it had the window had the keyboard, in its order with the pointer's events. Without the
// hold, the server gives them to the window that had the keyboard before, or drops them. Once the
// window has the keyboard, the grab is let go when every key is up (a key pressed under it, the
// shortcut that showed the window among them, is released under it), and the keys the server sent
// before it let go still reach the window. UI thread only.

#include <gdk/gdk.h>

#include <X11/Xlib.h>

#include <set>

#include "platform/linux/handles.h"

namespace scorvel::platform::linux_backend {

struct Window;

class KeyboardHold {
 public:
  KeyboardHold() = default;
  ~KeyboardHold();
  KeyboardHold(const KeyboardHold&) = delete;
  KeyboardHold& operator=(const KeyboardHold&) = delete;

  // Keys from now on go to `w` (a later window takes the hold over). False when the keyboard cannot
  // be held (another program has it grabbed).
  bool hold_for(Window& w);
  // `w` has the keyboard: the hold ends once every key is up.
  void hand_to(Window& w);
  // `w` is gone or hidden: the keys typed until the hold ends are dropped.
  void drop(Window& w);

 private:
  static GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer data);
  static gboolean on_keys_up_check(gpointer data);
  static gboolean on_finish(gpointer data);
  bool take(const XKeyEvent& key);
  void start_letting_go();
  bool every_key_up();
  // Ungrabs, and goes on taking the keys the server sent under the grab until they are read.
  void ungrab();
  void finish();

  GRef<GdkDisplay> display_;  // set from the grab until the keys sent under it are read
  ::Window root_ = None;
  bool grabbed_ = false;
  Window* target_ = nullptr;
  bool letting_go_ = false;  // the target has the keyboard, or is gone
  gint64 letting_go_since_ = 0;
  guint keys_up_check_ = 0;
  guint finish_ = 0;
  std::set<unsigned> pressed_;  // keys pressed during the hold: only their releases go on
};

}  // namespace scorvel::platform::linux_backend
