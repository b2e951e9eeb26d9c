/*
 * Copies a text into a quoted, escaped form byte by byte; bytes from 0x80 up, and so UTF-8
 * sequences, pass through unchanged.
 */
#include "util/debug_text.h"

#include <fmt/format.h>

namespace scorvel {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // Unsigned, or bytes from 0x80 up could be negative and pass for control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace scorvel
