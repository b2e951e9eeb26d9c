/*
 * Drives the command dispatcher through a fake host and checks the answers together with the
 * state, files and events that the commands leave behind. A call goes in either as a `call`, which
 * hands back the finished answer, or as a `send`, whose id is later given to `reply`; that stays
 * null until the command has answered. Tests call `build` first, because the app, state and task
 * queue they use are set up there. With the default queue, tasks run when the test drains them, so
 * order is exact; tests that need real threads pass a thread pool and pump the host until a
 * deadline.
 */
#include "commands/dispatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <algorithm>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "diagnostics/issue_report.h"
#include "dispatcher_fixture.h"

namespace scorvel::commands::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Pins which commands run where. A row with some other `Runs` value enters none of the three sets,
// and these are compared whole, so moving a command to or from a task, a blocking call or a late
// answer fails here until the list is changed too. The nine tasks and two blocking commands make
// the eleven of the test's name.
TEST(CommandTable, NamesEachOfTheSixtyFiveCommandsOnceAndElevenRunOffTheUiThread) {
  std::set<std::string_view> names;
  std::set<std::string_view> tasks, blocking, later;
  for (const auto& row : command_table()) {
    names.insert(row.name);
    if (row.runs == Runs::Task) tasks.insert(row.name);
    if (row.runs == Runs::Blocking) blocking.insert(row.name);
    if (row.runs == Runs::Later) later.insert(row.name);
    // Compares addresses, not names: if two rows shared a name, the lookup could return only one
    // of them and the check would fail for the other.
    EXPECT_EQ(find_command(row.name), &row);
  }
  EXPECT_EQ(names.size(), kCommandCount);
  EXPECT_EQ(tasks, (std::set<std::string_view>{"export_diagnostics", "reveal_diagnostics_file",
                                                "open_github_issue_report", "capture_pin", "pin_copy", "pin_save",
                                                "submit_capture_ink", "capture_preview_data_url", "get_pin_data_url"}));
  // Those that wait for a grab or the display server, or encode an image, hold no task waiting.
  EXPECT_EQ(blocking, (std::set<std::string_view>{"copy_screen", "copy_whiteboard"}));
  // The capture's copy waits for its grab on no thread: it answers when the copy ends. The
  // settings saves, the snapshot save and the page export answer once written on a worker, the
  // other snapshot commands once their files are read or removed there.
  EXPECT_EQ(later, (std::set<std::string_view>{"capture_copy", "export_page_png", "save_general", "save_line_widths",
                                               "save_locale", "save_snapshot", "read_snapshot", "list_snapshots",
                                               "check_autosave", "clear_autosave", "delete_snapshot"}));
}

// The rows whose part of the program is not built yet, read from the table itself.
std::vector<std::string> not_built_commands() {
  // A row without a handler counts as not built. The result is empty once every row has one, so
  // callers must not take a first or last element unchecked.
  std::vector<std::string> names;
  for (const auto& row : command_table())
    if (!row.handler) names.emplace_back(row.name);
  return names;
}

// Checks the refusal at two levels: through the shell, which words the error, and straight at the
// dispatcher, which must only report that it took no call.
TEST_F(DispatcherTest, NamesThatAreNoBuiltCommandAreAnsweredNotFoundByTheShell) {
  build();
  // One character more or less, another letter case, the empty name, and rows not built yet.
  std::vector<std::string> names{"get_configx", "get_confi", "Get_config", "GET_CONFIG", "", " get_config"};
  std::ranges::copy(not_built_commands(), std::back_inserter(names));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The name is echoed as it came, without trimming or change of case; for the empty name the
    // text has two spaces in a row, "Command  not found".
    EXPECT_EQ(error_of(call(name)), "Command " + name + " not found");

    // The dispatcher itself neither answers nor starts anything for them.
    bool answered = false;
    // Built by hand so that the dispatcher's own result can be seen. Its reply only sets a flag,
    // which tells a silent refusal from one that the dispatcher answered itself.
    shell::CommandCall direct{.name = name, .args = Json::object(), .window_label = "overlay",
                              .reply = shell::Reply::to([&](bool, const Json&) { answered = true; }, name),
                              .app = app.get()};
    // False leaves the reply to the caller. If the dispatcher also answered, the page would get
    // two answers to one call.
    EXPECT_FALSE(dispatch_command(direct));
    EXPECT_FALSE(answered);
    EXPECT_EQ(tasks->pending(), 0u);
  }
}

