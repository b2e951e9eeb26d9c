/*
 * Takes a full shortcuts record out of a call and returns whatever shortcuts::save_shortcuts
 * answers for it. read_shortcuts hands the value on as nlohmann::json, so the rules of
 * config::shortcuts_from_json for required and unknown keys apply.
 */
#include "commands/arguments.h"
#include "commands/handlers.h"
#include "shortcuts/settings.h"

namespace scorvel::commands::handlers {

namespace {

std::expected<config::Shortcuts, std::string> read_shortcuts(const shell::Json& value) {
  return config::shortcuts_from_json(nlohmann::json(value));
}

struct ShortcutsArgs {
  config::Shortcuts shortcuts;
};
constexpr std::tuple kShortcutsFields{
    args::field("shortcuts", &ShortcutsArgs::shortcuts, args::record_of<read_shortcuts>)};

}  // namespace

CommandResult save_shortcuts(Invocation& in) {
  return args::with(in.call, kShortcutsFields, [&](const ShortcutsArgs& a) -> CommandResult {
    return shortcuts::save_shortcuts(in.app, a.shortcuts);
  });
}

}  // namespace scorvel::commands::handlers
