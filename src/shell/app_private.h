#pragma once
// What the shell's own sources share and nothing outside the shell sees: the log target, the
// boundary guard, a call's reply state and the delegate through which the host reaches the
// application.

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "util/log.h"

namespace scorvel::shell {

// The shell's own log target: outside "scorvel_lib", so the program's default filter hides it.
inline constexpr std::string_view kLog = "scorvel_shell";

// Runs a handler of the program at the boundary to the host: a throw is logged, not propagated
// into the native loop.
template <typename F>
void guarded(std::string_view what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log::warn(kLog, "{} failed: {}", what, e.what());
  } catch (...) {
    log::warn(kLog, "{} failed", what);
  }
}


namespace detail {

class ReplyChannel {
 public:
  explicit ReplyChannel(App* app) : app_(app) {}
  // The application is held by a lease while the reply is written (a large one takes a while off
  // the UI thread), not by the lock, which the UI thread's own replies take too.
  void send(const std::string& label, std::uint64_t generation, Json message) {
    Lease lease;
    {
      std::lock_guard lock(mutex_);
      if (!app_) return;
      lease = app_->handle().lease();
    }
    if (lease) lease->deliver(label, generation, std::move(message));
  }
  void detach() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
  }

 private:
  std::mutex mutex_;
  App* app_;
};

struct ReplyState {
  std::atomic<bool> answered{false};
  std::string command;
  Reply::Sink sink;
  std::weak_ptr<ReplyChannel> channel;
  std::string label;
  std::uint64_t generation = 0;
  Json id;

  void send(bool ok, Json value) {
    if (sink) {
      sink(ok, value);
      return;
    }
    auto target = channel.lock();
    if (!target) return;
    Json message = {{"kind", "reply"}, {"id", id}, {"ok", ok}};
    message[ok ? "value" : "error"] = std::move(value);
    target->send(label, generation, std::move(message));
  }

  ~ReplyState() {
    if (!answered.exchange(true)) {
      guarded("Answering a dropped call",
              [&] { send(false, fmt::format("Command {} ended without a reply", command)); });
    }
  }
};

struct HostBridge final : platform::HostDelegate {
  explicit HostBridge(App& owner) : app(owner) {}

  void on_ipc_message(platform::WindowId window, std::string_view page_uri, std::string text) override;
  void on_page_committed(platform::WindowId window) override;
  void on_close_requested(platform::WindowId window) override;
  void on_destroyed(platform::WindowId window) override;
  void on_focus_changed(platform::WindowId window, bool focused) override;
  void on_moved(platform::WindowId window, platform::PhysicalPoint position) override;
  void on_drag_ended(platform::WindowId window, platform::PhysicalPoint position) override;
  void on_resized(platform::WindowId window, platform::PhysicalSize size) override;
  void on_scale_changed(platform::WindowId window, double scale, platform::PhysicalSize size) override;
  void on_external_navigation(platform::WindowId window, std::string uri) override;

  App& app;
};

}  // namespace detail

}  // namespace scorvel::shell
