/*
 * Widens UTF-8 text into a zero-terminated UTF-16 buffer; malformed sequences arrive as U+FFFD.
 */
#include "win32/wide.h"

#include "util/utf.h"

namespace scorvel::win32 {

std::vector<char16_t> to_wide_nul(std::string_view text) {
  const std::u16string units = utf::utf8_to_utf16(text);
  std::vector<char16_t> wide(units.begin(), units.end());
  wide.push_back(u'\0');
  return wide;
}

}  // namespace scorvel::win32
