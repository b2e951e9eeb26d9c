/*
 * Reads a shortcut text into a platform::Accelerator. The text is cut at each "+", the words are
 * trimmed, and each is tried as a modifier and then as a key. The key has to come last, and the
 * first word that does not fit ends the parse with an error.
 */
#include "shortcuts/accelerator.h"

#include <fmt/format.h>

#include <cctype>

namespace scorvel::shortcuts {

namespace {

std::string upper(std::string_view word) {
  // std::toupper is undefined for negative values other than EOF, which bytes of non-ASCII text
  // can be where char is signed; hence the cast.
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view word) {
  constexpr std::string_view kBlank = " \t";
  const auto first = word.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // For " Ctrl " the first non-blank is at 1 and the last at 4, so 4 - 1 + 1 = 4 characters
  // remain.
  return word.substr(first, word.find_last_not_of(kBlank) - first + 1);
}

// Sets the modifier a word names; false when the word is no modifier.
bool apply_modifier(std::string_view word, platform::Accelerator& accelerator) {
  // The word must already be in upper case. Naming a modifier twice is accepted: "Ctrl+Control+A"
  // equals "Ctrl+A".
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
    auto key = platform::hotkey_key_name(text);
    if (!key) return std::unexpected(fmt::format("unknown key \"{}\" in shortcut \"{}\"", text, text));
    accelerator.key = std::string(*key);
    return accelerator;
  }
  bool have_key = false;
  std::string_view rest = text;
  for (;;) {
    const auto plus = rest.find('+');
    const std::string_view raw = rest.substr(0, plus);
    const std::string_view word = trim(raw);
    // Catches "Ctrl++A" and also "Ctrl+": there the rest is empty after the last "+", and the loop
    // runs once more on it.
    if (word.empty()) return std::unexpected(fmt::format("empty word in shortcut \"{}\"", text));
    // Tested before the modifiers, so "A+Ctrl" is refused as well as "A+B".
    if (have_key) return std::unexpected(fmt::format("\"{}\" follows the key in shortcut \"{}\"", word, text));
    const std::string spelled = upper(word);
    if (!apply_modifier(spelled, accelerator)) {
      auto key = platform::hotkey_key_name(word);
      if (!key) return std::unexpected(fmt::format("unknown key \"{}\" in shortcut \"{}\"", word, text));
      accelerator.key = std::string(*key);
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  // Reached by texts made of modifiers alone, such as "Ctrl+Shift".
  if (!have_key) return std::unexpected(fmt::format("no key in shortcut \"{}\"", text));
  return accelerator;
}

platform::Accelerator escape_accelerator() {
  platform::Accelerator escape;
  escape.key = "Escape";
  return escape;
}

}  // namespace scorvel::shortcuts
