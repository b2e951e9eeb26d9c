#pragma once
// Small text helpers of the diagnostics module (white space and character counts in Unicode
// scalar values, not bytes).

#include <cstddef>
#include <string>
#include <string_view>

namespace scorvel::diagnostics {

// `text` without leading and trailing Unicode white space (valid UTF-8 expected).
std::string_view trim_unicode_whitespace(std::string_view text);
// The first `max_chars` characters, and whether anything was cut.
std::string_view first_chars(std::string_view text, std::size_t max_chars, bool* cut = nullptr);
// The first `max_chars` characters with "…" appended when the text was longer.
std::string cut_with_ellipsis(std::string_view text, std::size_t max_chars);

}  // namespace scorvel::diagnostics
