#include <fmt/format.h>

#include "commands/arguments.h"
#include "commands/handlers.h"
#include "config/config_commands.h"

namespace scorvel::commands::handlers {

namespace {

// The records arrive as the shell's ordered JSON; the configuration readers take plain JSON.
std::expected<config::GeneralConfig, std::string> read_general(const shell::Json& value) {
  return config::general_config_from_json(nlohmann::json(value));
}

std::expected<config::LineWidthsConfig, std::string> read_line_widths(const shell::Json& value) {
  return config::line_widths_from_json(nlohmann::json(value));
}

// Answers the call once the save is written (Runs::Later).
config::SaveCommandAnswer answer_later(const Invocation& in) {
  return [reply = in.call.reply](std::expected<void, AppError> saved) {
    if (saved)
      reply.ok(shell::Json(nullptr));
    else
      reply.error(app_error_to_string(saved.error()));
  };
}

std::expected<const platform::System*, std::string> system_of(const Invocation& in) {
  const platform::System* system = in.app.platform().system;
  if (!system) return std::unexpected(fmt::format("Command {} needs the system facility", in.call.name));
  return system;
}

// Runs `body` with the configuration commands' services for this call.
template <typename Body>
CommandResult with_config_services(Invocation& in, Body&& body) {
  const platform::Platform& platform = in.app.platform();
  if (!platform.system || !platform.autostart)
    return std::unexpected(fmt::format("Command {} needs the system and autostart facilities", in.call.name));
  ShellConfigHost host(in.app, in.program);
  config::ConfigServices services{in.app_state().config,     *platform.system,          *platform.autostart, host,
                                  in.app_state().chinese_ui, &config::config_writer(), &in.app.tasks()};
  return body(services);
}

struct GeneralArgs {
  config::GeneralConfig general;
};
constexpr std::tuple kGeneralFields{args::field("general", &GeneralArgs::general, args::record_of<read_general>)};

struct LineWidthsArgs {
  config::LineWidthsConfig widths;
};
constexpr std::tuple kLineWidthsFields{
    args::field("lineWidths", &LineWidthsArgs::widths, args::record_of<read_line_widths>)};

struct LocaleArgs {
  std::string locale;
};
constexpr std::tuple kLocaleFields{args::field("locale", &LocaleArgs::locale, args::text)};

}  // namespace

CommandResult get_config(Invocation& in) {
  auto text = config::get_config(in.app_state().config);
  if (!text) return error_result(text.error());
  return json_text_result(*text);
}

CommandResult save_general(Invocation& in) {
  return args::with(in.call, kGeneralFields, [&](GeneralArgs a) {
    return with_config_services(in, [&](config::ConfigServices& services) {
      config::save_general(services, std::move(a.general), answer_later(in));
      return null_result();  // answered once written
    });
  });
}

CommandResult save_line_widths(Invocation& in) {
  return args::with(in.call, kLineWidthsFields, [&](const LineWidthsArgs& a) {
    return with_config_services(in, [&](config::ConfigServices& services) {
      config::save_line_widths(services, a.widths, answer_later(in));
      return null_result();  // answered once written
    });
  });
}

CommandResult save_locale(Invocation& in) {
  return args::with(in.call, kLocaleFields, [&](LocaleArgs a) {
    return with_config_services(in, [&](config::ConfigServices& services) {
      config::save_locale(services, std::move(a.locale), answer_later(in));
      return null_result();  // answered once written
    });
  });
}

CommandResult is_portable(Invocation& in) {
  auto system = system_of(in);
  if (!system) return std::unexpected(std::move(system.error()));
  return shell::Json(config::is_portable(**system));
}

CommandResult supports_autostart(Invocation& in) {
  auto system = system_of(in);
  if (!system) return std::unexpected(std::move(system.error()));
  return shell::Json(config::supports_autostart(**system));
}

}  // namespace scorvel::commands::handlers
