// What the test variant of the program (scorvel-test) adds to it.
//
// - SCORVEL_TEST_HANG_LOOP=1: the event loop hangs once the set-up is done, so that the quit
//   watchdog can be seen at work.
// - SCORVEL_TEST_QUIT_LIMIT_MS: a console or tray quit gets that long before the watchdog forces
//   the exit: a loaded machine may take longer than the product's limit to quit in order, and a test
//   that checks the order must not turn that into a failure.
// - SCORVEL_TEST_CHANNEL=<folder>: the test calls commands and sends events as a page would. It
//   writes "1.call", "2.call", ... into the folder, each holding {"command": name, "args": {...},
//   "window": label (default "overlay")} or {"emit": event, "payload": ...}; the program answers
//   each in "<n>.reply" with {"ok": bool, "value": reply or error text}, written whole.
//   {"block_ui_ms": N} answers at once and then keeps the UI thread busy for N ms.
// - SCORVEL_TEST_UPDATE_ENDPOINT, _CA and _PUBKEY point the updater at a loopback server; with
//   SCORVEL_TEST_UPDATE_NOW=1 the program checks, installs and restarts once it is ready, as the
//   about tab's "Install and restart" would.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/run.h"
#include "shell/app.h"

namespace {

void call(scorvel::shell::App& app, std::string name, std::function<void(bool, const scorvel::shell::Json&)> then) {
  scorvel::shell::CommandCall call{.name = std::move(name),
                                   .args = scorvel::shell::Json::object(),
                                   .window_label = "overlay",
                                   .reply = scorvel::shell::Reply::to(std::move(then)),
                                   .app = &app};
  app.post_to_ui([&app, call = std::move(call)]() mutable { app.dispatch(std::move(call), true); });
}

void adjust_updates(scorvel::lib::RunOptions& options) {
  const char* endpoint = std::getenv("SCORVEL_TEST_UPDATE_ENDPOINT");
  if (!endpoint) return;
  options.adjust_updater = [endpoint = std::string(endpoint)](scorvel::lib::UpdaterSettings& settings) {
    settings.endpoint = endpoint;
    if (const char* ca = std::getenv("SCORVEL_TEST_UPDATE_CA")) settings.limits.ca_file = ca;
    if (const char* key = std::getenv("SCORVEL_TEST_UPDATE_PUBKEY")) settings.pubkey = key;
  };
  const char* now = std::getenv("SCORVEL_TEST_UPDATE_NOW");
  if (!now || std::strcmp(now, "1") != 0) return;
  // Once: the restarted image inherits the environment.
  setenv("SCORVEL_TEST_UPDATE_NOW", "done", 1);
  options.observe_run_event = [](scorvel::shell::App& app, const scorvel::shell::RunEvent& event) {
    if (event.kind != scorvel::shell::RunEventKind::Ready) return;
    call(app, "plugin:updater|check", [&app](bool ok, const scorvel::shell::Json& found) {
      if (!ok || found.is_null()) return;
      call(app, "plugin:updater|download_and_install", [&app](bool installed, const scorvel::shell::Json&) {
        if (installed) call(app, "plugin:process|restart", [](bool, const scorvel::shell::Json&) {});
      });
    });
  };
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_whole(const fs::path& path, const std::string& text) {
  const fs::path part = fs::path(path).concat(".part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::error_code ec;
  fs::rename(part, path, ec);
}

// Looks for the next calls every 20 ms on the scheduler's thread, reads them there (a call may
// carry a drawing of many megabytes, which the UI thread must not spend its time on) and runs
// them on the UI thread in order.
class Channel : public std::enable_shared_from_this<Channel> {
 public:
  Channel(fs::path folder, scorvel::platform::Scheduler* scheduler) : folder_(std::move(folder)), scheduler_(scheduler) {}

  void start(scorvel::shell::App& app) {
    std::lock_guard lock(mutex_);
    app_ = &app;
    arm();
  }
  void stop() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
    scheduler_->cancel(timer_);
  }

 private:
  struct Call {
    scorvel::shell::Json call;  // discarded when unreadable
    fs::path reply_file;
  };

  void arm() {
    timer_ = scheduler_->schedule_after(20ms, [self = shared_from_this()] { self->tick(); });
  }
  void tick() {
    std::lock_guard lock(mutex_);
    if (!app_) return;
    auto calls = std::make_shared<std::vector<Call>>(read_calls());
    if (!calls->empty()) app_->post_to_ui([self = shared_from_this(), calls] { self->run(*calls); });
    arm();
  }

  // The scheduler's thread: every call that is there, in order.
  std::vector<Call> read_calls() {
    std::vector<Call> calls;
    for (;;) {
      const fs::path call_file = folder_ / (std::to_string(next_) + ".call");
      std::error_code ec;
      if (!fs::exists(call_file, ec)) return calls;
      std::ifstream in(call_file, std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      calls.push_back({scorvel::shell::Json::parse(text, nullptr, false), folder_ / (std::to_string(next_) + ".reply")});
      ++next_;
    }
  }

  // UI thread.
  void run(std::vector<Call>& calls) {
    scorvel::shell::App* app = nullptr;
    {
      std::lock_guard lock(mutex_);
      app = app_;
    }
    if (!app) return;
    for (auto& [call, reply_file] : calls) {
      if (call.is_discarded() || !call.is_object()) {
        write_whole(reply_file, nlohmann::json{{"ok", false}, {"value", "unreadable call"}}.dump());
        continue;
      }
      if (call.contains("block_ui_ms")) {
        // A busy UI thread (a long page or picture operation): answered first, then blocked.
        write_whole(reply_file, nlohmann::json{{"ok", true}, {"value", nullptr}}.dump());
        std::this_thread::sleep_for(std::chrono::milliseconds(call.value("block_ui_ms", 0)));
        continue;
      }
      if (call.contains("emit")) {
        app->emit(call.value("emit", ""), std::move(call["payload"]));
        write_whole(reply_file, nlohmann::json{{"ok", true}, {"value", nullptr}}.dump());
        continue;
      }
      scorvel::shell::CommandCall command{
          .name = call.value("command", ""),
          .args = call.contains("args") ? std::move(call["args"]) : scorvel::shell::Json::object(),
          .window_label = call.value("window", "overlay"),
          .reply = scorvel::shell::Reply::to([reply_file](bool ok, const scorvel::shell::Json& value) {
            write_whole(reply_file, nlohmann::json{{"ok", ok}, {"value", value}}.dump());
          }),
          .app = app};
      app->dispatch(std::move(command), true);
    }
  }

  const fs::path folder_;
  scorvel::platform::Scheduler* const scheduler_;
  std::mutex mutex_;
  scorvel::shell::App* app_ = nullptr;
  scorvel::platform::TimerId timer_ = 0;
  int next_ = 1;  // the scheduler's thread only
};

}  // namespace

void adjust_test_variant(scorvel::lib::RunOptions& options) {
  if (const char* limit = std::getenv("SCORVEL_TEST_QUIT_LIMIT_MS"); limit && std::atoi(limit) > 0) {
    options.timings.console_quit_limit = std::chrono::milliseconds(std::atoi(limit));
    options.timings.tray_quit_limit = options.timings.console_quit_limit;
  }
  adjust_updates(options);
  const char* hang = std::getenv("SCORVEL_TEST_HANG_LOOP");
  if (hang && std::strcmp(hang, "1") == 0) {
    options.observe_run_event = [](scorvel::shell::App& app, const scorvel::shell::RunEvent& event) {
      if (event.kind != scorvel::shell::RunEventKind::Ready) return;
      app.post_to_ui([] {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      });
    };
    return;
  }
  const char* folder = std::getenv("SCORVEL_TEST_CHANNEL");
  if (!folder || !*folder || !options.platform.scheduler) return;
  auto channel = std::make_shared<Channel>(folder, options.platform.scheduler);
  options.observe_run_event = [channel, earlier = std::move(options.observe_run_event)](
                                  scorvel::shell::App& app, const scorvel::shell::RunEvent& event) {
    if (earlier) earlier(app, event);
    if (event.kind == scorvel::shell::RunEventKind::Ready) channel->start(app);
    if (event.kind == scorvel::shell::RunEventKind::Exit) channel->stop();
  };
}