// Sends malformed calls first and looks at the shared state once at the end, so a single call that
// slipped through and changed something fails the last block of checks.
TEST_F(DispatcherTest, BadArgumentsAreAnsweredAndChangeNothing) {
  std::vector<std::string> emitted;
  build();
  app->listen("config-changed", [&](const Json& payload) { emitted.push_back(payload.dump()); });

  struct Case {
    std::string command;
    Json args;
    std::string error;  // exact, or a prefix when it ends with ": "
  };
  // Keys are matched with their letter case, so `Locale` counts as missing. An array in place of
  // the argument object also reads as a missing key. Values are not converted: "true" and 1 are no
  // booleans, "800" is no number. The array form of the shortcuts is refused both with one entry
  // and with six.
  const std::vector<Case> cases = {
      {"save_locale", Json::object(),
       "invalid args `locale` for command `save_locale`: command save_locale missing required key locale"},
      {"save_locale", {{"Locale", "en"}},
       "invalid args `locale` for command `save_locale`: command save_locale missing required key locale"},
      {"save_locale", {{"locale", nullptr}},
       "invalid args `locale` for command `save_locale`: invalid type: null, expected a string"},
      {"save_locale", {{"locale", 5}},
       "invalid args `locale` for command `save_locale`: invalid type: integer `5`, expected a string"},
      {"save_general", Json::array({Json::object()}),
       "invalid args `general` for command `save_general`: command save_general missing required key general"},
      {"save_general", {{"general", "light"}}, "invalid args `general` for command `save_general`: "},
      {"save_general", {{"general", {{"autoStart", "yes"}}}}, "invalid args `general` for command `save_general`: "},
      {"save_line_widths", {{"lineWidths", "wide"}}, "invalid args `lineWidths` for command `save_line_widths`: "},
      {"set_whiteboard_mode", {{"active", "true"}},
       "invalid args `active` for command `set_whiteboard_mode`: invalid type: string \"true\", expected a boolean"},
      {"set_whiteboard_mode", {{"active", 1}},
       "invalid args `active` for command `set_whiteboard_mode`: invalid type: integer `1`, expected a boolean"},
      {"append_diagnostic_event", Json::object(),
       "invalid args `event` for command `append_diagnostic_event`: command append_diagnostic_event missing "
       "required key event"},
      {"append_diagnostic_event",
       {{"event", {{"ts", "1"}, {"level", "info"}, {"category", "action"}, {"message", "m"}}}},
       "invalid args `event` for command `append_diagnostic_event`: "},
      {"append_diagnostic_event", {{"event", {{"ts", 1}, {"level", "info"}, {"category", "action"}}}},
       "invalid args `event` for command `append_diagnostic_event`: "},
      {"suppress_penetration", {{"durationMs", 1.5}}, "invalid args `durationMs` for command `suppress_penetration`: "},
      {"suppress_penetration", {{"durationMs", -5}}, "invalid args `durationMs` for command `suppress_penetration`: "},
      {"suppress_penetration", {{"durationMs", "800"}}, "invalid args `durationMs` for command `suppress_penetration`: "},
      {"set_overlay_ignore_cursor_events", Json::object(),
       "invalid args `ignore` for command `set_overlay_ignore_cursor_events`: command "
       "set_overlay_ignore_cursor_events missing required key ignore"},
      {"save_shortcuts", Json::object(),
       "invalid args `shortcuts` for command `save_shortcuts`: command save_shortcuts missing required key shortcuts"},
      {"save_shortcuts", {{"shortcuts", {{"toggleDrawing", "Alt+Q"}}}},
       "invalid args `shortcuts` for command `save_shortcuts`: "},
      {"save_shortcuts", {{"shortcuts", Json::array({"Alt+Q"})}},
       "invalid args `shortcuts` for command `save_shortcuts`: "},
      {"save_shortcuts", {{"shortcuts", Json::array({"A", "B", "C", "D", "E", "F"})}},
       "invalid args `shortcuts` for command `save_shortcuts`: "},
      {"save_shortcuts", {{"shortcuts", {{"toggleDrawing", "Alt+Q"}, {"clearDrawing", 5}}}},
       "invalid args `shortcuts` for command `save_shortcuts`: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    Json answer = call(c.command, c.args);
    // Stops at the first call that is wrongly accepted, as there would be no error text left to
    // compare.
    ASSERT_EQ(answer["ok"], false);
    if (c.error.ends_with(": ")) {
      EXPECT_THAT(error_of(answer), StartsWith(c.error));
      // The prefix alone is not enough: some reason must follow it, though its wording is left
      // open.
      EXPECT_GT(error_of(answer).size(), c.error.size());
    } else {
      EXPECT_EQ(error_of(answer), c.error);
    }
  }

  // A repeated key, at the top or inside a record, refuses the whole call.
  fake.host.drive_ipc(overlay, R"({"id": 100, "cmd": "save_locale", "args": {"locale": "en", "locale": "zh-CN"}})");
  // Sent as raw text because a `Json` object keeps one value per key, so the repetition would be
  // lost before it reached the decoder.
  fake.host.drive_ipc(
      overlay, R"({"id": 101, "cmd": "save_general", "args": {"general": {"theme": "light", "theme": "dark"}}})");
  EXPECT_THAT(error_of(reply(100)),
              StartsWith("invalid args `locale` for command `save_locale`: duplicate field `locale` at line 1 column "));
  // The message names two keys: the argument `general`, under which the record was sent, and
  // `theme`, the key repeated inside it. The column is left out of the comparison.
  EXPECT_THAT(error_of(reply(101)),
              StartsWith("invalid args `general` for command `save_general`: duplicate field `theme` at line 1 column "));
  // The name is looked up first: one that is no command, or not built yet, is not found whatever
  // its arguments; a built-in one takes the argument error.
  const auto not_built = not_built_commands();
  // Once every row has a handler there is no such name to try, and a misspelt one stands in, which
  // keeps the check below valid.
  const std::string unbuilt = not_built.empty() ? std::string("save_localle") : not_built.back();
  fake.host.drive_ipc(overlay, R"({"id": 102, "cmd": "save_localle", "args": {"a": 1, "a": 2}})");
  // The name is pasted into the JSON text without escaping, so this works only for names without
  // quotes or backslashes.
  fake.host.drive_ipc(overlay, R"({"id": 103, "cmd": ")" + unbuilt + R"(", "args": {"a": 1, "a": 2}})");
  fake.host.drive_ipc(overlay, R"({"id": 104, "cmd": "plugin:app|nothing", "args": {"a": 1, "a": 2}})");
  fake.host.drive_ipc(overlay, R"({"id": 105, "cmd": "plugin:app|version", "args": {"a": 1, "a": 2}})");
  EXPECT_EQ(error_of(reply(102)), "Command save_localle not found");
  EXPECT_EQ(error_of(reply(103)), "Command " + unbuilt + " not found");
  EXPECT_EQ(error_of(reply(104)), "Command plugin:app|nothing not found");
  EXPECT_THAT(error_of(reply(105)), StartsWith("invalid args `a` for command `plugin:app|version`: duplicate field `a`"));

  // Each check below answers to a command refused above: the configuration and its file to the
  // saves, the suppression instant to `suppress_penetration`, the mode to `set_whiteboard_mode`,
  // the empty list to `append_diagnostic_event`, and the silence to the event a save would
  // announce.
  EXPECT_EQ(*lock_or_recover(state->config), config::default_app_config());
  EXPECT_FALSE(fs::exists(dir.path() / "roaming" / "com.vumo.scorvel" / "config.json"));
  EXPECT_FALSE(lock_or_recover(state->penetration_suppressed_until)->has_value());
  EXPECT_FALSE(*lock_or_recover(state->whiteboard_mode));
  EXPECT_TRUE(lock_or_recover(state->diagnostics)->general_events.empty());
  EXPECT_TRUE(emitted.empty());
}

// Walks through commands that succeed, in an order that matters: the summary expects exactly one
// stored event, and the dialog and opener counts build on the calls before them.
TEST_F(DispatcherTest, TheWiredCommandsAnswerTheirValues) {
  build();
  // A result that is JSON text reaches the page as that value, members in their order; a call
  // whose arguments are an array still runs a command without required keys.
  Json config = call("get_config", Json::array({1, 2}));
  ASSERT_EQ(config["ok"], true);
  EXPECT_EQ(config["value"].dump(), config::serialize_app_config_json(*lock_or_recover(state->config)));
  EXPECT_EQ(value_of(call("is_portable")), false);
  EXPECT_EQ(value_of(call("supports_autostart")), true);

  Json whiteboard = call("set_whiteboard_mode", {{"active", true}, {"extra", 1}});  // unknown keys are ignored
  // The success flag is checked beside the value because indexing a `Json` object by an absent key
  // gives null too, so a null value alone would not tell an answer from an error.
  EXPECT_EQ(whiteboard["ok"], true);
  EXPECT_EQ(whiteboard["value"], nullptr);
  EXPECT_TRUE(*lock_or_recover(state->whiteboard_mode));
  EXPECT_EQ(value_of(call("set_whiteboard_mode", {{"active", false}})), nullptr);
  EXPECT_FALSE(*lock_or_recover(state->whiteboard_mode));

  // The time must be a number, since the string "1" is refused in the test above. The null
  // `detail` is allowed and is stored as no detail at all, which the last check on the stored
  // event confirms.
  Json event = {{"ts", 1700000000000u}, {"level", "warn"}, {"category", "action"}, {"message", "m"},
                {"detail", nullptr}};
  EXPECT_EQ(call("append_diagnostic_event", {{"event", event}})["ok"], true);
  Json summary = value_of(call("get_diagnostics_summary"));
  std::vector<std::string> keys;
  for (const auto& [key, _] : summary.items()) keys.push_back(key);
  // The matcher compares position by position, so it pins the order in which the page receives the
  // members as well as their names.
  EXPECT_THAT(keys,
              ElementsAre("total", "errors", "warnings", "sessions", "actions", "pointers", "other", "sinceLaunch"));
  // One event of level `warn` and category `action` was appended, so it counts once in the total
  // and once among the warnings.
  EXPECT_EQ(summary["total"], 1);
  EXPECT_EQ(summary["warnings"], 1);
  const auto& stored = lock_or_recover(state->diagnostics)->general_events;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.front().message, "m");
  EXPECT_FALSE(stored.front().detail.has_value());

  // Without a tray yet, a language change only stores and saves.
  EXPECT_EQ(value_of(call("save_locale", {{"locale", "en"}})), nullptr);
  EXPECT_EQ(lock_or_recover(state->config)->general.locale, "en");

  // The tasks: an error is a JSON string; a cancelled dialog answers null.
  Json missing = call("reveal_diagnostics_file", {{"path", (dir.path() / "nowhere.json").string()}});
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"], "File not found");
  // No save answer has been queued yet, so the fake dialog behaves as if cancelled. That is a
  // success with null, not an error.
  EXPECT_EQ(call("export_diagnostics", Json::object())["value"], nullptr);
  EXPECT_EQ(call("export_diagnostics", {{"description", nullptr}})["value"], nullptr);
  // Two requests show that a missing description and a null one both got as far as the dialog.
  EXPECT_EQ(fake.dialogs.save_requests.size(), 2u);

  const fs::path target = dir.path() / "report.json";
  // The queued path is used up by the next save dialog, so it must be pushed before the export is
  // called.
  fake.dialogs.save_answers.push_back(target);
  EXPECT_EQ(value_of(call("export_diagnostics", {{"description", "it broke"}})), target.string());
  EXPECT_TRUE(fs::exists(target));

  // Only `title` is given, so the other arguments may be left out. The address is compared up to
  // the start of its body, whose text is not pinned here.
  EXPECT_EQ(call("open_github_issue_report", {{"title", "Broken"}})["value"], nullptr);
  ASSERT_EQ(fake.opener.opened_urls.size(), 1u);
  EXPECT_THAT(fake.opener.opened_urls[0], StartsWith(std::string(diagnostics::kIssueNewUrl) + "?title=Broken&body="));
}

