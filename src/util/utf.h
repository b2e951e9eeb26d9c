#pragma once
// UTF-8 / UTF-16 conversions. Invalid input never fails: bad sequences and unpaired surrogates
// become U+FFFD.

#include <string>
#include <string_view>

namespace scorvel::utf {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);
// Number of code points in valid UTF-8 (invalid bytes count one each).
std::size_t code_point_count(std::string_view text);
// The longest prefix of at most `max_bytes` bytes that does not split a code point.
std::string_view truncate_to_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace scorvel::utf
