// The overlay and shortcut commands as the pages call them: decoding, defaults and answers.

#include <gmock/gmock.h>

#include "commands/dispatcher_fixture.h"
#include "config/config_store.h"

namespace scorvel::commands::test {
namespace {

using namespace std::chrono_literals;

// The time comes from the fake clock, which stands still between the call and the check, so the
// difference can be compared exactly.
TEST_F(DispatcherTest, SuppressPenetrationDefaultsTo800msAndCountsFromNow) {
  build();
  struct Case {
    Json args;
    std::chrono::milliseconds expected;
  };
  // A missing key and an explicit null both mean 800 ms. Zero is a value of its own: it stores the
  // present instant and does not fall back to the default.
  const Case cases[] = {{Json::object(), 800ms}, {{{"durationMs", nullptr}}, 800ms}, {{{"durationMs", 1200}}, 1200ms},
                        {{{"durationMs", 0}}, 0ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call("suppress_penetration", c.args)["value"], nullptr);
    // The first star goes through the lock's guard to the optional, the second to the instant
    // inside it.
    EXPECT_EQ(**lock_or_recover(state->penetration_suppressed_until) - fake.clock.now(), c.expected);
  }
  // Beyond what the clock can count: the latest instant it can.
  EXPECT_EQ(call("suppress_penetration", {{"durationMs", UINT64_MAX}})["ok"], true);
  // Added plainly, so many milliseconds would overflow the clock's signed count and could land in
  // the past, which would end the suppression at once.
  EXPECT_EQ(**lock_or_recover(state->penetration_suppressed_until), std::chrono::steady_clock::time_point::max());
}

// These commands must be harmless when the overlay is not in use: a page may send them at any time
// and gets null, not an error.
TEST_F(DispatcherTest, ModeCommandsAnswerNullAndOutsideDrawingDoNothing) {
  build();
  // A copy, not a reference, since `after` refers to the live window and would otherwise be
  // compared with itself.
  const auto before = *fake.host.window(overlay);
  for (const char* name : {"exit_drawing", "exit_penetration_mode", "enter_penetration_mode",
                           "toggle_penetration_mode", "focus_overlay"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name)["value"], nullptr);
  }
  EXPECT_EQ(value_of(call("set_overlay_ignore_cursor_events", {{"ignore", false}})), nullptr);
  const auto& after = *fake.host.window(overlay);
  EXPECT_EQ(after.visible, before.visible);
  EXPECT_EQ(after.activations, before.activations);
  EXPECT_EQ(after.ignore_cursor_events, before.ignore_cursor_events);
  EXPECT_EQ(*lock_or_recover(state->overlay_mode), state::OverlayMode::Hidden);
}

TEST_F(DispatcherTest, OverlayGeometryQueriesAnswerInTheirShape) {
  build();
  // The fixture's overlay has a title bar: its client area starts below it.
  fake.desktop.cursor = platform::PhysicalPoint{300, 40};
  Json pointer = value_of(call("get_overlay_pointer_position"));
  // The client area starts 30 pixels down, so a cursor at screen y 40 is at 40 - 30 = 10 inside
  // it. Comparing the text also pins the number types: window coordinates are written as
  // fractions, screen coordinates as integers.
  EXPECT_EQ(pointer.dump(), R"({"x":300.0,"y":10.0,"screenX":300,"screenY":40})");
  Json bounds = value_of(call("get_overlay_monitor_logical_bounds"));
  EXPECT_EQ(bounds.dump(), R"({"left":0.0,"top":0.0,"width":1920.0,"height":1080.0})");
  fake.desktop.cursor.reset();
  // Without a known cursor the answer is null, not an object with zeros, which would look like a
  // real position.
  EXPECT_EQ(call("get_overlay_pointer_position")["value"], nullptr);
}

TEST_F(DispatcherTest, TheOverlayPointerPictureIsSetWholeOrRefusedWithItsField) {
  build();
  // 2 x 2 device pixels at scale 2: one logical pixel, its hot spot at (0, 0).
  const std::string red = "/wAA//8AAP//AAD//wAA/w==";  // four opaque red pixels
  const Json picture = {{"width", 2}, {"height", 2}, {"scale", 2}, {"hotX", 0}, {"hotY", 0}, {"rgba", red}};
  EXPECT_EQ(value_of(call("set_overlay_pointer_picture", {{"picture", picture}})), nullptr);
  const auto& set = fake.host.window(overlay)->pointer_picture;
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->image.width, 2);
  EXPECT_EQ(set->scale, 2);
  // Four pixels of four bytes each, red, green, blue, alpha, give the 16 bytes that a 2 x 2
  // picture must have.
  EXPECT_EQ(set->image.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));

  struct Case {
    const char* change;
    Json value;
    const char* reason;
  };
  // The hot spot is limited in logical pixels: width 2 at scale 2 leaves 2 / 2 = 1 pixel, so 0 is
  // the only valid position and 1 is refused. A negative value already fails as an unsigned
  // number, before any range is looked at, and so gets a different message.
  const Case refused[] = {
      {"width", 0, "field `width`: invalid value: 0, expected an integer from 1 to 256"},
      {"height", 257, "field `height`: invalid value: 257, expected an integer from 1 to 256"},
      {"scale", 5, "field `scale`: invalid value: 5, expected an integer from 1 to 4"},
      {"hotX", 1, "field `hotX`: invalid value: 1, expected an integer from 0 to 0"},
      {"hotY", -1, "field `hotY`: invalid value: integer `-1`, expected u32"},
      {"rgba", "/wAA/w==", "field `rgba`: 4 bytes, expected 16 (2 × 2 × 4)"},
      {"rgba", "not base64!", "field `rgba`: "},
      {"width", nullptr, "field `width`: invalid type: null, expected u32"},
  };
  for (const auto& c : refused) {
    // Each round spoils one member of a copy of the good picture, so the error can come only from
    // that member.
    Json bad = picture;
    bad[c.change] = c.value;
    SCOPED_TRACE(bad.dump());
    const Json answer = call("set_overlay_pointer_picture", {{"picture", bad}});
    EXPECT_EQ(answer["ok"], false);
    EXPECT_THAT(answer["error"].get<std::string>(),
                ::testing::StartsWith(std::string("invalid args `picture` for command `set_overlay_pointer_picture`: ") +
                                      c.reason));
    // A refused picture leaves the one in place.
    EXPECT_TRUE(fake.host.window(overlay)->pointer_picture.has_value());
  }
  Json missing = picture;
  missing.erase("rgba");
  EXPECT_THAT(call("set_overlay_pointer_picture", {{"picture", missing}})["error"].get<std::string>(),
              ::testing::EndsWith("missing field `rgba`"));

  // Null is the way to remove the picture. The one set at the start is still in place here, so the
  // removal has something to take away.
  EXPECT_EQ(value_of(call("set_overlay_pointer_picture", {{"picture", nullptr}})), nullptr);
  EXPECT_FALSE(fake.host.window(overlay)->pointer_picture.has_value());
}