// Runs the test below once for each `Wiring` value, so both ways of connecting the services must
// give the same calls in the same order.
class ConfigNeighbours : public DispatcherTest, public ::testing::WithParamInterface<Wiring> {};

TEST_P(ConfigNeighbours, ConfigurationCommandsReachTheirNeighbours) {
  std::vector<std::string> seen;
  // Captured by reference, so setting it later in the test turns the tray's next rebuild into a
  // failure without building the app again.
  std::optional<std::string> tray_failure;
  build(FakeServices::Calls{
      .apply_theme =
          [&](shell::App&, config::ThemePreference theme) {
            seen.push_back("theme " + std::string(config::json_text(theme)));
          },
      .build_tray_menu = [&](shell::App&) -> std::expected<void, std::string> {
        // Records the language flag as it stands during the rebuild. "tray zh" therefore proves
        // that the flag was switched before the menu was built; the other order would record the
        // old language.
        seen.push_back(std::string("tray ") + (state->chinese_ui.load() ? "zh" : "en"));
        if (tray_failure) return std::unexpected(*tray_failure);
        return {};
      },
  }, nullptr, GetParam());
  std::vector<Json> changes;
  app->listen("config-changed", [&](const Json& payload) { changes.push_back(payload); });
  // The settings window must be open before the language changes, as its title is one of the
  // things checked.
  open("settings");
  *lock_or_recover(state->overlay_mode) = state::OverlayMode::Drawing;

  // Starts from the defaults and changes two members, so the calls seen afterwards can come only
  // from the theme and the toolbar setting.
  Json general = config::app_config_to_json_value(config::default_app_config())["general"];
  general["theme"] = "light";
  general["toolbarVisibility"] = "always";
  EXPECT_EQ(value_of(call("save_general", {{"general", general}})), nullptr);
  EXPECT_THAT(seen, ElementsAre("theme light"));
  EXPECT_THAT(::scorvel::testing::toolbar_changes(fake.calls), ElementsAre("toolbar shown"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["general"]["theme"], "light");
  // The event carries the whole configuration, with the same members in the same order as the
  // stored one, not just the part that was saved.
  EXPECT_EQ(changes[0].dump(), config::serialize_app_config_json(*lock_or_recover(state->config)));
  EXPECT_TRUE(fs::exists(dir.path() / "roaming" / "com.vumo.scorvel" / "config.json"));

  // Forgets the theme call, so the next check also proves that a language change does not apply
  // the theme again.
  seen.clear();
  EXPECT_EQ(value_of(call("save_locale", {{"locale", "zh-CN"}})), nullptr);
  EXPECT_THAT(seen, ElementsAre("tray zh"));
  EXPECT_EQ(fake.host.window_by_label("settings")->title, "Pemberlo Scorvel 设置");

  // The tray's failure is the answer; the title follows the language all the same.
  tray_failure = "tray is gone";
  // The command answers with an error although the language has already changed, so a caller must
  // not take the error to mean that nothing happened.
  EXPECT_EQ(error_of(call("save_locale", {{"locale", "en"}})), "tray is gone");
  EXPECT_EQ(fake.host.window_by_label("settings")->title, "Scorvel Settings");
  EXPECT_EQ(changes.size(), 1u);  // only save_general and save_line_widths announce
}

// The setting is saved in each mode, but the toolbar is touched only in the two modes that call
// for it: "always" shows it while drawing, "space" hides it in click-through, and "always" does
// nothing while hidden or preserved.
TEST_F(DispatcherTest, SaveGeneralTogglesTheToolbarOnlyWhileDrawingOrClickThrough) {
  build();
  const struct {
    state::OverlayMode mode;
    const char* visibility;
    std::vector<std::string> seen;
  } cases[] = {
      {state::OverlayMode::Hidden, "always", {}},
      {state::OverlayMode::Preserved, "always", {}},
      {state::OverlayMode::Drawing, "always", {"toolbar shown"}},
      {state::OverlayMode::ClickThrough, "space", {"toolbar hidden"}},
  };
  for (const auto& c : cases) {
    // Drops the calls of the round before; without this, "toolbar shown" from the drawing row
    // would turn up again in the click-through row.
    fake.calls.clear();
    *lock_or_recover(state->overlay_mode) = c.mode;
    // A record with a single member is accepted, so the members of `general` may be left out.
    EXPECT_EQ(value_of(call("save_general", {{"general", {{"toolbarVisibility", c.visibility}}}})), nullptr);
    EXPECT_EQ(::scorvel::testing::toolbar_changes(fake.calls), c.seen) << state::overlay_mode_name(c.mode);
  }
}

TEST_F(DispatcherTest, ABusyDiagnosticsLockDoesNotDelayTheConfiguration) {
  build();
  // The guard is released only when the test ends. A command that needed this lock would never
  // answer, so a new dependency on it shows up as a hang rather than as a failed check.
  auto diagnostics = lock_or_recover(state->diagnostics);  // held for the whole test
  EXPECT_TRUE(call("get_config")["value"].is_object());
  EXPECT_EQ(value_of(call("save_general", {{"general", Json::object()}})), nullptr);
}

// The last argument turns the parameter into a readable suffix, so a failure is reported under
// `/Managed` or `/Given` instead of an index.
INSTANTIATE_TEST_SUITE_P(Wirings, ConfigNeighbours,
                         ::testing::Values(Wiring::Managed, Wiring::Given),
                         [](const auto& param) { return param.param == Wiring::Managed ? "Managed" : "Given"; });

// Open save dialogs never hold a task worker: the export's task ends while its dialog is open,
// other tasks run meanwhile, and each reply comes with its dialog's answer.
TEST_F(DispatcherTest, OpenExportDialogsHoldNoWorker) {
  build();
  // The fake keeps each dialog's completion in a list instead of answering, which lets the test
  // decide when and in which order the dialogs close.
  fake.dialogs.hold_save_dialogs = true;
  std::vector<int> exports;
  for (int i = 0; i < 4; ++i) exports.push_back(send("export_diagnostics", {{"description", "it broke"}}));
  tasks->run_all();
  // The queue is empty while no dialog has answered, so the tasks have ended and are not waiting
  // inside the dialog call.
  EXPECT_EQ(tasks->pending(), 0u);
  // Must stop the test on failure, since the entries are indexed below. They are in the order of
  // the sends, so entry 2 belongs to `exports[2]`.
  ASSERT_EQ(fake.dialogs.open_save_dialogs.size(), 4u);
  for (int id : exports) EXPECT_TRUE(reply(id).is_null()) << "answered while its dialog is open";
  // Another task gets its answer while the four dialogs are open.
  EXPECT_EQ(error_of(call("reveal_diagnostics_file", {{"path", (dir.path() / "nowhere.json").string()}})),
            "File not found");

  const fs::path target = dir.path() / "report.json";
  // Answers the third dialog before the first, so each result has to find its own call and cannot
  // simply go to the oldest one waiting.
  fake.dialogs.open_save_dialogs[2](platform::SaveTarget{target, {}});
  fake.dialogs.open_save_dialogs[0](std::nullopt);
  // Runs whatever the two answers have queued, so that the report is written and the replies are
  // delivered before they are checked.
  tasks->run_all();
  EXPECT_EQ(value_of(reply(exports[2])), target.string());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(reply(exports[0])["value"], nullptr);
  EXPECT_EQ(reply(exports[0])["ok"], true);
  // This dialog is still open, and the answers given to its neighbours must not complete its call.
  EXPECT_TRUE(reply(exports[1]).is_null());
}

// Both calls have bad arguments, yet `send` brings no error: decoding belongs to the task, so the
// refusal arrives only when the queue runs.
TEST_F(DispatcherTest, AsynchronousCommandsReturnAtOnceAndDecodeInTheirTask) {
  build();
  const int issue = send("open_github_issue_report", Json::object());
  const int exported = send("export_diagnostics", {{"description", 5}});
  EXPECT_TRUE(reply(issue).is_null());
  EXPECT_TRUE(reply(exported).is_null());
  // Both calls are queued in spite of their arguments, which shows that nothing was decoded on the
  // way in.
  EXPECT_EQ(tasks->pending(), 2u);

  tasks->run_all();
  EXPECT_EQ(error_of(reply(issue)),
            "invalid args `title` for command `open_github_issue_report`: command open_github_issue_report "
            "missing required key title");
  EXPECT_EQ(error_of(reply(exported)),
            "invalid args `description` for command `export_diagnostics`: invalid type: integer `5`, expected a "
            "string");
  // The error is the task's only effect: no address was opened and no dialog shown with half-read
  // arguments.
  EXPECT_TRUE(fake.opener.opened_urls.empty());
  EXPECT_TRUE(fake.dialogs.save_requests.empty());
}

// Reveals block until the test lets them go.
class HeldOpener final : public platform::Opener {
 public:
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  // Counts itself in, then sleeps. The wait gives up the mutex meanwhile, so a second reveal can
  // enter and the test can read the count. Once released, later calls pass straight through,
  // because the flag is never set back.
  std::expected<void, std::string> reveal(const std::filesystem::path&) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return {};
  }
  // Returns false if fewer than `count` reveals have begun after ten seconds, so a pool that runs
  // one task at a time fails the test instead of hanging it.
  bool wait_entered(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= count; });
  }
  // May be called more than once: the test calls it, and its exit guard calls it again.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Guards both the count and the flag below.
  std::mutex mutex_;
  // Serves two kinds of waiter, the reveals and the test, so changes wake all of them; waking a
  // single one could pick a thread whose condition has not changed.
  std::condition_variable changed_;
  int entered_ = 0;
  bool released_ = false;
};

