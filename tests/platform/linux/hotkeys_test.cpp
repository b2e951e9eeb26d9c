// Global shortcuts on the private X server: grabs held by another client, key presses played
// through XTest under every lock-key state, and our own windows keeping the focus.

#include "x_session.h"

#include <X11/XKBlib.h>

#include <vector>

#include "platform/linux/hotkeys.h"

namespace scorvel::platform::linux_backend {
namespace {

using x_session::OtherClient;
using x_session::pump_until;

const Accelerator kCtrlShiftA{.ctrl = true, .shift = true, .key = "A"};

class LinuxHotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(x_session::require_desktop()); }
  void TearDown() override { set_locks(false, false); }

  // Turns Caps Lock and Num Lock on or off, as the user would.
  void set_locks(bool caps, bool num) {
    auto locks = [&] {
      unsigned state = 0;
      XkbGetIndicatorState(user.display(), XkbUseCoreKbd, &state);
      return state;
    };
    const unsigned caps_bit = 1, num_bit = 2;  // the core keyboard's first two indicators
    if (((locks() & caps_bit) != 0) != caps) user.tap(XK_Caps_Lock);
    if (((locks() & num_bit) != 0) != num) user.tap(XK_Num_Lock);
    ASSERT_EQ((locks() & caps_bit) != 0, caps);
    ASSERT_EQ((locks() & num_bit) != 0, num);
  }

  void play_ctrl_shift_a_held() {
    user.key(XK_Control_L, true);
    user.key(XK_Shift_L, true);
    user.key(XK_a, true);
    user.key(XK_a, true);  // the keyboard repeats while the key is held
    user.key(XK_a, true);
    user.key(XK_a, false);
    user.key(XK_Shift_L, false);
    user.key(XK_Control_L, false);
  }

  OtherClient user;
  LinuxHotkeys hotkeys;
};

TEST_F(LinuxHotkeysTest, ACombinationGrabbedByAnotherClientIsAFailedRegistration) {
  OtherClient other;
  ASSERT_EQ(other.grab_key(XK_s, Mod1Mask), Success);

  const Accelerator alt_s{.alt = true, .key = "S"};
  auto refused = hotkeys.register_hotkey(alt_s, [](KeyState) {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Alt+S is held by another program");
  EXPECT_FALSE(hotkeys.is_registered(alt_s));

  // Nothing of the failed attempt stays grabbed: once the other client lets go, it is ours.
  XUngrabKey(other.display(), XKeysymToKeycode(other.display(), XK_s), Mod1Mask, other.root());
  other.sync();
  EXPECT_TRUE(hotkeys.register_hotkey(alt_s, [](KeyState) {}).has_value());
  EXPECT_TRUE(hotkeys.is_registered(alt_s));

  // ... and it is now refused to the other client.
  EXPECT_EQ(other.grab_key(XK_s, Mod1Mask), BadAccess);
}

TEST_F(LinuxHotkeysTest, RegistrationsAreRefusedForEqualAcceleratorsAndUnknownKeys) {
  ASSERT_TRUE(hotkeys.register_hotkey(kCtrlShiftA, {}).has_value());
  const std::pair<Accelerator, std::string> refused[] = {
      {kCtrlShiftA, "Ctrl+Shift+A is already registered"},
      {{.ctrl = true, .key = "Esc"}, "unknown key Esc"},  // not a canonical name
      {{.ctrl = true, .key = ""}, "unknown key "},
  };
  for (const auto& [accelerator, text] : refused) {
    auto result = hotkeys.register_hotkey(accelerator, {});
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), text);
  }
  EXPECT_TRUE(hotkeys.unregister_hotkey(kCtrlShiftA).has_value());
  EXPECT_FALSE(hotkeys.is_registered(kCtrlShiftA));
  EXPECT_EQ(hotkeys.unregister_hotkey(kCtrlShiftA).error(), "Ctrl+Shift+A is not registered");
}

