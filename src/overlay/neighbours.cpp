#include "overlay/neighbours.h"

#include <memory>
#include <mutex>

#include "lib/state_records.h"

namespace scorvel::overlay {

const lib::LifecycleServices* services(shell::App& app) {
  auto* lifecycle = app.try_state<lib::Lifecycle>();
  return lifecycle ? &lifecycle->services : nullptr;
}

bool capture_active(shell::App& app) {
  auto* capture = app.try_state<capture::CaptureState>();
  return capture && capture->active->load();
}

void start_escape_sync(shell::App& app) {
  const auto* s = services(app);
  if (!s || !s->sync_preserved_layer_escape) return;
  // The application joins its task runtime before it goes away, so the task may hold it.
  app.tasks().spawn([&app, sync = s->sync_preserved_layer_escape] { sync(app); });
}

void run_on_ui_after(shell::App& app, std::chrono::milliseconds delay, std::function<void(shell::App&)> task) {
  auto* lifecycle = app.try_state<lib::Lifecycle>();
  platform::Scheduler* scheduler = app.platform().scheduler;
  if (!lifecycle || !scheduler) return;
  // The timer thread outlives the application: it reaches it only through the anchor, which is
  // emptied before the application goes away.
  std::weak_ptr<lib::Lifecycle::Anchor> anchor = lifecycle->anchor;
  scheduler->schedule_after(delay, [anchor, task = std::move(task)] {
    auto held = anchor.lock();
    if (!held) return;
    std::lock_guard lock(held->mutex);
    if (!held->app) return;
    shell::App& owner = *held->app;
    owner.post_to_ui([&owner, task] { task(owner); });
  });
}

std::chrono::steady_clock::time_point now(shell::App& app) {
  if (platform::Clock* clock = app.platform().clock) return clock->now();
  return std::chrono::steady_clock::now();
}

}  // namespace scorvel::overlay
