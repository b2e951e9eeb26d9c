#pragma once
// The language of the texts the native side builds itself (tray, settings title, dialogs):
// Chinese or English, decided at start-up and changed by save_locale (the flag is the
// application state's `chinese_ui`).

#include <optional>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace scorvel::config {

// True exactly when the text's first two bytes are "zh".
bool locale_is_chinese(std::string_view locale);

// Start-up decision: the stored locale when set; else LANG (or LANGUAGE when LANG is unset or not
// valid UTF-8) beginning "zh"; else the user's interface language.
bool resolve_native_language(const std::optional<std::string>& locale, const platform::System& system);

// The settings window's title in the native language.
std::string settings_window_title(bool chinese);

}  // namespace scorvel::config
