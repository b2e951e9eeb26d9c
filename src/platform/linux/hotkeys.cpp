#include "platform/linux/hotkeys.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <functional>
#include <utility>

#include "platform/linux/key_marks.h"

namespace scorvel::platform::linux_backend {

namespace {

struct NamedKeysym {
  std::string_view name;
  KeySym keysym;
};

constexpr NamedKeysym kNamed[] = {
    {"Escape", XK_Escape},
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Prior},
    {"PageDown", XK_Next},
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
    {"PrintScreen", XK_Print},
    {"ScrollLock", XK_Scroll_Lock},
    {"Pause", XK_Pause},
    {"ContextMenu", XK_Menu},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Backquote", XK_grave},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"VolumeUp", XF86XK_AudioRaiseVolume},
    {"VolumeDown", XF86XK_AudioLowerVolume},
    {"VolumeMute", XF86XK_AudioMute},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaStop", XF86XK_AudioStop},
    {"MediaTrackNext", XF86XK_AudioNext},
    {"MediaTrackPrevious", XF86XK_AudioPrev},
};

constexpr int kBadAccess = BadAccess;

// XCheckIfEvent's predicate that only looks: it records whether a key press for one of our grabs
// is already queued, and never takes an event out of the queue.
struct Lookahead {
  ::Window root;
  std::function<bool(unsigned, unsigned)> ours;
  bool found = false;
};

Bool look_for_own_press(Display*, XEvent* event, XPointer data) {
  auto* look = reinterpret_cast<Lookahead*>(data);
  if (event->type == KeyPress && event->xkey.window == look->root && look->ours(event->xkey.keycode, event->xkey.state))
    look->found = true;
  return False;
}

}  // namespace

unsigned long hotkey_keysym(std::string_view key) {
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + static_cast<unsigned long>(key[0] - 'A');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + static_cast<unsigned long>(key[0] - '0');
  if (key.size() == 7 && key.starts_with("Numpad") && key[6] >= '0' && key[6] <= '9')
    return XK_KP_0 + static_cast<unsigned long>(key[6] - '0');
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return 0;
      number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= 24 ? XK_F1 + static_cast<unsigned long>(number - 1) : 0;
  }
  for (const auto& named : kNamed) {
    if (named.name == key) return named.keysym;
  }
  return 0;
}

struct HotkeysFilter {
  static GdkFilterReturn run(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    return static_cast<LinuxHotkeys*>(self)->filter(xevent) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  }
};

LinuxHotkeys::~LinuxHotkeys() {
  if (!display_) return;
  for (const auto& grab : grabs_) ungrab(grab);
  grabs_.clear();
  if (filter_installed_) gdk_window_remove_filter(nullptr, &HotkeysFilter::run, this);
  XFlush(static_cast<Display*>(display_));
}

bool LinuxHotkeys::attach() {
  if (display_) return true;
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return false;
  auto* display = GDK_DISPLAY_XDISPLAY(gdk);
  display_ = display;
  root_ = DefaultRootWindow(display);
  // Holding a key then gives presses without releases between them, which we drop.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  detectable_repeat_ = supported;
  masks_.alt = XkbKeysymToModifiers(display, XK_Alt_L);
  if (!masks_.alt) masks_.alt = Mod1Mask;
  masks_.super = XkbKeysymToModifiers(display, XK_Super_L);
  if (!masks_.super) masks_.super = Mod4Mask;
  masks_.num_lock = XkbKeysymToModifiers(display, XK_Num_Lock);
  int event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xi_opcode_, &event, &error)) xi_opcode_ = -1;
  gdk_window_add_filter(nullptr, &HotkeysFilter::run, this);
  filter_installed_ = true;
  return true;
}
std::vector<unsigned> LinuxHotkeys::lock_variants() const {
  std::vector<unsigned> variants{0, LockMask};
  if (masks_.num_lock) {
    variants.push_back(masks_.num_lock);
    variants.push_back(masks_.num_lock | LockMask);
  }
  return variants;
}

