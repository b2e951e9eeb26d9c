/*
 * Handles the settings window, the theme and links opened from the pages. The first two are passed
 * to the SettingsAndTray in the Invocation, while a link must pass url_allowed before it reaches
 * the platform's opener. The helpers decode the theme name and make a blocked address fit for the
 * log.
 */
#include <fmt/format.h>

#include <string>

#include "commands/arguments.h"
#include "commands/handlers.h"
#include "commands/open_url.h"
#include "util/log.h"

namespace scorvel::commands::handlers {

namespace {

// Exactly one of the three names, with the reader's texts otherwise.
std::expected<config::ThemePreference, std::string> read_theme_preference(const shell::Json& value) {
  using config::ThemePreference;
  constexpr std::string_view kExpected = "expected one of `dark`, `light`, `system`";
  // The offending value is quoted as JSON, so 5 gives "invalid type: 5, expected one of `dark`,
  // `light`, `system`".
  if (!value.is_string()) return std::unexpected(fmt::format("invalid type: {}, {}", value.dump(), kExpected));
  const auto& text = value.get_ref<const std::string&>();
  for (ThemePreference candidate : {ThemePreference::Dark, ThemePreference::Light, ThemePreference::System}) {
    // The comparison is exact, letter case included. A theme added to the enum must also join this
    // list and the expected text above, or it is rejected as unknown.
    if (text == config::json_text(candidate)) return candidate;
  }
  return std::unexpected(fmt::format("unknown variant `{}`, {}", text, kExpected));
}

// The address as it may go into a log line: control characters would forge lines of their own.
std::string loggable(std::string_view text) {
  // Caps the entry at 2048 bytes, so a page cannot flood the log with one huge address; shorter
  // text is kept whole.
  std::string out(text.substr(0, 2048));
  for (char& c : out) {
    // A line break becomes a question mark, so "a\nb" is logged as "a?b". Without the cast, bytes
    // from 0x80 up could count as negative and be replaced too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

struct ThemeArgs {
  config::ThemePreference preference{};
};
constexpr std::tuple kThemeFields{
    args::field("preference", &ThemeArgs::preference, args::record_of<read_theme_preference>)};

struct UrlArgs {
  std::string url;
};
constexpr std::tuple kUrlFields{args::field("url", &UrlArgs::url, args::text)};

}  // namespace

CommandResult reveal_settings_window(Invocation& in) {
  // No tab is named, so the window is asked for without switching to one.
  in.program.focus_settings_window(in.app, std::nullopt);
  return null_result();
}

CommandResult apply_app_theme(Invocation& in) {
  return args::with(in.call, kThemeFields, [&](const ThemeArgs& a) {
    in.program.apply_theme(in.app, a.preference);
    return null_result();
  });
}

CommandResult open_url(Invocation& in) {
  return args::with(in.call, kUrlFields, [&](const UrlArgs& a) -> CommandResult {
    // The check comes before the opener is even looked up, so a blocked address gets the same
    // answer on every platform. The page receives only a fixed text; the address itself goes to
    // the log.
    if (!url_allowed(a.url)) {
      log::warn(log::target::commands, "Blocked open_url for untrusted URL: {}", loggable(a.url));
      return error_result(AppError::other("URL not allowed"));
    }
    platform::Opener* opener = in.app.platform().opener;
    if (!opener) return std::unexpected(std::string("no opener facility"));
    return done(opener->open_url(a.url));
  });
}

}  // namespace scorvel::commands::handlers
