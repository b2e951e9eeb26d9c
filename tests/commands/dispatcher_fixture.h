#pragma once
// The dispatcher behind a real shell on the fake platform: the test thread is the UI thread,
// pages are played through the fake host's IPC, tasks wait in a manual runtime unless a test
// gives the application a thread pool. The configuration lives in a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_state.h"
#include "commands/dispatcher.h"
#include "diagnostics/journal.h"
#include "platform/fake/fake_platform.h"
#include "platform/file.h"
#include "shell/app.h"
#include "support/manual_task_runtime.h"
#include "shell/page_channel.h"
#include "support/fake_app_world.h"
#include "support/fake_modules_above.h"
#include "support/process_cells.h"
#include "support/toolbar_changes.h"

namespace scorvel::commands::test {

namespace fs = std::filesystem;
using shell::Json;

using ::scorvel::testing::TempDir;

using FakeServices = ::scorvel::testing::FakeSettingsAndTray;

// How the services reach the dispatcher: managed by the application, or given to the handler.
enum class Wiring { Managed, Given };

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    reset_globals();
    ::scorvel::testing::install_program(fake.system, dir.path());
    fake.autostart.enabled = true;
    platform = fake.view();
  }
  ~DispatcherTest() override {
    app.reset();
    reset_globals();
  }

  // Every command test holds the UI thread off the disk: no command read, wrote or removed a file
  // there (the tasks the test runs on its own thread play workers).
  void TearDown() override {
    EXPECT_EQ(platform::disk_waits_on_ui_thread(), disk_waits_before_)
        << "the UI thread waited for the disk, last: " << platform::last_disk_wait_on_ui_thread();
  }

  static void reset_globals() {
    ::scorvel::testing::reset_config_cells();
    ::scorvel::testing::reset_journal();
  }

  // Builds the application with the dispatcher as its command handler and opens the overlay.
  shell::App& build(FakeServices::Calls services = {}, std::shared_ptr<shell::TaskRuntime> runtime = nullptr,
                    Wiring wiring = Wiring::Managed) {
    shell::Builder builder(platform);
    builder.info({.name = "Scorvel", .version = "1.2.11", .identifier = "com.vumo.scorvel"})
        .task_runtime(runtime ? runtime : tasks);
    builder.manage_new<state::AppState>();
    builder.manage_new<capture::CaptureState>();
    builder.manage(std::shared_ptr<overlay::ModulesAbove>(std::make_shared<::scorvel::testing::FakeModulesAbove>()));
    auto fake_services = std::make_shared<FakeServices>(std::move(services));
    if (wiring == Wiring::Given) {
      builder.invoke_handler(command_handler(fake_services));
    } else {
      builder.invoke_handler(dispatch_command);
      builder.manage(std::shared_ptr<SettingsAndTray>(fake_services));
    }
    auto built = builder.build();
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error());
    app = std::move(*built);
    platform::set_disk_probe([host = &fake.host] { return host->on_ui_thread() && !shell::ManualTaskRuntime::running_task(); });
    state = &app->state<state::AppState>();
    overlay = open("overlay");
    return *app;
  }

  platform::WindowId open(const std::string& label) {
    auto made = app->create_window({.label = label});
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    return fake.host.window_by_label(label)->id;
  }

  // Sends a page's call from the overlay; returns its id.
  int send(const std::string& command, Json args = Json::object()) {
    const int id = next_id++;
    fake.host.drive_ipc(overlay, Json{{"id", id}, {"cmd", command}, {"args", std::move(args)}}.dump());
    return id;
  }
  int send_raw(const std::string& text) {
    fake.host.drive_ipc(overlay, text);
    return 0;
  }

  // The answer to call `id` ({ok, value} or {ok, error}); null while there is none. Fails the
  // test when the call was answered more than once.
  Json reply(int id) {
    Json found;
    int count = 0;
    for (const auto& script : fake.host.window(overlay)->scripts) {
      auto message = shell::delivered_message(script);
      if (message && (*message)["kind"] == "reply" && (*message)["id"] == id) {
        found = *message;
        ++count;
      }
    }
    EXPECT_LE(count, 1) << "answers to call " << id;
    return found;
  }

  // Sends a call and runs every task it started; its answer.
  Json call(const std::string& command, Json args = Json::object()) {
    const int id = send(command, std::move(args));
    tasks->run_all();
    return reply(id);
  }

  TempDir dir{"scorvel-commands"};
  platform::fake::FakePlatform fake;
  platform::Platform platform;
  std::shared_ptr<shell::ManualTaskRuntime> tasks = std::make_shared<shell::ManualTaskRuntime>();
  std::unique_ptr<shell::App> app;
  state::AppState* state = nullptr;
  platform::WindowId overlay = 0;
  int next_id = 1;

 private:
  std::uint64_t disk_waits_before_ = platform::disk_waits_on_ui_thread();
};

// The answer's value, or its error text as the page sees it.
inline Json value_of(const Json& reply) { return reply.is_null() ? Json() : reply.value("value", Json()); }
inline std::string error_of(const Json& reply) {
  return reply.is_object() && reply.contains("error") && reply["error"].is_string() ? reply["error"].get<std::string>()
                                                                                     : std::string("<no error>");
}

}  // namespace scorvel::commands::test
