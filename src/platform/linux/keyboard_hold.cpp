#include "platform/linux/keyboard_hold.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/linux/host_window.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr guint kKeysUpCheckMs = 10;
// A key held down (or stuck) longer than this no longer keeps the keyboard.
constexpr gint64 kLongestLetGoUs = 2'000'000;

// The key as the toolkit would have made it had the window had the keyboard, queued behind the
// events read before it.
void deliver(Window& w, const XKeyEvent& key) {
  GdkWindow* window = gtk_widget_get_window(w.widget);
  if (!window) return;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkEvent* event = gdk_event_new(key.type == KeyPress ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = FALSE;
  event->key.time = static_cast<guint32>(key.time);
  event->key.hardware_keycode = static_cast<guint16>(key.keycode);
  event->key.group = static_cast<guint8>((key.state >> 13) & 3);  // the keyboard group of the core state
  auto state = static_cast<GdkModifierType>(key.state);
  guint keyval = GDK_KEY_VoidSymbol;
  gdk_keymap_translate_keyboard_state(keymap, key.keycode, state, event->key.group, &keyval, nullptr, nullptr,
                                      nullptr);
  gdk_keymap_add_virtual_modifiers(keymap, &state);
  event->key.state = state;
  event->key.keyval = keyval;
  event->key.is_modifier = gdk_x11_keymap_key_is_modifier(keymap, key.keycode);
  const gunichar character = gdk_keyval_to_unicode(keyval);
  if (character >= 0x20 && character != 0x7f && !(key.state & ControlMask)) {
    gchar text[8] = {};
    event->key.length = g_unichar_to_utf8(character, text);
    event->key.string = g_strndup(text, static_cast<gsize>(event->key.length));
  } else {
    event->key.string = g_strdup("");
  }
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* keyboard = gdk_seat_get_keyboard(seat)) {
      gdk_event_set_device(event, keyboard);
      gdk_event_set_source_device(event, keyboard);
    }
  }
  gdk_display_put_event(display, event);
  gdk_event_free(event);
}

}  // namespace

KeyboardHold::~KeyboardHold() {
  if (keys_up_check_) g_source_remove(keys_up_check_);
  if (finish_) g_source_remove(finish_);
  if (!display_) return;
  gdk_window_remove_filter(nullptr, &KeyboardHold::on_event, this);
  if (grabbed_ && !gdk_display_is_closed(display_.get())) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_.get());
    XUngrabKeyboard(x, CurrentTime);
    XFlush(x);
  }
}

bool KeyboardHold::hold_for(Window& w) {
  if (!grabbed_) {
    GdkDisplay* display = gtk_widget_get_display(w.widget);
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const ::Window root = DefaultRootWindow(x);
    if (XGrabKeyboard(x, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) return false;
    grabbed_ = true;
    if (finish_) g_source_remove(std::exchange(finish_, 0));
    if (!display_) {
      display_ = retain_ref(display);
      root_ = root;
      // After the shortcuts' filter: a shortcut typed meanwhile still acts.
      gdk_window_add_filter(nullptr, &KeyboardHold::on_event, this);
    }
  }
  if (keys_up_check_) g_source_remove(std::exchange(keys_up_check_, 0));
  letting_go_ = false;
  target_ = &w;
  return true;
}

void KeyboardHold::hand_to(Window& w) {
  if (target_ == &w && !letting_go_) start_letting_go();
}

void KeyboardHold::drop(Window& w) {
  if (target_ != &w) return;
  target_ = nullptr;
  start_letting_go();
}

void KeyboardHold::start_letting_go() {
  letting_go_ = true;
  if (!grabbed_) return;
  letting_go_since_ = g_get_monotonic_time();
  if (every_key_up()) return ungrab();
  if (!keys_up_check_) keys_up_check_ = g_timeout_add(kKeysUpCheckMs, &KeyboardHold::on_keys_up_check, this);
}

gboolean KeyboardHold::on_keys_up_check(gpointer data) {
  auto* self = static_cast<KeyboardHold*>(data);
  if (!self->every_key_up() && g_get_monotonic_time() - self->letting_go_since_ < kLongestLetGoUs)
    return G_SOURCE_CONTINUE;
  self->keys_up_check_ = 0;  // the source ends with this call
  self->ungrab();
  return G_SOURCE_REMOVE;
}

bool KeyboardHold::every_key_up() {
  char keys[32] = {};
  XQueryKeymap(GDK_DISPLAY_XDISPLAY(display_.get()), keys);
  return std::all_of(std::begin(keys), std::end(keys), [](char bits) { return bits == 0; });
}

void KeyboardHold::ungrab() {
  if (keys_up_check_) g_source_remove(std::exchange(keys_up_check_, 0));
  Display* x = GDK_DISPLAY_XDISPLAY(display_.get());
  XUngrabKeyboard(x, CurrentTime);
  // Keys the server sent before the ungrab are queued once the round trip is back; the toolkit
  // reads them (through the filter, to the window) before the loop is idle.
  XSync(x, False);
  grabbed_ = false;
  finish_ = g_idle_add_full(G_PRIORITY_LOW, &KeyboardHold::on_finish, this, nullptr);
}

gboolean KeyboardHold::on_finish(gpointer data) {
  auto* self = static_cast<KeyboardHold*>(data);
  self->finish_ = 0;  // the source ends with this call
  self->finish();
  return G_SOURCE_REMOVE;
}

void KeyboardHold::finish() {
  gdk_window_remove_filter(nullptr, &KeyboardHold::on_event, this);
  display_.reset();
  root_ = None;
  target_ = nullptr;
  letting_go_ = false;
  pressed_.clear();
}

GdkFilterReturn KeyboardHold::on_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* self = static_cast<KeyboardHold*>(data);
  const auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  // The grab reports every key on the root window; keys for our own windows come otherwise.
  if (event->xkey.window != self->root_) return GDK_FILTER_CONTINUE;
  return self->take(event->xkey) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

bool KeyboardHold::take(const XKeyEvent& key) {
  if (key.type == KeyPress) {
    pressed_.insert(key.keycode);
  } else if (pressed_.erase(key.keycode) == 0) {
    return true;  // pressed before the hold (the shortcut's modifiers), for another window
  }
  if (target_) deliver(*target_, key);
  return true;
}

}  // namespace scorvel::platform::linux_backend