TEST_F(DispatcherTest, SaveShortcutsTakesTheObjectAndArrayFormsWithTheirDefaults) {
  build();
  Json answer = call("save_shortcuts", {{"shortcuts", {{"toggleDrawing", "Ctrl+Alt+A"}, {"clearDrawing", "Ctrl+Alt+C"},
                                                       {"unknown", 1}}}});
  // This `ok` is part of the command's own value and separate from the flag of the reply that
  // carries it.
  EXPECT_EQ(value_of(answer), (Json{{"ok", true}}));
  // Only the first two come from the call. The other three are the defaults, and the unknown key
  // is dropped without an error.
  config::Shortcuts expected{"Ctrl+Alt+A", "Ctrl+Alt+C", "Ctrl+Shift+X", "Alt+S", "Alt+D"};
  EXPECT_EQ(lock_or_recover(state->config)->shortcuts, expected);
  // Reads the file back, so the shortcuts have to be on disk as well as in memory when the answer
  // arrives.
  auto stored = config::deserialize_app_config(
      ::scorvel::testing::read_file(dir.path() / "roaming" / "com.vumo.scorvel" / "config.json"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->shortcuts, expected);

  // In the array form the position decides. The empty string is kept as given and does not turn
  // into the default, while the two entries missing at the end do.
  answer = call("save_shortcuts", {{"shortcuts", Json::array({"Ctrl+Alt+B", "", "Ctrl+Alt+X"})}});
  EXPECT_EQ(value_of(answer), (Json{{"ok", true}}));
  EXPECT_EQ(lock_or_recover(state->config)->shortcuts,
            (config::Shortcuts{"Ctrl+Alt+B", "", "Ctrl+Alt+X", "Alt+S", "Alt+D"}));
}

}  // namespace
}  // namespace scorvel::commands::test
