// The toolbar and follow commands as the pages call them: their arguments' forms and errors, and
// their answers.

#include <gmock/gmock.h>

#include "commands/dispatcher_fixture.h"

namespace scorvel::commands::test {
namespace {

TEST_F(DispatcherTest, ToolbarCommandsDecodeTheirArgumentsBeforeActing) {
  build();
  struct Case {
    const char* command;
    Json args;
    std::string answer;  // the value's JSON, or the error text
  };
  const Case cases[] = {
      {"is_pointer_over_toolbar_panel", Json::object(), "false"},
      {"save_toolbar_position", {{"position", Json::array({1.5, 2, "logical"})}, {"standalone", true}}, "null"},
      {"save_toolbar_position", {{"position", nullptr}, {"standalone", false}}, "null"},
      {"save_toolbar_position", {{"position", {{"left", "1"}, {"top", 2}}}, {"standalone", true}},
       "invalid args `position` for command `save_toolbar_position`: invalid type: string \"1\", expected f64"},
      {"save_toolbar_position", {{"position", nullptr}},
       "invalid args `standalone` for command `save_toolbar_position`: command save_toolbar_position missing required key standalone"},
      {"set_toolbar_popup", {{"visible", true}, {"x", "a"}},
       "invalid args `x` for command `set_toolbar_popup`: invalid type: string \"a\", expected f64"},
      {"set_toolbar_popup", {{"visible", false}, {"x", nullptr}, {"y", nullptr}}, "null"},
      {"get_follow_status", Json::object(), R"({"active":false,"picking":false,"hwnd":0,"x":0,"y":0,"w":0,"h":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    Json reply = call(c.command, c.args);
    EXPECT_EQ(reply["ok"] == true ? value_of(reply).dump() : error_of(reply), c.answer);
  }
  // Only the decoded calls changed anything: the array form stored, then null cleared the panel's.
  const auto ui = lock_or_recover(state->config)->ui;
  EXPECT_EQ(ui.toolbar_window_position, (config::ToolbarPositionConfig{1.5, 2, "logical"}));
  EXPECT_EQ(ui.toolbar_position, std::nullopt);
  EXPECT_FALSE(fake.host.window_by_label("toolbar")->visible);
}

}  // namespace
}  // namespace scorvel::commands::test
