#pragma once

#include <string_view>
#include <vector>

namespace scorvel::win32 {

// The text's UTF-16 code units followed by one 0 unit, as Windows calls take them.
std::vector<char16_t> to_wide_nul(std::string_view text);

}  // namespace scorvel::win32
