/*
 * Builds an application on a fake platform and reads back what its pages were sent. A test adjusts
 * builder, calls build, opens windows, sends commands as a page would, and then looks at the
 * replies and events. These are filtered from all the scripts a window has received, so they cover
 * its whole history and not just what came since the last look.
 */
#pragma once
// A shell on the fake platform: the test thread is the UI thread, tasks wait in a manual runtime.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "shell/app.h"
#include "support/manual_task_runtime.h"
#include "shell/page_channel.h"

namespace scorvel::shell::testing {

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    builder.info({.name = "Scorvel", .version = "1.2.11", .identifier = "com.vumo.scorvel"}).task_runtime(tasks);
  }

  App& build(std::vector<WindowDefinition> windows = {}) {
    auto built = builder.build(std::move(windows));
    EXPECT_TRUE(built.has_value()) << built.error();
    app = std::move(*built);
    return *app;
  }

  platform::WindowId open(const std::string& label, WindowDefinition definition = {}) {
    // The label argument wins over one set in the definition.
    definition.label = label;
    auto made = app->create_window(definition);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    return host().window_by_label(label)->id;
  }

  platform::fake::FakeHost& host() { return fake.host; }

  // The id chosen here is how replies and reply find the answer. Give each call in a window its
  // own, because reply expects exactly one match.
  void send(platform::WindowId window, int id, const std::string& command, Json args = Json::object(),
            std::optional<std::string> page_uri = std::nullopt) {
    host().drive_ipc(window, Json{{"id", id}, {"cmd", command}, {"args", std::move(args)}}.dump(),
                     std::move(page_uri));
  }

  // Every message delivered to the window's page so far, in order.
  std::vector<Json> delivered(platform::WindowId window) {
    std::vector<Json> out;
    auto* w = host().window(window);
    if (!w) return out;
    for (const auto& script : w->scripts) {
      auto message = delivered_message(script);
      EXPECT_TRUE(message.has_value()) << "not a delivery: " << script;
      if (message) out.push_back(*message);
    }
    return out;
  }

  std::vector<Json> replies(platform::WindowId window, int id) {
    std::vector<Json> out;
    for (auto& m : delivered(window))
      if (m["kind"] == "reply" && m["id"] == id) out.push_back(m);
    return out;
  }

  // The one reply to call `id`: {ok, value} or {ok, error}.
  Json reply(platform::WindowId window, int id) {
    auto all = replies(window, id);
    EXPECT_EQ(all.size(), 1u) << "replies to call " << id;
    return all.empty() ? Json() : all.front();
  }

  std::vector<Json> events(platform::WindowId window, const std::string& name) {
    std::vector<Json> out;
    for (auto& m : delivered(window))
      if (m["kind"] == "event" && m["event"] == name) out.push_back(m["payload"]);
    return out;
  }

  // The order of these members matters. The builder takes a view of fake, so fake comes first; app
  // comes last and is therefore destroyed first, while the platform and the task runtime it was
  // built on still exist.
  platform::fake::FakePlatform fake;
  std::shared_ptr<ManualTaskRuntime> tasks = std::make_shared<ManualTaskRuntime>();
  Builder builder{fake.view()};
  std::unique_ptr<App> app;
};

}  // namespace scorvel::shell::testing
