#include "shortcuts/accelerator.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <utility>

namespace scorvel::shortcuts {

namespace {

std::string upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view word) {
  constexpr std::string_view kBlank = " \t";
  const auto first = word.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return word.substr(first, word.find_last_not_of(kBlank) - first + 1);
}

// Spellings (upper case) and the canonical name each one stands for.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {"ESC", "Escape"},          {"ESCAPE", "Escape"},
    {"SPACE", "Space"},         {"ENTER", "Enter"},
    {"RETURN", "Enter"},        {"TAB", "Tab"},
    {"BACKSPACE", "Backspace"}, {"DELETE", "Delete"},
    {"DEL", "Delete"},          {"INSERT", "Insert"},
    {"HOME", "Home"},           {"END", "End"},
    {"PAGEUP", "PageUp"},       {"PAGEDOWN", "PageDown"},
    {"UP", "ArrowUp"},          {"ARROWUP", "ArrowUp"},
    {"DOWN", "ArrowDown"},      {"ARROWDOWN", "ArrowDown"},
    {"LEFT", "ArrowLeft"},      {"ARROWLEFT", "ArrowLeft"},
    {"RIGHT", "ArrowRight"},    {"ARROWRIGHT", "ArrowRight"},
    {"PRINTSCREEN", "PrintScreen"}, {"SCROLLLOCK", "ScrollLock"},
    {"PAUSE", "Pause"},         {"CAPSLOCK", "CapsLock"},
    {"NUMLOCK", "NumLock"},     {"MINUS", "Minus"},
    {"-", "Minus"},             {"EQUAL", "Equal"},
    {"=", "Equal"},             {"BRACKETLEFT", "BracketLeft"},
    {"[", "BracketLeft"},       {"BRACKETRIGHT", "BracketRight"},
    {"]", "BracketRight"},      {"BACKSLASH", "Backslash"},
    {"\\", "Backslash"},        {"SEMICOLON", "Semicolon"},
    {";", "Semicolon"},         {"QUOTE", "Quote"},
    {"'", "Quote"},             {"BACKQUOTE", "Backquote"},
    {"`", "Backquote"},         {"COMMA", "Comma"},
    {",", "Comma"},             {"PERIOD", "Period"},
    {".", "Period"},            {"SLASH", "Slash"},
    {"/", "Slash"},             {"NUMPADADD", "NumpadAdd"},
    {"NUMADD", "NumpadAdd"},    {"NUMPADSUBTRACT", "NumpadSubtract"},
    {"NUMSUBTRACT", "NumpadSubtract"}, {"NUMPADMULTIPLY", "NumpadMultiply"},
    {"NUMMULTIPLY", "NumpadMultiply"}, {"NUMPADDIVIDE", "NumpadDivide"},
    {"NUMDIVIDE", "NumpadDivide"}, {"NUMPADDECIMAL", "NumpadDecimal"},
    {"NUMDECIMAL", "NumpadDecimal"}, {"NUMPADENTER", "NumpadEnter"},
    {"NUMENTER", "NumpadEnter"}, {"AUDIOVOLUMEUP", "AudioVolumeUp"},
    {"AUDIOVOLUMEDOWN", "AudioVolumeDown"}, {"AUDIOVOLUMEMUTE", "AudioVolumeMute"},
};

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The canonical name of a key word (given in upper case); none when it names no key.
std::optional<std::string> key_name(std::string_view word) {
  if (word.size() == 1 && ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= '0' && word[0] <= '9')))
    return std::string(word);
  // "KeyA", "Digit1", "Numpad1" / "Num1" as the browsers name them.
  if (word.size() == 4 && word.starts_with("KEY") && word[3] >= 'A' && word[3] <= 'Z') return std::string(word.substr(3));
  if (word.size() == 6 && word.starts_with("DIGIT") && all_digits(word.substr(5))) return std::string(word.substr(5));
  for (std::string_view prefix : {"NUMPAD", "NUM"}) {
    if (word.size() == prefix.size() + 1 && word.starts_with(prefix) && all_digits(word.substr(prefix.size())))
      return fmt::format("Numpad{}", word.substr(prefix.size()));
  }
  if (word.size() >= 2 && word.size() <= 3 && word[0] == 'F' && all_digits(word.substr(1)) && word[1] != '0') {
    const int number = std::stoi(std::string(word.substr(1)));
    if (number >= 1 && number <= 24) return fmt::format("F{}", number);
  }
  for (const auto& [spelling, name] : kNamedKeys)
    if (spelling == word) return std::string(name);
  return std::nullopt;
}

// Sets the modifier a word names; false when the word is no modifier.
bool apply_modifier(std::string_view word, platform::Accelerator& accelerator) {
  if (word == "CTRL" || word == "CONTROL") {
    accelerator.ctrl = true;
  } else if (word == "SHIFT") {
    accelerator.shift = true;
  } else if (word == "ALT" || word == "OPTION") {
    accelerator.alt = true;
  } else if (word == "SUPER" || word == "CMD" || word == "COMMAND") {
    accelerator.super = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::expected<platform::Accelerator, std::string> parse_accelerator(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty shortcut"));
  platform::Accelerator accelerator;
  if (text.find('+') == std::string_view::npos) {
    // One word is a key on its own, blanks and all.
    auto key = key_name(upper(text));
    if (!key) return std::unexpected(fmt::format("unknown key \"{}\" in shortcut \"{}\"", text, text));
    accelerator.key = std::move(*key);
    return accelerator;
  }
  bool have_key = false;
  std::string_view rest = text;
  for (;;) {
    const auto plus = rest.find('+');
    const std::string_view raw = rest.substr(0, plus);
    const std::string_view word = trim(raw);
    if (word.empty()) return std::unexpected(fmt::format("empty word in shortcut \"{}\"", text));
    if (have_key) return std::unexpected(fmt::format("\"{}\" follows the key in shortcut \"{}\"", word, text));
    const std::string spelled = upper(word);
    if (!apply_modifier(spelled, accelerator)) {
      auto key = key_name(spelled);
      if (!key) return std::unexpected(fmt::format("unknown key \"{}\" in shortcut \"{}\"", word, text));
      accelerator.key = std::move(*key);
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (!have_key) return std::unexpected(fmt::format("no key in shortcut \"{}\"", text));
  return accelerator;
}

platform::Accelerator escape_accelerator() {
  platform::Accelerator escape;
  escape.key = "Escape";
  return escape;
}

}  // namespace scorvel::shortcuts