TEST_F(LinuxHotkeysTest, AHeldCombinationActsOncePerPressUnderEveryLockState) {
  std::vector<KeyState> seen;
  ASSERT_TRUE(hotkeys.register_hotkey(kCtrlShiftA, [&](KeyState state) { seen.push_back(state); }).has_value());
  const std::pair<bool, bool> locks[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  std::uint32_t last_time = 0;
  for (const auto& [caps, num] : locks) {
    SCOPED_TRACE(std::string("caps ") + (caps ? "on" : "off") + ", num " + (num ? "on" : "off"));
    ASSERT_NO_FATAL_FAILURE(set_locks(caps, num));
    seen.clear();
    play_ctrl_shift_a_held();
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 2; }));
    // A plain key after the combination: once it is through, nothing else of ours is pending.
    const Accelerator alt_z{.alt = true, .key = "Z"};
    ASSERT_TRUE(hotkeys.register_hotkey(alt_z, [&](KeyState state) {
      if (state == KeyState::Released) seen.push_back(state);
    }).has_value());
    user.key(XK_Alt_L, true);
    user.tap(XK_z);
    user.key(XK_Alt_L, false);
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 3; }));
    ASSERT_TRUE(hotkeys.unregister_hotkey(alt_z).has_value());
    EXPECT_EQ(seen, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released, KeyState::Released}));
    EXPECT_NE(hotkeys.last_key_event_time(), 0u);
    EXPECT_NE(hotkeys.last_key_event_time(), last_time);
    last_time = hotkeys.last_key_event_time();
  }
}

TEST_F(LinuxHotkeysTest, TwoPressesInARowActTwiceEvenWithinOneMillisecond) {
  std::vector<KeyState> seen;
  ASSERT_TRUE(hotkeys.register_hotkey(kCtrlShiftA, [&](KeyState state) { seen.push_back(state); }).has_value());
  // Scripted input: the first release and the second press usually carry one server time.
  user.key(XK_Control_L, true);
  user.key(XK_Shift_L, true);
  user.tap(XK_a);
  user.tap(XK_a);
  user.key(XK_Shift_L, false);
  user.key(XK_Control_L, false);
  ASSERT_TRUE(pump_until([&] { return seen.size() >= 4; })) << seen.size() << " key events";
  EXPECT_EQ(seen, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released, KeyState::Pressed,
                                         KeyState::Released}));
}

TEST_F(LinuxHotkeysTest, AfterUnregisteringTheKeysReachTheFocusedWindowAgain) {
  std::vector<KeyState> seen;
  ASSERT_TRUE(hotkeys.register_hotkey(kCtrlShiftA, [&](KeyState state) { seen.push_back(state); }).has_value());
  ASSERT_TRUE(hotkeys.unregister_all().has_value());
  EXPECT_FALSE(hotkeys.is_registered(kCtrlShiftA));

  // The other client grabs the same combination: it can, so ours is gone from the server.
  OtherClient other;
  EXPECT_EQ(other.grab_key(XK_a, ControlMask | ShiftMask), Success);
  XSelectInput(other.display(), other.root(), KeyPressMask);
  play_ctrl_shift_a_held();
  EXPECT_TRUE(other.wait_event(other.root(), KeyPress).has_value());
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(seen.empty());
}

TEST_F(LinuxHotkeysTest, OurShortcutIsNoFocusLossForOurFocusedWindow) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 150);
  std::vector<bool> activity;
  g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                     static_cast<std::vector<bool>*>(data)->push_back(gtk_window_is_active(GTK_WINDOW(object)));
                   }),
                   &activity);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window)); }));
  activity.clear();

  std::vector<KeyState> seen;
  ASSERT_TRUE(hotkeys.register_hotkey(kCtrlShiftA, [&](KeyState state) { seen.push_back(state); }).has_value());
  for (int round = 0; round < 3; ++round) {
    play_ctrl_shift_a_held();
    ASSERT_TRUE(pump_until([&] { return seen.size() >= 2u * (round + 1); }));
  }
  // A key of the window's own after the shortcuts: once GTK has it, their focus events were read.
  bool typed = false;
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     *static_cast<bool*>(data) = true;
                     return FALSE;
                   }),
                   &typed);
  user.tap(XK_b);
  ASSERT_TRUE(pump_until([&] { return typed; }));
  EXPECT_TRUE(activity.empty()) << "the window saw " << activity.size() << " focus changes";
  EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(window)));
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
