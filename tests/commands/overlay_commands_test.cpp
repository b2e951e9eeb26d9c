// The overlay and shortcut commands as the pages call them: decoding, defaults and answers.

#include <gmock/gmock.h>

#include "commands/dispatcher_fixture.h"
#include "config/config_store.h"

namespace scorvel::commands::test {
namespace {

using namespace std::chrono_literals;

TEST_F(DispatcherTest, SuppressPenetrationDefaultsTo800msAndCountsFromNow) {
  build();
  struct Case {
    Json args;
    std::chrono::milliseconds expected;
  };
  const Case cases[] = {{Json::object(), 800ms}, {{{"durationMs", nullptr}}, 800ms}, {{{"durationMs", 1200}}, 1200ms},
                        {{{"durationMs", 0}}, 0ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call("suppress_penetration", c.args)["value"], nullptr);
    EXPECT_EQ(**lock_or_recover(state->penetration_suppressed_until) - fake.clock.now(), c.expected);
  }
  // Beyond what the clock can count: the latest instant it can.
  EXPECT_EQ(call("suppress_penetration", {{"durationMs", UINT64_MAX}})["ok"], true);
  EXPECT_EQ(**lock_or_recover(state->penetration_suppressed_until), std::chrono::steady_clock::time_point::max());
}

TEST_F(DispatcherTest, ModeCommandsAnswerNullAndOutsideDrawingDoNothing) {
  build();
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
  EXPECT_EQ(pointer.dump(), R"({"x":300.0,"y":10.0,"screenX":300,"screenY":40})");
  Json bounds = value_of(call("get_overlay_monitor_logical_bounds"));
  EXPECT_EQ(bounds.dump(), R"({"left":0.0,"top":0.0,"width":1920.0,"height":1080.0})");
  fake.desktop.cursor.reset();
  EXPECT_EQ(call("get_overlay_pointer_position")["value"], nullptr);
}

TEST_F(DispatcherTest, SaveShortcutsTakesTheObjectAndArrayFormsWithTheirDefaults) {
  build();
  Json answer = call("save_shortcuts", {{"shortcuts", {{"toggleDrawing", "Ctrl+Alt+A"}, {"clearDrawing", "Ctrl+Alt+C"},
                                                       {"unknown", 1}}}});
  EXPECT_EQ(value_of(answer), (Json{{"ok", true}}));
  config::Shortcuts expected{"Ctrl+Alt+A", "Ctrl+Alt+C", "Ctrl+Shift+X", "Alt+S", "Alt+D"};
  EXPECT_EQ(lock_or_recover(state->config)->shortcuts, expected);
  auto stored = config::load_config_file(dir.path() / "roaming" / "com.vumo.scorvel" / "config.json");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->shortcuts, expected);

  answer = call("save_shortcuts", {{"shortcuts", Json::array({"Ctrl+Alt+B", "", "Ctrl+Alt+X"})}});
  EXPECT_EQ(value_of(answer), (Json{{"ok", true}}));
  EXPECT_EQ(lock_or_recover(state->config)->shortcuts,
            (config::Shortcuts{"Ctrl+Alt+B", "", "Ctrl+Alt+X", "Alt+S", "Alt+D"}));
}

}  // namespace
}  // namespace scorvel::commands::test
