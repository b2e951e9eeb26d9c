#pragma once

#include <atomic>
#include <future>
#include <thread>
// The capture on the overlay world: the real end of a capture wired in, the real pin record, a
// fake settings window a test may wire, short timings, and the capture's threads queued so the
// test runs them on its own thread (the UI thread) or on one of its own.

#include <deque>
#include <functional>
#include <optional>

#include "capture/capture.h"
#include "capture/capture_commands.h"
#include "capture/capture_context.h"
#include "clipboard/clipboard_writer.h"
#include "pin/pin_manager.h"
#include "shell/page_channel.h"
#include "support/overlay_world.h"

namespace scorvel::testing {

class CaptureWorld : public OverlayWorld {
 public:
  shell::App& build() {
    OverlayWorld::build();
    wiring().end_capture = capture::end_capture;
    wiring().leave_capture_standby = capture::leave_standby;
    auto context = std::make_unique<capture::CaptureContext>();
    auto& t = context->timings;
    t.ink_wait = std::chrono::milliseconds(30);
    t.ink_second_wait = std::chrono::milliseconds(10);
    app->manage(std::move(context));
    auto capture_settings_window = std::make_shared<FakeCaptureSettingsWindow>();
    fake_capture_settings_window = capture_settings_window.get();
    app->manage(std::shared_ptr<capture::SettingsWindowPort>(std::move(capture_settings_window)));
    app->set_job_starter([this](std::string name, std::function<void()> body) -> std::expected<void, std::string> {
      // The clipboard's file worker runs with the other pool jobs.
      if (name == clipboard::kFileWorkerName) {
        app->tasks().spawn_blocking(std::move(body));
        return {};
      }
      if (refuse_threads) return std::unexpected(std::string("Resource temporarily unavailable"));
      threads.push_back({std::move(name), std::move(body)});
      return {};
    });
    fake.system.environment["XDG_RUNTIME_DIR"] = dir.path().string();
    fake.screen_grab.host = &fake.host;
    return *app;
  }

  capture::CaptureState& capture() { return app->state<capture::CaptureState>(); }
  capture::CaptureContext& context() { return app->state<capture::CaptureContext>(); }
  FakeCaptureSettingsWindow::Calls& capture_wiring() { return fake_capture_settings_window->calls; }

  // Runs the queued threads named so, in order, on the test thread.
  int run_threads(std::string_view name) {
    int ran = 0;
    for (std::size_t i = 0; i < threads.size();) {
      if (threads[i].first != name) {
        ++i;
        continue;
      }
      auto body = std::move(threads[i].second);
      threads.erase(threads.begin() + static_cast<std::ptrdiff_t>(i));
      body();
      ++ran;
    }
    return ran;
  }

  std::vector<std::string> overlay_scripts_with(std::string_view part) {
    std::vector<std::string> found;
    for (const auto& s : window("overlay").scripts)
      if (s.find(part) != std::string::npos) found.push_back(s);
    return found;
  }

  // The DOM events dispatched on the overlay page, as "name detail".
  std::vector<std::string> overlay_dom_events() {
    std::vector<std::string> out;
    for (const auto& event : window("overlay").dom_events) out.push_back(event.name + " " + event.detail);
    return out;
  }
  // The overlay page's events and DOM events, in arrival order: "event name payload" or
  // "dom name".
  std::vector<std::string> page_log(std::string_view only = {}) {
    std::vector<std::string> out;
    const auto& page = window("overlay");
    auto keep = [&](std::string entry) {
      if (only.empty() || entry.find(only) != std::string::npos) out.push_back(std::move(entry));
    };
    auto dom = page.dom_events.begin();
    for (std::size_t i = 0; i <= page.scripts.size(); ++i) {
      for (; dom != page.dom_events.end() && dom->after_scripts == i; ++dom) keep("dom " + dom->name);
      if (i == page.scripts.size()) break;
      if (auto message = shell::delivered_message(page.scripts[i]); message && (*message)["kind"] == "event")
        keep("event " + (*message)["event"].get<std::string>() + " " + (*message)["payload"].dump());
    }
    return out;
  }
  // The page answers "capture-prepare" of `generation` with one red pixel at (3, 2).
  bool page_submits_one_red_pixel(std::uint64_t generation) {
    capture::InkSubmission ink;
    ink.rgba_base64 = "/wAA/w==";
    ink.width = 1;
    ink.height = 1;
    ink.offset_x = 3;
    ink.offset_y = 2;
    ink.generation = generation;
    return submit_ink(ink).has_value();
  }
  // A command that answers through `done` when its pool jobs have run: its answer, once this
  // thread, as the UI thread, has run the pool's jobs and the UI's requests.
  template <class T>
  std::expected<T, std::string> until_answered(const std::function<void(capture::Answer<T>)>& start) {
    std::optional<std::expected<T, std::string>> heard;
    start([&heard](std::expected<T, std::string> outcome) { heard = std::move(outcome); });
    for (int turn = 0; !heard && turn < 100; ++turn) {
      fake.host.run_pending();
      tasks->run_all();
    }
    if (!heard) return std::unexpected(std::string("the command never answered"));
    return std::move(*heard);
  }
  std::expected<void, std::string> submit_ink(const capture::InkSubmission& ink) {
    return until_answered<void>([&](auto done) { capture::submit_capture_ink(*app, ink, std::move(done)); });
  }
  std::expected<std::string, std::string> preview_data_url(const std::string& path) {
    return until_answered<std::string>(
        [&](auto done) { capture::capture_preview_data_url(*app, path, std::move(done)); });
  }
  template <class F>
  auto off_ui(F work) -> std::invoke_result_t<F> {
    std::atomic<bool> done{false};
    auto result = std::async(std::launch::async, [&] {
      auto answer = work();
      done = true;
      return answer;
    });
    while (!done) {
      fake.host.run_pending();
      tasks->run_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result.get();
  }
  std::deque<std::pair<std::string, std::function<void()>>> threads;
  bool refuse_threads = false;
  FakeCaptureSettingsWindow* fake_capture_settings_window = nullptr;
};

}  // namespace scorvel::testing
