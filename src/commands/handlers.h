#pragma once
// The commands' handlers, one function per built row of the dispatcher's table. Each decodes
// its arguments in its row's order before it changes anything.

#include "commands/dispatcher.h"

namespace scorvel::commands::handlers {

// Configuration.
CommandResult get_config(Invocation& in);
CommandResult save_general(Invocation& in);
CommandResult save_line_widths(Invocation& in);
CommandResult save_locale(Invocation& in);
CommandResult is_portable(Invocation& in);
CommandResult supports_autostart(Invocation& in);

// Diagnostics.
CommandResult append_diagnostic_event(Invocation& in);
CommandResult get_diagnostics_summary(Invocation& in);
CommandResult export_diagnostics(Invocation& in);        // task
CommandResult reveal_diagnostics_file(Invocation& in);   // task
CommandResult open_github_issue_report(Invocation& in);  // task

// Overlay modes.
CommandResult exit_drawing(Invocation& in);
CommandResult exit_penetration_mode(Invocation& in);
CommandResult enter_penetration_mode(Invocation& in);
CommandResult toggle_penetration_mode(Invocation& in);
CommandResult suppress_penetration(Invocation& in);
CommandResult set_whiteboard_mode(Invocation& in);
CommandResult set_overlay_pointer_picture(Invocation& in);
CommandResult focus_overlay(Invocation& in);
CommandResult set_overlay_ignore_cursor_events(Invocation& in);

// Overlay placement.
CommandResult get_overlay_pointer_position(Invocation& in);
CommandResult get_overlay_monitor_logical_bounds(Invocation& in);

// Toolbar window.
CommandResult is_pointer_over_toolbar_panel(Invocation& in);
CommandResult raise_toolbar(Invocation& in);
CommandResult set_toolbar_visible(Invocation& in);
CommandResult set_toolbar_popup(Invocation& in);
CommandResult save_toolbar_position(Invocation& in);

// Following another window.
CommandResult begin_follow_pickup(Invocation& in);
CommandResult cancel_pickup(Invocation& in);
CommandResult stop_follow(Invocation& in);
CommandResult get_follow_status(Invocation& in);

// Capture.
CommandResult capture_is_active(Invocation& in);
CommandResult get_capture_generation(Invocation& in);
CommandResult submit_capture_ink(Invocation& in);
CommandResult show_capture_window(Invocation& in);
CommandResult hide_capture_window(Invocation& in);
CommandResult capture_cancel(Invocation& in);
CommandResult get_capture_default_rect(Invocation& in);
CommandResult get_capture_window_rects(Invocation& in);
CommandResult capture_hover_rect(Invocation& in);
CommandResult capture_hover_rect_at_cursor(Invocation& in);
CommandResult get_capture_preview(Invocation& in);
CommandResult capture_preview_data_url(Invocation& in);
CommandResult capture_copy(Invocation& in);  // answers when the copy ends
CommandResult capture_pin(Invocation& in);   // task

// Screen and whiteboard copy.
CommandResult copy_screen(Invocation& in);      // blocking pool
CommandResult copy_whiteboard(Invocation& in);  // blocking pool

// Shortcut settings.
CommandResult save_shortcuts(Invocation& in);

// Snapshots and page export.
CommandResult save_snapshot(Invocation& in);
CommandResult read_snapshot(Invocation& in);
CommandResult list_snapshots(Invocation& in);
CommandResult check_autosave(Invocation& in);
CommandResult clear_autosave(Invocation& in);
CommandResult delete_snapshot(Invocation& in);
CommandResult export_page_png(Invocation& in);

// Settings window, theme, links.
CommandResult reveal_settings_window(Invocation& in);
CommandResult apply_app_theme(Invocation& in);
CommandResult open_url(Invocation& in);

// Pins (the calling window names the pin).
CommandResult get_pin_image(Invocation& in);
CommandResult get_pin_data_url(Invocation& in);
CommandResult pin_warm_ready(Invocation& in);
CommandResult show_pin_window(Invocation& in);
CommandResult pin_save(Invocation& in);  // task
CommandResult pin_copy(Invocation& in);  // task
CommandResult pin_close(Invocation& in);

}  // namespace scorvel::commands::handlers
