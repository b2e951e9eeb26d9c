#include "overlay/modes.h"

#include <limits>
#include <utility>

#include "diagnostics/journal.h"
#include "overlay/modules_above.h"
#include "overlay/placement.h"
#include "overlay/toolbar.h"
#include "state/app_state.h"
#include "util/log.h"

namespace scorvel::overlay {

namespace {

void take_keyboard_from_picked_window(shell::App& app);

state::AppState& state_of(shell::App& app) { return app.state<state::AppState>(); }

void set_mode(shell::App& app, OverlayMode mode) { *lock_or_recover(state_of(app).overlay_mode) = mode; }

void set_whiteboard(shell::App& app, bool on) { *lock_or_recover(state_of(app).whiteboard_mode) = on; }

bool whiteboard_shown(shell::App& app) { return *lock_or_recover(state_of(app).whiteboard_mode); }

bool preserve_drawings(shell::App& app) { return lock_or_recover(state_of(app).config)->general.preserve_drawings; }

// now + `duration`, the latest representable instant when that lies beyond it.
void suppress_for(shell::App& app, std::chrono::steady_clock::duration duration) {
  using time_point = std::chrono::steady_clock::time_point;
  const time_point start = app.now();
  const time_point deadline =
      duration > time_point::max() - start ? time_point::max() : start + duration;
  *lock_or_recover(state_of(app).penetration_suppressed_until) = deadline;
}

bool click_through_suppressed(shell::App& app) {
  const auto until = *lock_or_recover(state_of(app).penetration_suppressed_until);
  return until && app.now() < *until;
}

// Every mode change ends so: the pages hear of it, and Esc is held or released to match.
void announce(shell::App& app, OverlayMode mode) {
  ++overlay_context(app).announcements;
  emit_overlay_mode(app, mode);
  start_escape_sync(app);
}

void emit_clear_drawing(shell::App& app, shell::Json payload) { app.emit(kClearDrawingEvent, std::move(payload)); }

void show_over(shell::Window& overlay, platform::PhysicalRect target) {
  // Twice, the second time at the final height: the second change of size makes the compositor
  // paint the whole surface again.
  const int final_height = target.height;
  (void)overlay.show_inactive();
  for (int height : {std::max(final_height - 1, 1), std::max(final_height, 1)}) {
    (void)overlay.set_always_on_top(true);
    (void)overlay.set_position({target.x, target.y});
    (void)overlay.set_size({std::max(target.width, 1), height});
    (void)overlay.raise();
  }
}

// Another visible window of the program has the keyboard (any: `floating_only` false), or one that
// floats above the drawing, the toolbar or a pin. The settings window lies below the overlay: only
// click-through lets the user reach it.
bool other_window_holds_keyboard(shell::App& app, bool floating_only = false) {
  for (const auto& label : app.window_labels()) {
    if (label == kOverlayLabel) continue;
    if (floating_only && label != kToolbarLabel && !is_pin_label(label)) continue;
    auto window = app.get_window(label);
    if (!window) continue;
    auto visible = window->is_visible();
    auto focused = window->is_focused();
    if (visible && *visible && focused && *focused) return true;
  }
  return false;
}

// The other program's window that has the keyboard as drawing starts, for the way back.
void note_keyboard_owner(shell::App& app) {
  platform::Desktop* desktop = app.platform().desktop;
  platform::NativeWindow owner = 0;
  if (desktop) {
    const std::uint32_t own_pid = app.platform().system ? app.platform().system->process_id() : 0;
    const auto in_front = desktop->foreground_window();
    if (in_front && in_front->pid != 0 && in_front->pid != own_pid) owner = in_front->handle;
  }
  overlay_context(app).keyboard_before.store(owner);
}

// Drawing ended: the keyboard goes back to the window that had it, while one of ours holds it.
// `hiding`: the overlay and the toolbar are about to go. The window manager answers in its own
// time, and the server, when a window with the keyboard goes, leaves it with no window for a while,
// dropping every key (the user's next shortcut too). So the keyboard moves at once: to that window
// while it is shown, else to the pointer's window until the window manager chooses.
void return_keyboard(shell::App& app, bool hiding) {
  const platform::NativeWindow owner = overlay_context(app).keyboard_before.exchange(0);
  const std::string_view labels[] = {kOverlayLabel, kToolbarLabel};
  const auto own = collect_window_handles(app, labels);
  if (owner != 0) (void)restore_foreground_window(app, owner, own);
  platform::Desktop* desktop = app.platform().desktop;
  if (!hiding || !desktop) return;
  (void)app.run_on_ui_and_wait([&] {
    const auto shown = owner != 0 ? desktop->window_info(owner) : std::nullopt;
    const platform::NativeWindow to = shown && shown->visible && !shown->hidden ? owner : 0;
    for (const platform::NativeWindow from : own)
      if (desktop->pass_keyboard(from, to)) break;
  });
}

}  // namespace

OverlayMode current_mode(shell::App& app) { return *lock_or_recover(state_of(app).overlay_mode); }

void emit_overlay_mode(shell::App& app, OverlayMode mode) {
  app.emit(kModeChangedEvent, shell::Json(std::string(overlay_mode_name(mode))));
}

namespace {

void start_drawing(shell::App& app);

// The start of drawing that waited for the overlay's page goes on: the page listens now, or the
// wait is over.
void end_entry_wait(shell::App& app, bool page_listens) {
  auto& context = overlay_context(app);
  const platform::TimerId wait = std::exchange(context.entry_wait, 0);
  if (wait == 0) return;
  if (page_listens) app.cancel_timer(wait);
  else log::info(log::target::overlay, "The overlay page did not come within {} ms; drawing starts without it",
                 context.timings.page_wait.count());
  const OverlayMode mode = current_mode(app);
  if (capture_active(app) || (mode != OverlayMode::Hidden && mode != OverlayMode::Preserved)) return;
  start_drawing(app);
}

}  // namespace

void answer_mode_requests(shell::App& app) {
  app.listen(std::string(kModeRequestEvent), [&app](const shell::Json&) {
    if (overlay_context(app).entry_wait != 0) return end_entry_wait(app, true);
    const OverlayMode mode = current_mode(app);
    if (mode != OverlayMode::Hidden) emit_overlay_mode(app, mode);
  });
}

void toggle_drawing_mode(shell::App& app) {
  if (capture_active(app)) return;
  switch (current_mode(app)) {
    case OverlayMode::Drawing:
      exit_drawing_mode(app);
      break;
    case OverlayMode::ClickThrough:
      resume_drawing_mode(app);
      break;
    case OverlayMode::Hidden:
    case OverlayMode::Preserved:
      enter_drawing_mode(app);
      break;
  }
}

void enter_drawing_mode(shell::App& app) {
  if (capture_active(app)) return;
  auto& context = overlay_context(app);
  // Asked again while the page is still on its way: it still starts once, when the page comes.
  if (context.entry_wait != 0) return;
  // Right after the start the page may still load: until it listens for the mode, a press on the
  // shown overlay would reach a page that takes itself for hidden and drops it. The page asks for
  // the mode once it listens ("overlay-mode-request"), and drawing starts then.
  if (app.get_window(kOverlayLabel) && !app.page_listens(kOverlayLabel, kModeChangedEvent)) {
    context.entry_wait = app.run_on_ui_after(context.timings.page_wait,
                                             [](shell::App& later) { end_entry_wait(later, false); });
    if (context.entry_wait != 0) {
      log::debug(log::target::overlay, "Drawing waits for the overlay page to listen");
      return;
    }
  }
  start_drawing(app);
}

namespace {

void start_drawing(shell::App& app) {
  auto& context = overlay_context(app);
  suppress_for(app, context.timings.drawing_suppression);
  set_mode(app, OverlayMode::Drawing);
  const bool preserve = preserve_drawings(app);
  note_keyboard_owner(app);

  auto overlay = app.get_window(kOverlayLabel);
  if (overlay) {
    modules_above(app).leave_capture_standby(app);
    fit_overlay_to_cursor_monitor(app);
    if (!preserve) emit_clear_drawing(app, nullptr);
    (void)overlay->set_ignore_cursor_events(false);
    const auto target = drawing_target_rect(app);
    if (target && overlay->native_window()) show_over(*overlay, covering_rect(app, *target));
    (void)overlay->show();
    (void)overlay->set_always_on_top(true);
    spawn_overlay_reapply(app);
  }

  const bool always =
      lock_or_recover(state_of(app).config)->general.toolbar_visibility == config::ToolbarVisibility::Always;
  apply_toolbar_visibility(app, always);
  if (overlay) (void)overlay->set_focus();
  raise_toolbar_above_overlay(app);
  if (auto monitor = overlay_monitor(app)) confine_cursor_to(app, monitor->bounds);

  // The pages hear of drawing once the overlay is on the screen: the window manager maps it in its
  // own time, and a press made meanwhile, which the page would take for drawing, went to the window
  // beneath. A change of mode announced meanwhile makes this one void.
  const std::uint64_t turn = ++context.announcements;
  auto announce_drawing = [&app, turn] {
    if (overlay_context(app).announcements != turn || current_mode(app) != OverlayMode::Drawing) return;
    announce(app, OverlayMode::Drawing);
  };
  if (!overlay || !overlay->when_on_screen(context.timings.on_screen_wait, announce_drawing)) announce_drawing();
  log::info(log::target::overlay, "Drawing mode activated");
}

}  // namespace

void resume_drawing_mode(shell::App& app) {
  if (capture_active(app)) return;
  if (current_mode(app) != OverlayMode::ClickThrough) return;
  set_mode(app, OverlayMode::Drawing);
  suppress_for(app, overlay_context(app).timings.drawing_suppression);
  if (auto overlay = app.get_window(kOverlayLabel)) {
    (void)overlay->set_ignore_cursor_events(false);
    (void)overlay->set_always_on_top(true);
    (void)overlay->set_focus();
  }
  raise_toolbar_above_overlay(app);
  reapply_cursor_clip(app);
  announce(app, OverlayMode::Drawing);
}

void start_penetration_mode(shell::App& app) {
  if (capture_active(app)) return;
  if (current_mode(app) != OverlayMode::Drawing) return;
  if (whiteboard_shown(app)) return;
  set_mode(app, OverlayMode::ClickThrough);
  if (auto overlay = app.get_window(kOverlayLabel)) (void)overlay->set_ignore_cursor_events(true);
  free_cursor(app);
  raise_toolbar_above_overlay(app);
  announce(app, OverlayMode::ClickThrough);
}

namespace {

// Hands the foreground back, then the overlay gives up the keyboard and `finish` does the rest,
// unless a toggle within the pause has taken the overlay elsewhere (out of `mode`).
void let_overlay_go(shell::App& app, OverlayMode mode, void (*finish)(shell::Window&)) {
  if (!app.get_window(kOverlayLabel)) return;
  restore_previous_foreground(app, [mode, finish](shell::App& later) {
    auto overlay = later.get_window(kOverlayLabel);
    if (!overlay || current_mode(later) != mode) return;
    return_keyboard(later, mode == OverlayMode::Hidden);
    finish(*overlay);
  });
}

}  // namespace

void exit_drawing_mode(shell::App& app) {
  switch (current_mode(app)) {
    case OverlayMode::Hidden:
      return;
    case OverlayMode::Preserved:
      hide_overlay(app);
      return;
    case OverlayMode::Drawing:
    case OverlayMode::ClickThrough:
      break;
  }
  if (!preserve_drawings(app)) {
    hide_overlay(app);
    return;
  }
  // Following is part of drawing: the next session starts over the monitor, not over a window
  // that may have moved or gone meanwhile.
  modules_above(app).end_follow(app);
  release_cursor_clip(app);
  set_mode(app, OverlayMode::Preserved);
  set_whiteboard(app, false);
  let_overlay_go(app, OverlayMode::Preserved, [](shell::Window& overlay) {
    (void)overlay.set_always_on_top(true);
    (void)overlay.set_ignore_cursor_events(true);
  });
  hide_toolbar_window(app);
  announce(app, OverlayMode::Preserved);
}

void hide_overlay(shell::App& app) {
  modules_above(app).end_follow(app);
  release_cursor_clip(app);
  set_mode(app, OverlayMode::Hidden);
  set_whiteboard(app, false);
  let_overlay_go(app, OverlayMode::Hidden, [](shell::Window& overlay) {
    (void)overlay.set_ignore_cursor_events(true);
    (void)overlay.hide();
  });
  hide_toolbar_window(app);
  announce(app, OverlayMode::Hidden);
}

void toggle_penetration(shell::App& app) {
  if (capture_active(app)) return;
  switch (current_mode(app)) {
    case OverlayMode::Drawing:
      start_penetration_mode(app);
      break;
    case OverlayMode::ClickThrough:
      resume_drawing_mode(app);
      break;
    default:
      break;
  }
}

void on_overlay_focus_lost(shell::App& app) {
  switch (current_mode(app)) {
    case OverlayMode::Preserved:
      start_escape_sync(app);
      return;
    case OverlayMode::Drawing:
      break;
    default:
      return;
  }
  if (other_window_holds_keyboard(app, true)) return;
  // The picked window took the focus for the pick's click, after the overlay took it back.
  if (app.now() < overlay_context(app).pick_click_until) return take_keyboard_from_picked_window(app);
  if (click_through_suppressed(app)) return;
  app.run_on_ui_after(overlay_context(app).timings.focus_loss_delay, confirm_focus_loss_penetration);
}

void confirm_focus_loss_penetration(shell::App& app) {
  if (current_mode(app) != OverlayMode::Drawing) return;
  if (auto overlay = app.get_window(kOverlayLabel)) {
    auto focused = overlay->is_focused();
    if (focused && *focused) return;
  }
  if (click_through_suppressed(app)) return;
  if (other_window_holds_keyboard(app, true)) return;
  diagnostics::record_diagnostic_event(state_of(app).diagnostics, "action", "toggle penetration requested",
                                       nlohmann::json{{"reason", "focus-loss"}});
  start_penetration_mode(app);
}

void on_clear_drawing_shortcut(shell::App& app) {
  if (capture_active(app)) return;
  switch (current_mode(app)) {
    case OverlayMode::Drawing:
    case OverlayMode::ClickThrough:
      emit_clear_drawing(app, true);
      break;
    case OverlayMode::Preserved:
      emit_clear_drawing(app, false);
      hide_overlay(app);
      break;
    case OverlayMode::Hidden:
      break;
  }
}

void suppress_penetration(shell::App& app, std::optional<std::uint64_t> duration_ms) {
  const auto& timings = overlay_context(app).timings;
  std::chrono::steady_clock::duration duration = timings.default_suppression;
  if (duration_ms) {
    // Milliseconds beyond what the clock can count are as good as forever.
    using rep = std::chrono::steady_clock::duration::rep;
    constexpr auto per_ms = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::milliseconds(1)).count();
    constexpr auto max_ms = static_cast<std::uint64_t>(std::numeric_limits<rep>::max() / per_ms);
    duration = *duration_ms >= max_ms ? std::chrono::steady_clock::duration::max()
                                      : std::chrono::steady_clock::duration(static_cast<rep>(*duration_ms) * per_ms);
  }
  suppress_for(app, duration);
}

