/*
 * Sends commands to the built-in plug-in groups and requests to the URI schemes, then checks the
 * replies and what the fake platform recorded. Plug-ins, handlers and folders are set on `builder`
 * before build(), and windows are opened after it. A call is sent with a window and an id, and its
 * reply is looked up by the same pair. Nothing in `tasks` runs until a test calls run_all(), and
 * an answer made on another thread waits for run_pending() on the host, so the tests can look at
 * the state between those steps.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>

#include "shell/plugins.h"
#include "shell_fixture.h"

namespace scorvel::shell::testing {
namespace {

using ::testing::ElementsAre;

// One window goes through a chain of commands whose effects build on each other, then come the
// refusals.
TEST_F(ShellTest, WindowGroupActsOnTheCallerOrTheNamedWindowInPhysicalPixels) {
  build();
  auto pin = open("pin-3", {.visible = false});
  auto toolbar = open("toolbar", {.decorations = false});
  // A scale other than 1 tells logical from physical pixels: the logical position (-100.5, 20) is
  // read back as (-201, 40), while the physical size 320 by 240 comes back unchanged.
  host().window(pin)->scale = 2.0;

  struct Case {
    std::string command;
    Json args;
    Json value;
  };
  // The order of the rows matters, because each acts on the state the earlier ones left:
  // `is_visible` is true after `show` and false after `hide`. The frame adds 30 to the height, so
  // an inner height of 240 gives an outer 270. The window stays hidden at the end, which the
  // dragging check below relies on.
  const std::vector<Case> cases = {
      {"show", Json::object(), nullptr},
      {"set_position", {{"value", {{"type", "Logical"}, {"x", -100.5}, {"y", 20}}}}, nullptr},
      {"outer_position", Json::object(), {{"x", -201}, {"y", 40}}},
      {"set_size", {{"value", {{"type", "Physical"}, {"width", 320}, {"height", 240}}}}, nullptr},
      {"inner_size", Json::object(), {{"width", 320}, {"height", 240}}},
      {"outer_size", Json::object(), {{"width", 320}, {"height", 270}}},  // with the fake frame
      {"scale_factor", Json::object(), 2.0},
      {"is_visible", Json::object(), true},
      {"set_focus", Json::object(), nullptr},
      {"is_focused", Json::object(), true},
      {"start_dragging", Json::object(), nullptr},
      {"set_ignore_cursor_events", {{"value", true}}, nullptr},
      {"set_always_on_top", {{"value", true}}, nullptr},
      {"is_always_on_top", Json::object(), true},
      {"title", Json::object(), "Scorvel"},
      {"is_enabled", Json::object(), true},
      {"hide", Json::object(), nullptr},
      {"is_visible", Json::object(), false},
      // Another window by label.
      {"outer_size", {{"label", "toolbar"}}, {{"width", 800}, {"height", 600}}},
  };
  // The 19 rows take ids 1 to 19, so the calls numbered from 50 on can't be mistaken for them.
  int id = 1;
  for (const auto& c : cases) {
    send(pin, id, "plugin:window|" + c.command, c.args);
    Json r = reply(pin, id);
    EXPECT_EQ(r["ok"], true) << c.command << ": " << r.dump();
    EXPECT_EQ(r["value"], c.value) << c.command;
    ++id;
  }
  // No command in the table reads these two back, so they are taken from the fake window itself.
  auto* w = host().window(pin);
  EXPECT_TRUE(w->ignore_cursor_events);
  EXPECT_EQ(w->drags, 1);
  (void)toolbar;

  // An unknown label is an error and does not fall back to the calling window.
  send(pin, 50, "plugin:window|show", {{"label", "gone"}});
  EXPECT_EQ(reply(pin, 50)["error"], "window not found");
  send(pin, 51, "plugin:window|start_dragging");  // hidden again: nothing to drag
  EXPECT_EQ(reply(pin, 51)["error"], "the window is not visible");
  // Only the prefix is compared here; the reason after it is pinned in the table of
  // BuiltInCommandsRefuseBadArgumentsWithTheSharedTexts.
  send(pin, 52, "plugin:window|set_position", {{"value", {{"type", "Inches"}, {"x", 1}, {"y", 1}}}});
  EXPECT_THAT(reply(pin, 52)["error"].get<std::string>(),
              ::testing::StartsWith("invalid args `value` for command `plugin:window|set_position`: "));
}

TEST_F(ShellTest, PluginGroupsUseTheirFacilities) {
  // Decides which paths may be revealed: `/tmp/report.json` passes, `/home/ada/.ssh` and `/etc` do
  // not.
  const auto written = [](std::string_view path) { return path.starts_with("/tmp/"); };
  builder.plugin(autostart_plugin()).plugin(opener_plugin({}, written)).plugin(dialog_plugin()).plugin(process_plugin());
  build();
  auto settings = open("settings");

  send(settings, 1, "plugin:autostart|enable");
  send(settings, 2, "plugin:autostart|is_enabled");
  // Set only after the first two calls were sent. They still succeed, so autostart commands take
  // effect during send() and not when their replies are read.
  fake.autostart.change_failure = "permission denied";
  send(settings, 3, "plugin:autostart|disable");
  EXPECT_EQ(reply(settings, 1)["value"], nullptr);
  EXPECT_EQ(reply(settings, 2)["value"], true);
  EXPECT_EQ(reply(settings, 3)["error"], "permission denied");

  send(settings, 4, "plugin:opener|open_url", {{"url", "https://example.com/issues"}});
  send(settings, 5, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  send(settings, 6, "plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp/report.json"}}});
  // Only what the program wrote is revealed, never a folder the page names.
  send(settings, 70, "plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp/report.json", "/home/ada/.ssh"}}});
  send(settings, 71, "plugin:opener|reveal_item_in_dir", {{"path", "/etc"}});
  // Refusals are answered before any task has run, unlike the permitted call 4, whose reply is
  // still absent below.
  EXPECT_EQ(reply(settings, 70)["error"], "Not allowed to reveal /home/ada/.ssh");
  EXPECT_EQ(reply(settings, 71)["error"], "Not allowed to reveal /etc");
  EXPECT_EQ(reply(settings, 5)["error"], "Not allowed to open url file:///etc/passwd");
  EXPECT_TRUE(replies(settings, 4).empty());  // opening runs as a task
  tasks->run_all();
  EXPECT_EQ(reply(settings, 4)["value"], nullptr);
  EXPECT_EQ(reply(settings, 6)["value"], nullptr);
  EXPECT_THAT(fake.opener.opened_urls, ElementsAre("https://example.com/issues"));
  // Call 70 also named this file, yet it appears once, from call 6: one forbidden path refuses the
  // whole list.
  EXPECT_THAT(fake.opener.revealed, ElementsAre("/tmp/report.json"));

  // A link the page tries to open in a new window goes to the browser when the scope allows it.
  host().drive_external_navigation(settings, "mailto:someone@example.com");
  // Refused without a reply to check, so the evidence is that the list of opened addresses grows
  // by the `mailto:` entry alone.
  host().drive_external_navigation(settings, "javascript:alert(1)");
  tasks->run_all();
  EXPECT_THAT(fake.opener.opened_urls, ElementsAre("https://example.com/issues", "mailto:someone@example.com"));

  // A message with `OkCancel` buttons answers with the user's choice as a boolean, here false; one
  // without buttons answers null.
  fake.dialogs.confirm_answer = false;
  send(settings, 7, "plugin:dialog|message", {{"message", "Delete?"}, {"buttons", "OkCancel"}});
  send(settings, 8, "plugin:dialog|message", {{"message", "Saved"}, {"title", "Scorvel"}, {"kind", "warning"}});
  send(settings, 9, "plugin:dialog|message", {{"title", "no text"}});
  tasks->run_all();
  EXPECT_EQ(reply(settings, 7)["value"], false);
  EXPECT_EQ(reply(settings, 8)["value"], nullptr);
  EXPECT_THAT(reply(settings, 9)["error"].get<std::string>(), ::testing::HasSubstr("missing required key message"));
  // Three calls were sent but only two dialogs shown, since the one without a text is refused
  // first.
  ASSERT_EQ(fake.dialogs.messages.size(), 2u);
  // Searching the list keeps the check independent of the order in which the dialogs were shown.
  EXPECT_TRUE(std::ranges::any_of(fake.dialogs.messages, [](const auto& m) {
    return m.text == "Saved" && m.kind == platform::MessageKind::Warning;
  }));

  send(settings, 10, "plugin:process|restart");
  EXPECT_EQ(reply(settings, 10)["value"], nullptr);
  // The restart was already answered; the relaunch is counted after run() has returned.
  ASSERT_TRUE(app->run().has_value());
  EXPECT_EQ(host().relaunches, 1);
}

// Each row has one bad call and the argument that must be blamed for it. Where several arguments
// are wrong, the row also fixes the order in which they are read: title 1 with kind 2 blames
// `title`, and `kind` is blamed only once the title is left out.
TEST_F(ShellTest, BuiltInCommandsRefuseBadArgumentsWithTheSharedTexts) {
  builder.plugin(opener_plugin()).plugin(dialog_plugin()).plugin(process_plugin());
  build();
  auto settings = open("settings");

  struct Case {
    std::string command;
    Json args;
    std::string key;
    std::string reason;  // after "invalid args `{key}` for command `{command}`: "
  };
  const std::vector<Case> cases = {
      {"plugin:window|show", {{"label", 7}}, "label", "invalid type: integer `7`, expected a string"},
      // The target window is read before the command's own value.
      {"plugin:window|set_title", {{"label", false}, {"value", 1}}, "label",
       "invalid type: boolean `false`, expected a string"},
      {"plugin:window|set_title", Json::object(), "value",
       "command plugin:window|set_title missing required key value"},
      {"plugin:window|set_always_on_top", {{"value", "yes"}}, "value",
       "invalid type: string \"yes\", expected a boolean"},
      {"plugin:window|set_position", Json::object(), "value",
       "command plugin:window|set_position missing required key value"},
      {"plugin:window|set_position", {{"value", {{"type", "Inches"}, {"x", 1}, {"y", 1}}}}, "value",
       "unknown variant of map, expected `Physical` or `Logical`"},
      {"plugin:window|set_position", {{"value", {{"Physical", {{"x", 1}}}}}}, "value",
       "missing or invalid `x` or `y`"},
      {"plugin:window|set_size", {{"value", {{"type", "Logical"}, {"width", "1"}, {"height", 2}}}}, "value",
       "missing or invalid `width` or `height`"},
      {"plugin:event|listen", Json::object(), "event", "command plugin:event|listen missing required key event"},
      {"plugin:event|unlisten", {{"eventId", -1}}, "eventId", "invalid value: integer `-1`, expected u64"},
      {"plugin:event|emit", {{"event", nullptr}}, "event", "invalid type: null, expected a string"},
      // The target comes before the event.
      {"plugin:event|emit_to", {{"target", 3}}, "target", "invalid type: integer `3`, expected a window label"},
      {"plugin:event|emit_to", {{"target", {{"kind", "Any"}}}}, "target",
       "invalid type: map, expected a window label"},
      {"plugin:event|emit_to", Json::object(), "target", "command plugin:event|emit_to missing required key target"},
      {"plugin:event|emit_to", {{"target", "toolbar"}}, "event",
       "command plugin:event|emit_to missing required key event"},
      {"plugin:opener|open_url", {{"url", 1}}, "url", "invalid type: integer `1`, expected a string"},
      // Without a list of paths, the one path is required.
      {"plugin:opener|reveal_item_in_dir", {{"paths", "/tmp/a"}}, "path",
       "command plugin:opener|reveal_item_in_dir missing required key path"},
      {"plugin:dialog|message", {{"message", "m"}, {"title", 1}, {"kind", 2}}, "title",
       "invalid type: integer `1`, expected a string"},
      {"plugin:dialog|message", {{"message", "m"}, {"kind", 2}}, "kind", "invalid type: integer `2`, expected a string"},
      {"plugin:process|exit", {{"code", 1.5}}, "code", "invalid type: floating point `1.5`, expected i64"},
  };
  int id = 1;
  for (const auto& c : cases) {
    // Several rows share a command and all fail at the same line, so the trace adds the arguments
    // to tell them apart.
    SCOPED_TRACE(c.command + " " + c.args.dump());
    send(settings, id, c.command, c.args);
    // For the first row this gives "invalid args `label` for command `plugin:window|show`: invalid
    // type: integer `7`, expected a string".
    EXPECT_EQ(reply(settings, id)["error"],
              "invalid args `" + c.key + "` for command `" + c.command + "`: " + c.reason);
    ++id;
  }
  // A refused call must leave no side effect. No task is run in this test either, so the refusals
  // have to be answered without the pool.
  EXPECT_TRUE(fake.dialogs.messages.empty());
  EXPECT_TRUE(fake.opener.revealed.empty());
}

// Adding the plug-in is not enough: with a null facility its commands get the same answer as
// unknown ones.
TEST_F(ShellTest, PluginGroupsWithoutTheirFacilityAreNotFound) {
  platform::fake::FakePlatform bare;
  auto view = bare.view();
  // Has to be cleared before the builder takes the view, which is why this test makes its own
  // platform and builder.
  view.autostart = nullptr;
  Builder b(view);
  b.plugin(autostart_plugin());
  auto built = b.build();
  ASSERT_TRUE(built.has_value());
  ASSERT_TRUE((*built)->create_window({.label = "settings"}).has_value());
  auto w = bare.host.window_by_label("settings")->id;
  // The call goes in as raw IPC text on the bare host, and its reply is read from the first script
  // run in that window.
  bare.host.drive_ipc(w, R"({"id":1,"cmd":"plugin:autostart|enable","args":{}})");
  auto message = delivered_message(bare.host.window(w)->scripts.at(0));
  EXPECT_EQ((*message)["error"], "Command plugin:autostart|enable not found");
}

TEST_F(ShellTest, SchemesServeThePagesAndTheProgramsImagesWithTheAskingWindow) {
  std::vector<std::string> paths;
  std::string asked_by;
  builder
      .asset_resolver([&](std::string_view path) {
        paths.emplace_back(path);
        return platform::SchemeResponse{.content_type = "text/html", .body = "<p>page</p>"};
      })
      .register_uri_scheme("tindrelo", [&](const UriSchemeRequest& request) {
        asked_by = request.window_label;
        // The path arrives still percent-encoded, `%2F` included, so decoding it is up to the
        // handler.
        EXPECT_EQ(request.path, "/%2Ftmp%2FTindrelo%2Fpin-1.png");
        return platform::SchemeResponse{.content_type = "image/png", .body = "png"};
      })
      .data_directory("/data/webview");
  build();
  auto pin = open("pin-1");
  EXPECT_EQ(host().data_directory, "/data/webview");

  // The three requests cover the address rules: the query `?v=2` is cut off, an address without a
  // path becomes `/`, and another host gets 404 without the resolver being asked, which is why
  // `paths` holds two entries.
  auto page = host().drive_scheme_request("scorvel", {.uri = "scorvel://localhost/assets/a.js?v=2", .method = "GET"});
  auto root = host().drive_scheme_request("scorvel", {.uri = "scorvel://localhost", .method = "GET"});
  auto foreign = host().drive_scheme_request("scorvel", {.uri = "scorvel://elsewhere/index.html", .method = "GET"});
  EXPECT_EQ(page->body, "<p>page</p>");
  EXPECT_EQ(root->status, 200);
  EXPECT_EQ(foreign->status, 404);
  EXPECT_THAT(paths, ElementsAre("/assets/a.js", "/"));

  // Passing the window id is what lets the handler see the label `pin-1`.
  auto image = host().drive_scheme_request(
      "tindrelo", {.uri = "tindrelo://localhost/%2Ftmp%2FTindrelo%2Fpin-1.png", .method = "GET", .window = pin});
  EXPECT_EQ(asked_by, "pin-1");
  EXPECT_EQ(image->body, "png");
  // The handler set no headers, so this one is added on the way out.
  EXPECT_THAT(image->headers, ::testing::Contains(std::pair<std::string, std::string>("Access-Control-Allow-Origin", "*")));
}

// A slow file read must not hold the UI thread: the handler runs on the blocking pool, the UI
// thread goes on meanwhile, and the answer reaches the page through the UI thread.
TEST_F(ShellTest, ABlockingSchemeReadsOnThePoolWhileTheUiThreadGoesOn) {
  // Holds the handler in the middle of its read until the test lets go, so the state in between
  // can be checked without timing.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> reading{false};
  // Needs no atomic: it is written before the pool's work ends and read only after pool.get(),
  // which orders the two. `reading` is polled during the work, so it must be atomic.
  std::thread::id read_on;
  builder.register_blocking_uri_scheme("tindrelo", [&](const UriSchemeRequest& request) {
    read_on = std::this_thread::get_id();
    EXPECT_EQ(request.window_label, "pin-1");
    reading = true;
    released.wait();
    return platform::SchemeResponse{.content_type = "image/png", .body = "png"};
  });
  build();
  auto pin = open("pin-1");

  // Returns a handle at once instead of waiting for the answer; take() stays empty until the
  // answer is delivered.
  auto reply = host().start_scheme_request(
      "tindrelo", {.uri = "tindrelo://localhost/%2Ftmp%2FTindrelo%2Fpin-1.png", .method = "GET", .window = pin});
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(tasks->pending(), 1u);  // nothing was read on the UI thread
  // The explicit async policy is required. A deferred launch would start only at pool.get(), and
  // the loop below would spin forever.
  auto pool = std::async(std::launch::async, [&] { tasks->run_all(); });
  while (!reading) std::this_thread::yield();

  bool ui_ran = false;
  host().post([&] { ui_ran = true; });
  host().run_pending();
  EXPECT_TRUE(ui_ran) << "a UI task waited for the read";
  EXPECT_FALSE(reply->take().has_value());

  // Must come before pool.get(), which waits for the handler and would otherwise never return.
  release.set_value();
  pool.get();
  // The handler has finished by now, so an answer here could only have been delivered from the
  // pool's thread.
  EXPECT_FALSE(reply->take().has_value()) << "answered off the UI thread";
  host().run_pending();
  auto image = reply->take();
  ASSERT_TRUE(image.has_value());
  EXPECT_NE(read_on, std::this_thread::get_id());
  EXPECT_EQ(image->status, 200);
  EXPECT_EQ(image->body, "png");
  EXPECT_THAT(image->headers, ::testing::Contains(std::pair<std::string, std::string>("Access-Control-Allow-Origin", "*")));
}

// Without a data_directory() call the path is built from the LocalAppData folder with two more
// folders appended; an explicit one is used as given, as in the scheme test above.
TEST_F(ShellTest, TheWebsiteDataFolderDefaultsToTheLocalDataFolder) {
  fake.system.folders[platform::KnownFolder::LocalAppData] = "/home/u/.local/share";
  build();
  EXPECT_EQ(host().data_directory, "/home/u/.local/share/com.vumo.scorvel/webview");
}

}  // namespace
}  // namespace scorvel::shell::testing
