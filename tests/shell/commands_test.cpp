#include <gmock/gmock.h>

#include <set>
#include <thread>

#include "shell/args.h"
#include "shell/plugins.h"
#include "shell_fixture.h"

namespace scorvel::shell::testing {
namespace {

struct SeenCheck {
  std::string command;
  std::string label;
  bool local;
};

class CommandRouting : public ShellTest {
 protected:
  CommandRouting() {
    builder
        .access_check([this](std::string_view command, std::string_view label,
                             bool local) -> std::optional<std::string> {
          checks.push_back({std::string(command), std::string(label), local});
          if (command == "plugin:window|set_title" || (!local && !command.starts_with("plugin:")))
            return "Command " + std::string(command) + " not allowed by ACL";
          return std::nullopt;
        })
        .invoke_handler([this](CommandCall& call) {
          handled.push_back(call.name);
          const std::set<std::string> names = {"get_config", "twice", "later", "forgotten", "throws"};
          if (!names.contains(call.name)) return false;
          if (args::refused(call)) return true;
          if (call.name == "get_config") {
            call.reply.ok({{"general", {{"locale", "en"}}}, {"from", call.window_label}});
            return true;
          }
          if (call.name == "twice") {
            call.reply.ok(1);
            call.reply.error("second answer");
            return true;
          }
          if (call.name == "later") {
            kept = call.reply;
            return true;
          }
          if (call.name == "forgotten") return true;  // handled, never answered
          throw std::runtime_error("bad state");      // "throws"
        });
  }