// Keeps two reveals blocked on workers and shows that a synchronous command is still answered at
// once.
TEST_F(DispatcherTest, AnAsynchronousCommandDoesNotHoldBackASynchronousOne) {
  HeldOpener opener;
  platform.opener = &opener;
  build({}, shell::make_thread_pool_runtime(2, 1));
  // Lets the reveals go even when an assertion leaves the test early; otherwise the workers would
  // stay blocked for good. It is declared after the opener and so destroyed before it.
  struct ReleaseOnExit {
    HeldOpener& opener;
    ~ReleaseOnExit() { opener.release(); }
  } release_on_exit{opener};

  const fs::path file = dir.path() / "diagnostics.json";
  // The file has to exist, because a missing path is answered with "File not found" and would
  // never block in the opener. The temporary stream closes it at the end of this statement.
  std::ofstream(file) << "{}";
  const int first = send("reveal_diagnostics_file", {{"path", file.string()}});
  const int second = send("reveal_diagnostics_file", {{"path", file.string()}});
  ASSERT_TRUE(opener.wait_entered(2));  // both tasks at work at once

  const int config = send("get_config");
  // Checked directly after the send, without pumping the host: the answer must not depend on the
  // workers, which are both still held.
  EXPECT_EQ(reply(config)["ok"], true);
  EXPECT_TRUE(reply(first).is_null());
  EXPECT_TRUE(reply(second).is_null());

  opener.release();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((reply(first).is_null() || reply(second).is_null()) && std::chrono::steady_clock::now() < deadline) {
    // Answers from workers reach the page through the host's queue, so the loop has to pump it;
    // sleeping alone would never make the replies appear.
    fake.host.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(reply(first)["value"], nullptr);
  EXPECT_EQ(reply(first)["ok"], true);
  EXPECT_EQ(reply(second)["ok"], true);
}

// The UI thread never waits for the disk. A configuration save whose write is stuck (a slow
// disk; here a pipe in place of the file the backup is written through, which blocks until read)
// leaves the UI thread free: a task posted there runs at once, and the save is answered once
// its write has gone through.
TEST_F(DispatcherTest, ASaveWhoseWriteBlocksLeavesTheUiThreadFree) {
  build({}, shell::make_thread_pool_runtime(2, 2));
  const fs::path folder = dir.path() / "roaming" / "com.vumo.scorvel";
  fs::create_directories(folder);
  // Gives the save an existing configuration to back up, so that it has to go through the backup's
  // temporary file.
  std::ofstream(folder / "config.json") << config::serialize_app_config_pretty(config::default_app_config());
  const fs::path stuck = folder / "config.json.bak.tmp";
  // Opening a pipe for writing waits until someone opens it for reading, which holds the save
  // until the thread below does so.
  ASSERT_EQ(::mkfifo(stuck.c_str(), 0600), 0);

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    order.push_back(std::move(what));
    changed.notify_all();
  };
  // The disk comes back once the posted task has run, or after 5 s without it.
  std::thread disk([&] {
    {
      // The inner block ends this lock before `note` takes the same mutex; still holding it there
      // would deadlock the thread.
      std::unique_lock lock(mutex);
      // Five seconds is shorter than the ten the test later allows for the reply. If the UI thread
      // were stuck in the write, the pipe would still be read, and the test would fail on the
      // order instead of hanging.
      changed.wait_for(lock, std::chrono::seconds(5), [&] { return !order.empty(); });
    }
    // Noted before the pipe is opened, because the write may go through the moment a reader
    // appears.
    note("write unblocked");
    const int fd = ::open(stuck.c_str(), O_RDONLY | O_CLOEXEC);
    char sink[4096];
    // Reads on until the writer closes its end. Stopping sooner could leave the writer blocked on
    // a full pipe or make its write fail.
    while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
    }
    if (fd >= 0) ::close(fd);
  });
  // Destroying a thread that is still joinable ends the program, so the join must happen on each
  // way out. Being declared last, it also runs before the mutex, the condition and the list are
  // destroyed.
  struct Join {
    std::thread& thread;
    ~Join() { thread.join(); }
  } join{disk};

  // The counter is compared with its earlier value, so waits counted before this point do not
  // matter.
  const auto waits_before = platform::disk_waits_on_ui_thread();
  const int id = send("save_general", {{"general", {{"theme", "light"}}}});
  // Posted after the save was sent, so it can run only if the save has already given the UI thread
  // back.
  app->post_to_ui([&] { note("posted task"); });
  fake.host.run_pending();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reply(id).is_null() && std::chrono::steady_clock::now() < deadline) {
    fake.host.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(reply(id)["ok"], true);
  {
    std::lock_guard lock(mutex);
    // Takes the lock because the other thread writes the same list. The opposite order would mean
    // that the posted task ran only after the five seconds were up.
    EXPECT_THAT(order, ElementsAre("posted task", "write unblocked"));
  }
  EXPECT_EQ(platform::disk_waits_on_ui_thread(), waits_before);
  std::ifstream saved(folder / "config.json");
  const std::string text{std::istreambuf_iterator<char>(saved), {}};
  // Reads the file itself, to show that the delayed save was completed and not dropped.
  EXPECT_EQ(config::deserialize_app_config(text)->general.theme, config::ThemePreference::Light);
}

}  // namespace
}  // namespace scorvel::commands::test