std::expected<void, std::string> LinuxHotkeys::register_hotkey(const Accelerator& accelerator,
                                                               std::function<void(KeyState)> on_key) {
  const std::string text = accelerator_text(accelerator);
  if (is_registered(accelerator)) return std::unexpected(text + " is already registered");
  const KeySym keysym = hotkey_keysym(accelerator.key);
  if (!keysym) return std::unexpected("unknown key " + accelerator.key);
  if (!attach()) return std::unexpected(std::string("no X display"));
  auto* display = static_cast<Display*>(display_);
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (!keycode) return std::unexpected("the keyboard has no key for " + text);

  Grab grab;
  grab.accelerator = accelerator;
  grab.on_key = std::move(on_key);
  grab.keycode = keycode;
  grab.modifiers = (accelerator.ctrl ? ControlMask : 0u) | (accelerator.shift ? ShiftMask : 0u) |
                   (accelerator.alt ? masks_.alt : 0u) | (accelerator.super ? masks_.super : 0u);
  // Another spelling that lands on the same key (two names of one key) is the same shortcut.
  if (find(grab.keycode, grab.modifiers)) return std::unexpected(text + " is already registered");

  GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display);
  std::vector<unsigned> grabbed;
  for (unsigned locks : lock_variants()) {
    gdk_x11_display_error_trap_push(gdk);
    XGrabKey(display, keycode, grab.modifiers | locks, root_, False, GrabModeAsync, GrabModeAsync);
    const int error = gdk_x11_display_error_trap_pop(gdk);
    if (error) {
      for (unsigned done : grabbed) {
        gdk_x11_display_error_trap_push(gdk);
        XUngrabKey(display, keycode, grab.modifiers | done, root_);
        gdk_x11_display_error_trap_pop_ignored(gdk);
      }
      XFlush(display);
      if (error == kBadAccess) return std::unexpected(text + " is held by another program");
      return std::unexpected(text + " could not be grabbed (X error " + std::to_string(error) + ")");
    }
    grabbed.push_back(locks);
  }
  grabs_.push_back(std::move(grab));
  return {};
}

void LinuxHotkeys::ungrab(const Grab& grab) {
  auto* display = static_cast<Display*>(display_);
  GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display);
  gdk_x11_display_error_trap_push(gdk);
  for (unsigned locks : lock_variants()) XUngrabKey(display, grab.keycode, grab.modifiers | locks, root_);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

std::expected<void, std::string> LinuxHotkeys::unregister_hotkey(const Accelerator& accelerator) {
  for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
    if (it->accelerator == accelerator) {
      ungrab(*it);
      grabs_.erase(it);
      XFlush(static_cast<Display*>(display_));
      return {};
    }
  }
  return std::unexpected(accelerator_text(accelerator) + " is not registered");
}

std::expected<void, std::string> LinuxHotkeys::unregister_all() {
  if (grabs_.empty()) return {};
  for (const auto& grab : grabs_) ungrab(grab);
  grabs_.clear();
  XFlush(static_cast<Display*>(display_));
  return {};
}

bool LinuxHotkeys::is_registered(const Accelerator& accelerator) const {
  for (const auto& grab : grabs_) {
    if (grab.accelerator == accelerator) return true;
  }
  return false;
}

LinuxHotkeys::Grab* LinuxHotkeys::find(unsigned keycode, unsigned state) {
  const unsigned relevant = ControlMask | ShiftMask | masks_.alt | masks_.super;
  for (auto& grab : grabs_) {
    if (grab.keycode == keycode && grab.modifiers == (state & relevant)) return &grab;
  }
  return nullptr;
}

