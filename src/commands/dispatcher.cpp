/*
 * Takes a page's command call from its name to its answer. dispatch looks up the row in the
 * constant table, then runs the handler at once on the calling thread (Ui, Later) or moves the
 * whole call into a task (Task, Blocking). Both paths end in run_and_answer, which builds the
 * Invocation, calls the handler and sends its result through the call's reply. A null program
 * pointer travels along the same path and means that the application's managed SettingsAndTray is
 * used.
 */
#include "commands/dispatcher.h"

#include <exception>
#include <utility>

#include "commands/handlers.h"
#include "shell/args.h"
#include "util/log.h"
#include "util/strict_json.h"

namespace scorvel::commands {

namespace {

namespace h = handlers;
constexpr CommandFn kNotBuilt = nullptr;

// Name, thread, handler. Rows whose handler is kNotBuilt are added by the parts that own them.
constexpr std::array<CommandRow, kCommandCount> kCommands{{
    // Configuration.
    {"get_config", Runs::Ui, h::get_config},
    {"save_general", Runs::Later, h::save_general},
    {"save_line_widths", Runs::Later, h::save_line_widths},
    {"save_locale", Runs::Later, h::save_locale},
    {"is_portable", Runs::Ui, h::is_portable},
    {"supports_autostart", Runs::Ui, h::supports_autostart},
    // Diagnostics.
    {"append_diagnostic_event", Runs::Ui, h::append_diagnostic_event},
    {"get_diagnostics_summary", Runs::Ui, h::get_diagnostics_summary},
    {"export_diagnostics", Runs::Task, h::export_diagnostics},
    {"reveal_diagnostics_file", Runs::Task, h::reveal_diagnostics_file},
    {"open_github_issue_report", Runs::Task, h::open_github_issue_report},
    // Overlay modes.
    {"exit_drawing", Runs::Ui, h::exit_drawing},
    {"exit_penetration_mode", Runs::Ui, h::exit_penetration_mode},
    {"enter_penetration_mode", Runs::Ui, h::enter_penetration_mode},
    {"toggle_penetration_mode", Runs::Ui, h::toggle_penetration_mode},
    {"suppress_penetration", Runs::Ui, h::suppress_penetration},
    {"set_whiteboard_mode", Runs::Ui, h::set_whiteboard_mode},
    {"focus_overlay", Runs::Ui, h::focus_overlay},
    {"set_overlay_ignore_cursor_events", Runs::Ui, h::set_overlay_ignore_cursor_events},
    {"set_overlay_pointer_picture", Runs::Ui, h::set_overlay_pointer_picture},
    // Overlay placement.
    {"get_overlay_pointer_position", Runs::Ui, h::get_overlay_pointer_position},
    {"get_overlay_monitor_logical_bounds", Runs::Ui, h::get_overlay_monitor_logical_bounds},
    // Toolbar window.
    {"is_pointer_over_toolbar_panel", Runs::Ui, h::is_pointer_over_toolbar_panel},
    {"raise_toolbar", Runs::Ui, h::raise_toolbar},
    {"set_toolbar_visible", Runs::Ui, h::set_toolbar_visible},
    {"set_toolbar_popup", Runs::Ui, h::set_toolbar_popup},
    {"save_toolbar_position", Runs::Ui, h::save_toolbar_position},
    // Following another window.
    {"begin_follow_pickup", Runs::Ui, h::begin_follow_pickup},
    {"cancel_pickup", Runs::Ui, h::cancel_pickup},
    {"stop_follow", Runs::Ui, h::stop_follow},
    {"get_follow_status", Runs::Ui, h::get_follow_status},
    // Shortcut settings.
    {"save_shortcuts", Runs::Ui, h::save_shortcuts},
    // Snapshots and page export.
    {"save_snapshot", Runs::Later, h::save_snapshot},
    {"read_snapshot", Runs::Later, h::read_snapshot},
    {"list_snapshots", Runs::Later, h::list_snapshots},
    {"check_autosave", Runs::Later, h::check_autosave},
    {"clear_autosave", Runs::Later, h::clear_autosave},
    {"delete_snapshot", Runs::Later, h::delete_snapshot},
    {"export_page_png", Runs::Later, h::export_page_png},
    // Capture.
    {"capture_is_active", Runs::Ui, h::capture_is_active},
    {"get_capture_generation", Runs::Ui, h::get_capture_generation},
    {"get_capture_default_rect", Runs::Ui, h::get_capture_default_rect},
    {"get_capture_window_rects", Runs::Ui, h::get_capture_window_rects},
    {"capture_hover_rect", Runs::Ui, h::capture_hover_rect},
    {"capture_hover_rect_at_cursor", Runs::Ui, h::capture_hover_rect_at_cursor},
    {"get_capture_preview", Runs::Ui, h::get_capture_preview},
    {"capture_preview_data_url", Runs::Task, h::capture_preview_data_url},
    {"submit_capture_ink", Runs::Task, h::submit_capture_ink},
    {"show_capture_window", Runs::Ui, h::show_capture_window},
    {"hide_capture_window", Runs::Ui, h::hide_capture_window},
    {"capture_cancel", Runs::Ui, h::capture_cancel},
    {"capture_copy", Runs::Later, h::capture_copy},
    {"capture_pin", Runs::Task, h::capture_pin},
    // Screen and whiteboard copy.
    {"copy_screen", Runs::Blocking, h::copy_screen},
    {"copy_whiteboard", Runs::Blocking, h::copy_whiteboard},
    // Pins (the calling window names the pin).
    {"get_pin_image", Runs::Ui, h::get_pin_image},
    {"get_pin_data_url", Runs::Task, h::get_pin_data_url},
    {"pin_warm_ready", Runs::Ui, h::pin_warm_ready},
    {"show_pin_window", Runs::Ui, h::show_pin_window},
    {"pin_copy", Runs::Task, h::pin_copy},
    {"pin_save", Runs::Task, h::pin_save},
    {"pin_close", Runs::Ui, h::pin_close},
    // Settings window, theme, links.
    {"reveal_settings_window", Runs::Ui, h::reveal_settings_window},
    {"apply_app_theme", Runs::Ui, h::apply_app_theme},
    {"open_url", Runs::Ui, h::open_url},
}};

// Runs the handler and answers the call with its result. Nothing escapes: an exception from a
// handler becomes the call's error text.
void run_and_answer(const CommandRow& row, shell::CommandCall& call, SettingsAndTray* program) {
  try {
    // Building the Invocation lies inside the try as well, so an exception while looking up the
    // managed services is answered like one from the handler. call.app is dereferenced here
    // without a check, because dispatch has already turned away calls without an application.
    Invocation invocation{call, *call.app, program ? *program : settings_and_tray(*call.app)};
    CommandResult result = row.handler(invocation);
    if (result) {
      // A Later handler that succeeds has only started its work, so its returned value is dropped
      // and the work answers through its own copy of the reply. For capture_copy, a null result
      // sends nothing here, while an error result takes the branch below and is sent at once.
      if (row.runs != Runs::Later) call.reply.ok(std::move(*result));
    } else {
      call.reply.error(std::move(result.error()));
    }
  } catch (const std::exception& e) {
    log::warn(log::target::commands, "Command {} failed: {}", call.name, e.what());
    call.reply.error(e.what());
  } catch (...) {
    log::warn(log::target::commands, "Command {} failed", call.name);
    // Something thrown that is not a std::exception carries no text to pass on, so the page gets a
    // general one, such as "Command pin_copy failed".
    call.reply.error(fmt::format("Command {} failed", call.name));
  }
}

}  // namespace

std::span<const CommandRow, kCommandCount> command_table() { return kCommands; }

// Scans the table in order and compares whole names, so "get_config" finds its row and
// "Get_config" finds none. The returned pointer refers to the constant table, which lives as long
// as the program, so a task may keep it.
const CommandRow* find_command(std::string_view name) {
  for (const auto& row : kCommands) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

namespace {

bool dispatch(shell::CommandCall& call, std::shared_ptr<SettingsAndTray> program) {
  const CommandRow* row = find_command(call.name);
  // False means that nothing was answered and the call is still intact, so the shell can give its
  // own reply. The row is tested first because the handler is read through it, and the application
  // is needed on both paths below.
  if (!row || !row->handler || !call.app) return false;
  // A refused call counts as handled: true keeps the shell from treating the name as unknown, and
  // neither a handler nor a task is started.
  if (shell::args::refused(call)) return true;
  // Later shares the direct path with Ui; the two differ only in whether run_and_answer sends a
  // successful result.
  if (row->runs == Runs::Ui || row->runs == Runs::Later) {
    run_and_answer(*row, call, program.get());
    return true;
  }
  // The task owns the call (arguments, caller, reply) and decodes it where it runs, under a lease
  // of the application; a task the runtime drops unrun, or that finds the program ending, still
  // answers, through the reply's last copy going away.
  shell::App& app = *call.app;
  // The application reference is taken before this line because the call is moved into the closure
  // and must not be read afterwards. The closure also holds its own share of program, which keeps
  // a given SettingsAndTray alive until the task has run. It is mutable because the handler works
  // on, and may move from, the owned call.
  auto run = [row, program, handle = app.handle(), owned = std::move(call)]() mutable {
    if (auto lease = handle.lease()) run_and_answer(*row, owned, program.get());
  };
  // Long or waiting work such as copy_screen goes to the blocking pool, which leaves the task
  // workers free for the short commands.
  if (row->runs == Runs::Blocking)
    app.tasks().spawn_blocking(std::move(run));
  else
    app.tasks().spawn(std::move(run));
  return true;
}

}  // namespace

// The null pointer selects the managed SettingsAndTray, which is looked up anew for each call that
// runs.
bool dispatch_command(shell::CommandCall& call) { return dispatch(call, nullptr); }

// The returned handler owns a share of program and copies it into every dispatch, so the object
// lives at least as long as the handler and any task started from it.
shell::CommandHandler command_handler(std::shared_ptr<SettingsAndTray> program) {
  return [program = std::move(program)](shell::CommandCall& call) { return dispatch(call, program); };
}

// Parsing first keeps the text from reaching the page as a quoted string: {"a":1} arrives as an
// object with the field a. Text that does not parse becomes an error result with the parser's
// message.
CommandResult json_text_result(std::string_view text) {
  auto value = json::parse_strict<shell::Json>(text);
  if (!value) return std::unexpected(value.error().display());
  return std::move(*value);
}

}  // namespace scorvel::commands
