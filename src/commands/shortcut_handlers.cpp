#include "commands/arguments.h"
#include "commands/handlers.h"
#include "shortcuts/settings.h"

namespace scorvel::commands::handlers {

CommandResult save_shortcuts(Invocation& in) {
  auto shortcuts = args::record(in.call, "shortcuts", [](const shell::Json& value) {
    return config::shortcuts_from_json(nlohmann::json(value));
  });
  if (!shortcuts) return std::unexpected(std::move(shortcuts.error()));
  return shortcuts::save_shortcuts(in.app, *shortcuts);
}

}  // namespace scorvel::commands::handlers
