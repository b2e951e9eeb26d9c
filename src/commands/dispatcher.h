#pragma once
// The one entry point through which the pages call the program's own commands. The shell hands
// every call that is not one of its built-in groups to dispatch_command; the dispatcher finds
// the command by exact name, decodes its arguments by camelCase key and answers with a JSON
// value (null for nothing) or an error text. Commands marked Task run on the shell's task
// runtime and decode their arguments there; the rest run on the UI thread in arrival order.
//
// The table lists all 65 commands. A row without a handler belongs to a part of the program
// that is not built yet: its calls are left unanswered here, so the shell answers
// "Command {name} not found" until that part adds its handler to the row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "commands/services.h"
#include "shell/app.h"
#include "shell/ipc.h"
#include "shell/json.h"
#include "state/app_state.h"
#include "util/app_error.h"

namespace scorvel::commands {

// Where a command runs: on the UI thread, as a short task, or on the blocking-work pool when it
// waits (for a grab, the display server) or computes for long, so no task waits for a pool job.
// Later: on the UI thread, starting work that answers the call (through a copy of its reply)
// when it ends, so that no thread waits meanwhile; an error result answers at once.
enum class Runs : std::uint8_t { Ui, Task, Blocking, Later };

// One call as a command's handler sees it.
struct Invocation {
  shell::CommandCall& call;  // name, arguments, calling window
  shell::App& app;
  SettingsAndTray& program;  // the settings window, theme and tray

  state::AppState& app_state() const { return app.state<state::AppState>(); }
};

// A command's answer: its JSON value, or the error text the page's call is rejected with.
using CommandResult = std::expected<shell::Json, std::string>;
using CommandFn = CommandResult (*)(Invocation&);

struct CommandRow {
  std::string_view name;
  Runs runs;
  CommandFn handler;  // null until the command is built
};

inline constexpr std::size_t kCommandCount = 65;

// Every command, grouped by the part of the program that owns it.
std::span<const CommandRow, kCommandCount> command_table();
// The row named exactly `name` (letter case included), or null.
const CommandRow* find_command(std::string_view name);

// The shell's command handler (Builder::invoke_handler). Returns false, answering nothing, for
// a name that is not a built command; otherwise the call is answered exactly once, now or when
// its task ends. The settings window, theme and tray are the application's managed SettingsAndTray.
bool dispatch_command(shell::CommandCall& call);
// The same handler with the settings window, theme and tray given here instead.
shell::CommandHandler command_handler(std::shared_ptr<SettingsAndTray> program);

// Answers for handlers.
inline CommandResult null_result() { return shell::Json(nullptr); }
// Null for an operation that went through, else its error text.
inline CommandResult done(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return null_result();
}
inline CommandResult error_result(const AppError& error) { return std::unexpected(app_error_to_string(error)); }
// A result that is already JSON text is sent as that JSON value.
CommandResult json_text_result(std::string_view text);

}  // namespace scorvel::commands
