#include "follow/follow.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "overlay/modes.h"
#include "overlay/modules_above.h"
#include "overlay/placement.h"
#include "util/log.h"

namespace scorvel::follow {

namespace {

using platform::NativeWindow;
using platform::PhysicalPoint;
using platform::PhysicalRect;

using ClickResult = std::expected<std::optional<PhysicalPoint>, std::string>;

void send(shell::App& app, std::string_view event, shell::Json payload) { app.emit(event, std::move(payload)); }

void send_error(shell::App& app, std::string_view text) {
  send(app, kErrorEvent, shell::Json{{"msg", std::string(text)}});
}

// Ends the pick `session` when it is still the one running; true when it was.
bool end_pick(FollowContext& context, std::uint64_t session) {
  auto state = lock_or_recover(context.state);
  if (state->phase != FollowPhase::Picking || state->session != session) return false;
  state->phase = FollowPhase::Idle;
  return true;
}

bool is_own_window(shell::App& app, NativeWindow window, std::uint32_t pid) {
  if (const platform::System* system = app.platform().system; system && pid != 0 && pid == system->process_id())
    return true;
  const auto labels = app.window_labels();
  std::vector<std::string_view> views(labels.begin(), labels.end());
  const auto own = overlay::collect_window_handles(app, views);
  return std::ranges::find(own, window) != own.end();
}

void watch_round(shell::App& app, std::uint64_t session);

void schedule_watch(shell::App& app, std::uint64_t session) {
  app.run_on_ui_after(follow_context(app).timings.watch_interval,
                           [session](shell::App& owner) { watch_round(owner, session); });
}

void watch_round(shell::App& app, std::uint64_t session) {
  auto& context = follow_context(app);
  NativeWindow target = 0;
  PhysicalRect known;
  {
    auto state = lock_or_recover(context.state);
    // Stopped, lost, or a newer session: this watcher ends without a word.
    if (state->phase != FollowPhase::Following || state->session != session) return;
    target = state->target;
    known = state->rect;
  }
  platform::Desktop* desktop = app.platform().desktop;
  if (!desktop) return;
  const auto info = desktop->window_info(target);
  if (!info || info->hidden || !info->visible) {
    log::info(log::target::follow, "follow target lost (destroyed/minimized/hidden)");
    send(app, kLostEvent, nullptr);
    {
      auto state = lock_or_recover(context.state);
      if (state->session != session) return;
      state->phase = FollowPhase::Idle;
      state->target = 0;
    }
    // Keeping the lost window's rectangle would leave drawing outside it doing nothing.
    overlay::return_overlay_to_monitor(app);
    return;
  }
  if (info->rect != known) {
    apply_follow_rect(app, info->rect);
    // What was drawn on the window while following goes with it; the rest keeps its place.
    overlay::overlay_moved(app, {info->rect.x, info->rect.y}, overlay::InkOnMove::FollowedWindowMoved);
    auto state = lock_or_recover(context.state);
    if (state->session == session) state->rect = info->rect;
  }
  schedule_watch(app, session);
}

// The picked point, on the UI thread: the window there becomes the followed one.
void finish_pick(shell::App& app, std::uint64_t session, const ClickResult& result) {
  auto& context = follow_context(app);
  // The window under the click, looked for while the overlay still lets clicks through.
  platform::Desktop* desktop = app.platform().desktop;
  const auto window = result && *result && desktop ? desktop->top_level_at(**result) : std::nullopt;
  if (lock_or_recover(context.state)->session == session) {
    // The overlay let clicks through for the pick; it takes them again now, not once the page has
    // heard how the pick went: a stroke begun right after the pick's click would reach the window.
    overlay::set_overlay_ignore_cursor_events(app, false);
    // A click may have given the window under it the keyboard; however the pick ended, focus loss
    // counts again.
    overlay::keyboard_back_after_pick(app, result && *result);
  }
  if (!result) {
    log::warn(log::target::follow, "follow pickup failed: {} ({})", kWatchFailedText, result.error());
    if (end_pick(context, session)) send_error(app, kWatchFailedText);
    return;
  }
  if (!*result) {
    if (end_pick(context, session)) send(app, kCancelledEvent, nullptr);
    return;
  }
  const auto fail = [&](std::string_view text) {
    if (end_pick(context, session)) send_error(app, text);
  };
  if (!window) return fail(kNoWindowText);
  const auto info = desktop->window_info(*window);
  if (is_own_window(app, *window, info ? info->pid : 0)) return fail(kOwnWindowText);
  if (!info) return fail(kNoRectText);

  std::uint64_t following = 0;
  {
    auto state = lock_or_recover(context.state);
    // Cancelled or stopped while the click was on its way: nothing is locked.
    if (state->phase != FollowPhase::Picking || state->session != session) return;
    following = ++state->session;
    state->phase = FollowPhase::Following;
    state->target = *window;
    state->rect = info->rect;
  }
  const auto& r = info->rect;
  log::info(log::target::follow, "follow locked hwnd={} rect=({}, {}, {}, {})", *window, r.x, r.y, r.width,
            r.height);
  send(app, kLockedEvent, to_json(get_follow_status(app)));
  apply_follow_rect(app, r);
  // What was drawn before stays where it was on the screen.
  overlay::overlay_moved(app, {r.x, r.y}, overlay::InkOnMove::KeepsPlace);
  schedule_watch(app, following);
}

}  // namespace

shell::Json to_json(const FollowStatus& s) {
  return shell::Json{{"active", s.active}, {"picking", s.picking}, {"hwnd", s.hwnd}, {"x", s.x},
                     {"y", s.y},           {"w", s.w},             {"h", s.h}};
}

FollowContext& follow_context(shell::App& app) {
  if (auto* context = app.try_state<FollowContext>()) return *context;
  app.manage(std::make_unique<FollowContext>());
  return app.state<FollowContext>();
}

std::expected<void, std::string> begin_follow_pickup(shell::App& app) {
  auto& context = follow_context(app);
  std::uint64_t session = 0;
  {
    auto state = lock_or_recover(context.state);
    if (state->phase != FollowPhase::Idle) return std::unexpected(std::string(kBusyText));
    state->phase = FollowPhase::Picking;
    session = ++state->session;
  }
  platform::ClickWatch* watch = app.platform().click_watch;
  if (!watch) {
    finish_pick(app, session, std::unexpected(std::string("no click watch on this platform")));
    return {};
  }
  const auto deadline = context.timings.pick_deadline;
  overlay::hold_keyboard_through_pick(app, deadline);
  std::expected<void, std::string> started;
  {
    std::lock_guard lock(context.picker_mutex);
    // The previous pick's job has been told to stop (or has ended); this one waits for its end.
    context.picker.request_stop();
    context.picker = std::stop_source();
    auto done = std::make_shared<std::promise<void>>();
    auto previous = std::exchange(context.picker_done, done->get_future().share());
    started = app.start_named_job(
        std::string(kPickerJobName), [handle = app.handle(), watch, deadline, session, stop = context.picker.get_token(),
                                      quitting = app.going(), previous, done] {
          if (previous.valid()) previous.wait();
          // A quit stops the wait as a newer pick or a stop does.
          std::stop_source wait;
          std::stop_callback on_stop(stop, [&wait] { wait.request_stop(); });
          std::stop_callback on_quit(quitting, [&wait] { wait.request_stop(); });
          // The line tells that a click from now on is picked.
          ClickResult result = watch->wait_for_click(deadline, wait.get_token(),
                                                     [] { log::info(log::target::follow, "follow pickup armed"); });
          done->set_value();
          if (auto lease = handle.lease()) {
            shell::App& owner = *lease;
            owner.post_to_ui([&owner, session, result = std::move(result)] { finish_pick(owner, session, result); });
          }
        });
  }
  if (!started) finish_pick(app, session, std::unexpected(started.error()));
  return {};
}

void cancel_pickup(shell::App& app) {
  auto& context = follow_context(app);
  bool cancelled = false;
  {
    auto state = lock_or_recover(context.state);
    if (state->phase == FollowPhase::Picking) {
      state->phase = FollowPhase::Idle;
      cancelled = true;
    }
  }
  {
    std::lock_guard lock(context.picker_mutex);
    context.picker.request_stop();
  }
  if (cancelled) send(app, kCancelledEvent, nullptr);
}

void stop_follow(shell::App& app) {
  auto& context = follow_context(app);
  bool was_following = false;
  {
    auto state = lock_or_recover(context.state);
    was_following = state->phase == FollowPhase::Following;
    state->phase = FollowPhase::Idle;
    state->target = 0;
    ++state->session;  // the running watcher, or a pick still waiting, ends
  }
  {
    std::lock_guard lock(context.picker_mutex);
    context.picker.request_stop();
  }
  if (was_following) overlay::return_overlay_to_monitor(app);
  send(app, kStoppedEvent, nullptr);
  log::info(log::target::follow, "follow stopped");
}

FollowStatus get_follow_status(shell::App& app) {
  FollowState copy = *lock_or_recover(follow_context(app).state);
  return FollowStatus{.active = copy.phase == FollowPhase::Following,
                      .picking = copy.phase == FollowPhase::Picking,
                      .hwnd = static_cast<std::int64_t>(copy.target),
                      .x = copy.rect.x,
                      .y = copy.rect.y,
                      .w = copy.rect.width,
                      .h = copy.rect.height};
}

void apply_follow_rect(shell::App& app, PhysicalRect rect) {
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return;
  (void)overlay->set_position({rect.x, rect.y});
  (void)overlay->set_size({std::max(rect.width, 1), std::max(rect.height, 1)});
}

void end_follow(shell::App& app) {
  switch (lock_or_recover(follow_context(app).state)->phase) {
    case FollowPhase::Picking:
      cancel_pickup(app);
      break;
    case FollowPhase::Following:
      stop_follow(app);
      break;
    case FollowPhase::Idle:
      break;
  }
}

}  // namespace scorvel::follow