  std::vector<SeenCheck> checks;
  std::vector<std::string> handled;
  Reply kept;
};

TEST_F(CommandRouting, RoutesThroughTheAccessCheckTheBuiltInGroupsAndTheProgramHandler) {
  build();
  auto w = open("settings");
  struct Case {
    std::string command;
    Json args;
    bool ok;
    Json answer;  // value, or the error text
  };
  const std::vector<Case> cases = {
      {"get_config", Json::object(), true, {{"general", {{"locale", "en"}}}, {"from", "settings"}}},
      {"plugin:app|version", Json::object(), true, "1.2.11"},
      {"plugin:window|set_title", {{"value", "x"}}, false, "Command plugin:window|set_title not allowed by ACL"},
      {"get_confi", Json::object(), false, "Command get_confi not found"},
      {"Get_config", Json::object(), false, "Command Get_config not found"},
      {"", Json::object(), false, "Command  not found"},
      {"plugin:window|no_such_thing", Json::object(), false, "Command plugin:window|no_such_thing not found"},
      {"plugin:nothing|version", Json::object(), false, "Command plugin:nothing|version not found"},
      // A built-in group whose plug-in was not added is not there.
      {"plugin:autostart|enable", Json::object(), false, "Command plugin:autostart|enable not found"},
      {"throws", Json::object(), false, "bad state"},
      {"plugin:window|set_always_on_top", {{"value", "yes"}}, false,
       "invalid args `value` for command `plugin:window|set_always_on_top`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"plugin:window|set_always_on_top", Json::array(), false,
       "invalid args `value` for command `plugin:window|set_always_on_top`: command "
       "plugin:window|set_always_on_top missing required key value"},
  };
  int id = 1;
  for (const auto& c : cases) {
    send(w, id, c.command, c.args);
    Json r = reply(w, id);
    EXPECT_EQ(r["ok"], c.ok) << c.command;
    EXPECT_EQ(r[c.ok ? "value" : "error"], c.answer) << c.command;
    ++id;
  }
  // The check ran first, for every call, with the caller and its origin.
  ASSERT_EQ(checks.size(), cases.size());
  EXPECT_EQ(checks[0].label, "settings");
  EXPECT_TRUE(checks[0].local);
  // Built-in names never reach the program's handler unless no group takes them.
  EXPECT_THAT(handled, ::testing::Not(::testing::Contains("plugin:app|version")));
}

TEST_F(CommandRouting, CallsFromAForeignPageAreCheckedAsNotLocal) {
  build();
  auto w = open("overlay");
  send(w, 1, "get_config", Json::object(), "https://example.com/index.html");
  send(w, 2, "get_config", Json::object(), "scorvel://localhost.evil/index.html");
  send(w, 3, "get_config", Json::object(), "scorvel://localhost/index.html#toolbar");
  EXPECT_EQ(reply(w, 1)["error"], "Command get_config not allowed by ACL");
  EXPECT_EQ(reply(w, 2)["error"], "Command get_config not allowed by ACL");
  EXPECT_EQ(reply(w, 3)["ok"], true);
}

TEST_F(CommandRouting, EveryCallIsAnsweredExactlyOnce) {
  build();
  auto w = open("overlay");
  send(w, 1, "twice");
  EXPECT_EQ(reply(w, 1)["value"], 1);

  // Answered later from another thread: the answer goes through the UI thread.
  send(w, 2, "later");
  EXPECT_TRUE(replies(w, 2).empty());
  std::thread([reply = kept] {
    reply.ok("done");
    reply.ok("again");
  }).join();
  kept = Reply();
  EXPECT_TRUE(replies(w, 2).empty());
  host().run_pending();
  EXPECT_EQ(reply(w, 2)["value"], "done");
  EXPECT_EQ(host().calls_off_ui_thread, 0);

  // Handled but dropped without an answer: the page still hears back.
  send(w, 3, "forgotten");
  EXPECT_EQ(reply(w, 3)["error"], "Command forgotten ended without a reply");
}

TEST_F(CommandRouting, RepliesToAReplacedPageAreDropped) {
  build();
  auto w = open("overlay");
  send(w, 1, "later");
  host().drive_page_committed(w);  // reload: the new page counts its calls from 1 again
  kept.ok("stale");
  kept = Reply();
  EXPECT_TRUE(replies(w, 1).empty());
}

TEST_F(CommandRouting, MalformedMessagesAreAnsweredWhenTheyNameACall) {
  build();
  auto w = open("overlay");
  host().drive_ipc(w, R"({"id": 5, "cmd": "get_config", "args": {"a": 1, "a": 2}})");
  host().drive_ipc(w, R"({"id": 6, "cmd": 17})");
  host().drive_ipc(w, R"({"cmd": "get_config"})");
  host().drive_ipc(w, "not json");
  host().drive_ipc(w, R"({"id": 7, "id": 8, "cmd": "get_config"})");
  EXPECT_EQ(reply(w, 5)["error"],
            "invalid args `a` for command `get_config`: duplicate field `a` at line 1 column 51");
  EXPECT_THAT(reply(w, 8)["error"].get<std::string>(),
              ::testing::StartsWith("invalid IPC message: duplicate field `id`"));
  EXPECT_EQ(reply(w, 6)["error"], "invalid IPC message: `cmd` must be a string");
  EXPECT_EQ(delivered(w).size(), 3u);
  // A call without arguments gets an empty object.
  host().drive_ipc(w, R"({"id": 7, "cmd": "get_config"})");
  EXPECT_EQ(reply(w, 7)["ok"], true);

  // The name is looked up before the arguments' error is answered.
  host().drive_ipc(w, R"({"id": 9, "cmd": "get_confi", "args": {"a": 1, "a": 2}})");
  EXPECT_EQ(reply(w, 9)["error"], "Command get_confi not found");

  // A message beyond the bound is not read: its call, named by its first bytes, is refused.
  const auto handled_before = handled.size();
  const std::string padding(kMaxPageMessageBytes, ' ');
  host().drive_ipc(w, R"({"id": 10, "cmd": "get_config", "args": {}})" + padding);
  host().drive_ipc(w, padding + R"({"id": 11, "cmd": "get_config", "args": {}})");
  EXPECT_THAT(reply(w, 10)["error"].get<std::string>(), ::testing::StartsWith("invalid IPC message: "));
  EXPECT_TRUE(replies(w, 11).empty());  // nothing names a call where the reading stops
  EXPECT_EQ(handled.size(), handled_before);
}

TEST_F(ShellTest, WithoutAnAccessCheckOnlyThePagesOriginGetsThrough) {
  build();
  auto w = open("overlay");
  send(w, 1, "plugin:app|version", Json::object(), "http://example.com/");
  send(w, 2, "plugin:app|version");
  EXPECT_EQ(reply(w, 1)["error"], "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(reply(w, 2)["value"], "1.2.11");
}

TEST_F(ShellTest, RepliesSurviveAnyPayload) {
  builder.invoke_handler([](CommandCall& call) {
    call.reply.ok({{"text", "</script>\u2028\"quote\" \xff bad utf-8"}, {"n", 1.5}});
    return true;
  });
  build();
  auto w = open("overlay");
  send(w, 1, "echo");
  const auto& script = host().window(w)->scripts.at(0);
  EXPECT_TRUE(std::ranges::all_of(script, [](unsigned char c) { return c < 0x80; }));
  Json r = reply(w, 1);
  EXPECT_EQ(r["value"]["n"], 1.5);
  EXPECT_THAT(r["value"]["text"].get<std::string>(), ::testing::StartsWith("</script>\u2028\"quote\" "));
}

// A drawing's message is large: the UI thread neither reads it nor writes the answer that carries
// it back. Both are done by workers, and what comes after waits for it, so the calls are still run
// and answered in the order they came.
TEST_F(ShellTest, LargeMessagesAreReadAndWrittenOffTheUiThreadInOrder) {
  std::vector<std::string> ran;
  builder.invoke_handler([&](CommandCall& call) {
    ran.push_back(call.name);
    call.reply.ok(call.name == "echo" ? call.args["text"] : Json(call.name));
    return true;
  });
  build();
  auto w = open("overlay");
  const std::string drawing(kOffUiMessageBytes, 'd');
  send(w, 1, "echo", {{"text", drawing}});
  send(w, 2, "small");
  EXPECT_TRUE(ran.empty());  // the first is being read on a worker, the second waits for it
  EXPECT_EQ(tasks->run_all(), 1u);
  EXPECT_TRUE(ran.empty());  // read: its call goes back to the UI thread
  host().run_pending();
  EXPECT_THAT(ran, ::testing::ElementsAre("echo", "small"));

  // The echo's answer is written on a worker; the small one's goes after it.
  EXPECT_TRUE(delivered(w).empty());
  EXPECT_EQ(tasks->run_all(), 1u);
  host().run_pending();
  const auto answers = delivered(w);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["id"], 1);
  EXPECT_EQ(answers[0]["value"], drawing);
  EXPECT_EQ(answers[1]["id"], 2);

  // Small messages in the meantime go at once.
  send(w, 3, "small");
  EXPECT_EQ(reply(w, 3)["value"], "small");
}

}  // namespace
}  // namespace scorvel::shell::testing