bool LinuxHotkeys::filter(void* raw) {
  auto* event = static_cast<XEvent*>(raw);
  switch (event->type) {
    case KeyPress:
    case KeyRelease:
      return on_key(event);
    case FocusIn:
    case FocusOut:
      return is_own_grab_focus_change(event->xfocus.mode);
    case GenericEvent:
      // GDK reads focus changes through XInput 2 where it can.
      if (event->xcookie.extension == xi_opcode_ && event->xcookie.data &&
          (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
        return is_own_grab_focus_change(static_cast<XIFocusInEvent*>(event->xcookie.data)->mode);
      }
      break;
    default:
      break;
  }
  expect_ungrab_focus_ = false;
  return false;
}

bool LinuxHotkeys::on_key(void* raw) {
  auto* event = static_cast<XEvent*>(raw);
  const XKeyEvent& key = event->xkey;
  if (key.window != root_) return false;
  if (event->type == KeyPress) {
    Grab* grab = find(key.keycode, key.state);
    if (!grab) return false;
    last_time_ = static_cast<std::uint32_t>(key.time);
    if (grab->down) return true;  // the key's repeat
    grab->down = true;
    if (grab->on_key) act_after_earlier_events(grab->on_key, KeyState::Pressed);  // a copy: the handler may change the table
    return true;
  }
  // A release: the modifiers may be up already, the key decides.
  Grab* grab = nullptr;
  bool ours = false;
  for (auto& candidate : grabs_) {
    if (candidate.keycode != key.keycode) continue;
    ours = true;
    if (candidate.down) grab = &candidate;
  }
  if (!grab) return ours;
  // Where the server cannot report repeats as such, a repeat is a release and a press that
  // carry one time stamp. Where it can, such a pair is two real presses (scripted input sends
  // them within one millisecond).
  auto* display = static_cast<Display*>(display_);
  if (!detectable_repeat_ && XEventsQueued(display, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(display, &next);
    if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time) return true;
  }
  last_time_ = static_cast<std::uint32_t>(key.time);
  grab->down = false;
  if (hid_grab_focus_) {
    hid_grab_focus_ = false;
    expect_ungrab_focus_ = true;
  }
  if (grab->on_key) act_after_earlier_events(grab->on_key, KeyState::Released);
  return true;
}

// The filter sees a batch of the server's events as GDK reads them, before GTK has handed on the
// ones before the shortcut's key: keys typed into a window right before the shortcut would reach
// it after the shortcut acted (a word typed into a text box, committed without its last letters).
// A priority just below GDK's events runs once those queued are handed on, in their order.
void LinuxHotkeys::act_after_earlier_events(std::function<void(KeyState)> on_key, KeyState state) {
  struct Due {
    std::function<void(KeyState)> on_key;
    KeyState state;
    std::weak_ptr<int> alive;
  };
  // The pointer's events read after the key wait for the handler (key_marks.h).
  hold_pointer_for_shortcut();
  g_idle_add_full(
      G_PRIORITY_DEFAULT + 1,
      [](gpointer data) -> gboolean {
        auto* due = static_cast<Due*>(data);
        if (!due->alive.expired()) due->on_key(due->state);
        return G_SOURCE_REMOVE;
      },
      new Due{std::move(on_key), state, alive_}, [](gpointer data) {
        delete static_cast<Due*>(data);
        let_pointer_go_after_shortcut();
      });
}

bool LinuxHotkeys::is_own_grab_focus_change(int mode) {
  if (mode == NotifyGrab) {
    // The server sends these just before the key press that started the grab.
    if (!own_press_queued()) return false;
    hid_grab_focus_ = true;
    return true;
  }
  if (mode == NotifyUngrab) return expect_ungrab_focus_;
  return false;
}

bool LinuxHotkeys::own_press_queued() {
  Lookahead look{root_, [this](unsigned keycode, unsigned state) { return find(keycode, state) != nullptr; }};
  XEvent unused;
  XCheckIfEvent(static_cast<Display*>(display_), &unused, &look_for_own_press, reinterpret_cast<XPointer>(&look));
  return look.found;
}

}  // namespace scorvel::platform::linux_backend
