/*
 * Answers the diagnostics commands by joining the shell's call to the diagnostics module. Handlers
 * that take arguments decode them through args::with and the field tuples below, then pass the
 * decoded struct to the matching diagnostics function. Export and issue reports are built from the
 * same two inputs, app_context for the program's identity and report_sources for its live state.
 * Most answers are returned to the dispatcher, but a successful export hands its reply to the save
 * dialog and answers from there.
 */
#include <fmt/format.h>

#include "commands/arguments.h"
#include "commands/handlers.h"
#include "diagnostics/commands.h"
#include "diagnostics/issue_report.h"
#include "diagnostics/report.h"

namespace scorvel::commands::handlers {

namespace {

// Rebuilds the shell's value as a nlohmann::json for the diagnostics reader; the reader's error
// text becomes the argument's error.
std::expected<diagnostics::DiagnosticEvent, std::string> read_event(const shell::Json& value) {
  return diagnostics::diagnostic_event_from_json(nlohmann::json(value));
}

// The program's identity as the shell knows it, falling back to the build's.
diagnostics::AppContext app_context(const Invocation& in) {
  diagnostics::AppContext context{.platform = in.app.platform()};
  if (!in.app.info().version.empty()) context.app_version = in.app.info().version;
  if (!in.app.info().identifier.empty()) context.app_identifier = in.app.info().identifier;
  return context;
}

// The overlay mode is looked up under its lock each time the callback runs, not when the sources
// are gathered. The name is copied into a string, so nothing refers to the guarded value once the
// lock is released. The callback holds a reference to the app state and must not outlive it.
diagnostics::ReportSources report_sources(const Invocation& in) {
  auto& state = in.app_state();
  auto mode = [&state] { return std::string(state::overlay_mode_name(*lock_or_recover(state.overlay_mode))); };
  return {state.config, mode, state.whiteboard_mode, state.diagnostics};
}

struct EventArgs {
  diagnostics::DiagnosticEvent event;
};
constexpr std::tuple kEventFields{args::field("event", &EventArgs::event, args::record_of<read_event>)};

// Shared by two commands: the export binds only the description and leaves the title empty, while
// the issue report binds both.
struct ReportArgs {
  std::string title;
  std::optional<std::string> description;
};
constexpr std::tuple kExportFields{args::field("description", &ReportArgs::description, args::optional_text)};
constexpr std::tuple kIssueFields{args::field("title", &ReportArgs::title, args::text),
                                  args::field("description", &ReportArgs::description, args::optional_text)};

struct PathArgs {
  std::string path;
};
constexpr std::tuple kPathFields{args::field("path", &PathArgs::path, args::text)};

}  // namespace

CommandResult append_diagnostic_event(Invocation& in) {
  return args::with(in.call, kEventFields, [&](EventArgs a) {
    diagnostics::append_diagnostic_event(in.app_state().diagnostics, std::move(a.event));
    return null_result();
  });
}

CommandResult get_diagnostics_summary(Invocation& in) {
  return diagnostics::get_diagnostics_summary(in.app_state().diagnostics);
}

CommandResult export_diagnostics(Invocation& in) {
  return args::with(in.call, kExportFields, [&](ReportArgs a) -> CommandResult {
    // The parent stays empty when the calling window is gone or has no native handle; the export
    // then goes on without one.
    std::optional<std::uint64_t> parent;
    if (auto caller = in.app.get_window(in.call.window_label)) {
      if (auto native = caller->native_window()) parent = *native;
    }
    // The report is prepared before the dialog opens, so a preparation error is answered without
    // asking the user for a file.
    auto prepared = diagnostics::prepare_export(app_context(in), report_sources(in), std::move(a.description), parent);
    if (!prepared) return error_result(prepared.error());
    // Errors are returned as ordinary results only up to here. The call below moves the reply out
    // of the call, so any new check that can fail belongs before it.
    platform::Dialogs* dialogs = in.app.platform().dialogs;
    if (!dialogs) return error_result(AppError::other("Save dialog unavailable"));
    // The dialog stays open as long as the user likes, and no worker waits for it: the reply goes
    // with the dialog's answer, and the file is written on a worker then.
    auto report = std::make_shared<diagnostics::DiagnosticsReport>(std::move(prepared->report));
    dialogs->choose_save_target(
        prepared->options, [reply = std::move(in.call.reply), report, handle = in.app.handle()](
                               std::optional<platform::SaveTarget> target) mutable {
          // An empty target is not filtered out here: write_export receives it too, and its empty
          // result is sent as null.
          auto write = [reply, report, target = std::move(target)] {
            auto saved = diagnostics::write_export(*report, target);
            if (!saved) {
              reply.error(app_error_to_string(saved.error()));
            } else {
              reply.ok(*saved ? shell::Json(std::move(**saved)) : shell::Json(nullptr));  // none: cancelled
            }
          };
          // The dialog may be answered while the program is ending. Without a lease there is no
          // task runtime to use, so the write is not started.
          if (auto lease = handle.lease()) lease->tasks().spawn(std::move(write));
        });
    return null_result();  // the reply went with the dialog
  });
}

CommandResult reveal_diagnostics_file(Invocation& in) {
  return args::with(in.call, kPathFields, [&](const PathArgs& a) -> CommandResult {
    platform::Opener* opener = in.app.platform().opener;
    // The opener is a pointer that may be null, and it is dereferenced below, so its absence is
    // answered first, with the command's name in the text.
    if (!opener) return std::unexpected(fmt::format("Command {} needs the opener facility", in.call.name));
    auto revealed = diagnostics::reveal_diagnostics_file(*opener, a.path);
    if (!revealed) return error_result(revealed.error());
    return null_result();
  });
}

CommandResult open_github_issue_report(Invocation& in) {
  return args::with(in.call, kIssueFields, [&](ReportArgs a) -> CommandResult {
    auto opened =
        diagnostics::open_github_issue_report(app_context(in), report_sources(in), a.title, std::move(a.description));
    if (!opened) return error_result(opened.error());
    return null_result();
  });
}

}  // namespace scorvel::commands::handlers