void set_overlay_ignore_cursor_events(shell::App& app, bool ignore) {
  if (current_mode(app) != OverlayMode::Drawing) return;
  if (auto overlay = app.get_window(kOverlayLabel)) (void)overlay->set_ignore_cursor_events(ignore);
  raise_toolbar_above_overlay(app);
}

void focus_overlay(shell::App& app) {
  if (current_mode(app) != OverlayMode::Drawing) return;
  if (auto overlay = app.get_window(kOverlayLabel)) (void)overlay->set_focus();
}

namespace {

bool keyboard_belongs_to_overlay(shell::App& app) {
  return !capture_active(app) && current_mode(app) == OverlayMode::Drawing && !other_window_holds_keyboard(app);
}

void take_keyboard_back_if_lost(shell::App& app) {
  if (!keyboard_belongs_to_overlay(app)) return;
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return;
  if (auto focused = overlay->is_focused(); focused && *focused) return;
  (void)overlay->set_focus();
}

// The pick's click has just gone to the picked window: a plain request would be held back.
void take_keyboard_from_picked_window(shell::App& app) {
  if (capture_active(app) || current_mode(app) != OverlayMode::Drawing) return;
  auto overlay = app.get_window(kOverlayLabel);
  platform::Desktop* desktop = app.platform().desktop;
  if (overlay && desktop) {
    if (auto handle = overlay->native_window(); handle && *handle) (void)desktop->take_keyboard(*handle);
  }
  raise_toolbar_above_overlay(app);
  keep_keyboard_in_overlay(app);
}

}  // namespace

