#include "overlay/neighbours.h"

namespace scorvel::overlay {

const Neighbours& neighbours(shell::App& app) {
  static const Neighbours none;
  const Neighbours* managed = app.try_state<Neighbours>();
  return managed ? *managed : none;
}

bool capture_active(shell::App& app) {
  const auto& n = neighbours(app);
  return n.active_capture && n.active_capture(app).has_value();
}

void start_escape_sync(shell::App& app) {
  const auto& sync = neighbours(app).sync_preserved_layer_escape;
  if (!sync) return;
  // The application joins its task runtime before it goes away, so the task may hold it.
  app.tasks().spawn([&app, sync] { sync(app); });
}

void run_on_ui_after(shell::App& app, std::chrono::milliseconds delay, std::function<void(shell::App&)> task) {
  platform::Scheduler* scheduler = app.platform().scheduler;
  if (!scheduler) return;
  // The timer thread may outlive the application: it reaches it only through the link.
  scheduler->schedule_after(delay, [link = app.link(), task = std::move(task)] {
    shell::with_app(link, [&](shell::App& owner) { owner.post_to_ui([&owner, task] { task(owner); }); });
  });
}

std::chrono::steady_clock::time_point now(shell::App& app) {
  if (platform::Clock* clock = app.platform().clock) return clock->now();
  return std::chrono::steady_clock::now();
}

}  // namespace scorvel::overlay
