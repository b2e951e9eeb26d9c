/*
 * Picks Chinese or English for native texts: a stored locale decides alone, otherwise a Chinese
 * environment variable or, failing that, the interface language.
 */
#include "config/native_language.h"

#include "util/utf.h"

namespace scorvel::config {

namespace {
// A BCP-47 tag whose primary language is Chinese ("zh", "zh-TW", "zh-Hans-CN").
bool primary_language_is_chinese(std::string_view tag) {
  if (tag.size() < 2) return false;
  const bool zh = (tag[0] == 'z' || tag[0] == 'Z') && (tag[1] == 'h' || tag[1] == 'H');
  // "zh" and "zh_CN" pass; "zha" fails on its third character.
  return zh && (tag.size() == 2 || tag[2] == '-' || tag[2] == '_');
}
}  // namespace

bool locale_is_chinese(std::string_view locale) { return locale.size() >= 2 && locale.substr(0, 2) == "zh"; }

std::string settings_window_title(bool chinese) {
  return chinese ? "Pemberlo Scorvel 设置" : "Scorvel Settings";
}

bool resolve_native_language(const std::optional<std::string>& locale, const platform::System& system) {
  if (locale) return locale_is_chinese(*locale);

  std::optional<std::string> variable = system.env("LANG");
  // A valid LANG hides LANGUAGE even when it is not Chinese; "en_US" then leaves the decision to
  // the interface language.
  if (!variable || !utf::is_valid_utf8(*variable)) variable = system.env("LANGUAGE");
  if (variable && utf::is_valid_utf8(*variable) && locale_is_chinese(*variable)) return true;

  return primary_language_is_chinese(system.user_ui_language());
}

}  // namespace scorvel::config