void keep_keyboard_in_overlay(shell::App& app) {
  const bool passed = std::exchange(overlay_context(app).keyboard_passed, false);
  if (capture_active(app) || current_mode(app) != OverlayMode::Drawing) return;
  if (!passed && keyboard_belongs_to_overlay(app)) {
    if (auto overlay = app.get_window(kOverlayLabel)) (void)overlay->set_focus();
  }
  app.run_on_ui_after(overlay_context(app).timings.keyboard_recheck, take_keyboard_back_if_lost);
}

void pass_keyboard_to_overlay(shell::App& app, shell::Window& closing) {
  if (capture_active(app) || current_mode(app) != OverlayMode::Drawing) return;
  auto overlay = app.get_window(kOverlayLabel);
  platform::Desktop* desktop = app.platform().desktop;
  if (!overlay || !desktop) return;
  const auto from = closing.native_window();
  const auto to = overlay->native_window();
  if (!from || !to || !*from || !*to) return;
  overlay_context(app).keyboard_passed = desktop->pass_keyboard(*from, *to);
}

void keyboard_back_after_drag(shell::App& app, shell::Window& dragged) {
  pass_keyboard_to_overlay(app, dragged);
  // The note is for the aftermath of a closing window; the dragged one stays.
  overlay_context(app).keyboard_passed = false;
}

void hold_keyboard_through_pick(shell::App& app, std::chrono::milliseconds deadline) {
  suppress_for(app, deadline + overlay_context(app).timings.drawing_suppression);
}

void keyboard_back_after_pick(shell::App& app, bool clicked) {
  auto& context = overlay_context(app);
  suppress_for(app, context.timings.drawing_suppression);
  // Without a click (Esc, the deadline, a failure) the keyboard never left: asking the window
  // manager for it again would raise the overlay over the toolbar.
  if (!clicked) return;
  context.pick_click_until = app.now() + context.timings.drawing_suppression;
  take_keyboard_from_picked_window(app);
}

}  // namespace scorvel::overlay
