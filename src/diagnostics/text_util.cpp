/*
 * Walks UTF-8 text through decode, which advances the index by at least one byte even on malformed
 * input, so every loop ends and trimming or cutting never splits a well-formed character.
 */
#include "diagnostics/text_util.h"

#include <cstdint>

namespace scorvel::diagnostics {

namespace {

// Decodes the code point at `i` (advancing it); a bad byte reads as itself, one byte long.
char32_t decode(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as one byte, so the loop below stays inside
  // the view.
  if (i + static_cast<std::size_t>(length) > text.size()) length = 1;
  // For E2 80 A6 the mask 0x0F leaves 2, and six bits from each following byte make 0x2026.
  char32_t code = length == 1 ? byte : byte & (0xFF >> (length + 1));
  for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += static_cast<std::size_t>(length);
  return code;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode(text, next))) break;
    begin = next;
  }
  // Moves past each character that isn't white space, so inner spaces stay; all-white text gives
  // an empty view.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    if (!is_white_space(decode(text, i))) end = i;
  }
  return text.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view text, std::size_t max_chars, bool* cut) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < max_chars; ++count) decode(text, i);
  if (cut) *cut = i < text.size();
  return text.substr(0, i);
}

std::string cut_with_ellipsis(std::string_view text, std::size_t max_chars) {
  bool cut = false;
  std::string out(first_chars(text, max_chars, &cut));
  if (cut) out += "\u2026";
  return out;
}

}  // namespace scorvel::diagnostics
