#pragma once
// Texts as the program's debug forms and reader messages show them.

#include <string>
#include <string_view>

namespace scorvel {

// The text in double quotes with quote, backslash, line feed, carriage return and tab escaped by a
// backslash and every other control character as \u{hex}: "a \"b\"\n".
std::string debug_quoted(std::string_view text);

}  // namespace scorvel
