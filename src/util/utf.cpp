/*
 * Converts between UTF-8 and UTF-16, and repairs, checks, counts and cuts UTF-8. The functions
 * that take UTF-8 walk it with decode_one, which moves the index on by at least one byte per call,
 * so their loops end on malformed input too. Re-encoded text goes through append_utf8, which
 * checks nothing: surrogates must have become U+FFFD before it is called.
 */
#include "util/utf.h"

namespace scorvel::utf {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`, advancing it; returns U+FFFD for a bad sequence (one byte).
char32_t decode_one(std::string_view s, std::size_t& i) {
  // The cast keeps bytes from 0x80 up positive where char is signed. The caller keeps i below
  // s.size(), since the lead byte is read at once.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 could only start overlong forms, and F5 upwards only values past U+10FFFF, so these
  // and stray continuation bytes take the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t k = i + 1;
  for (int n = 0; n < extra; ++n, ++k) {
    // In E2 82 41 the 41 stops the loop with k at 2, so E2 82 gives one U+FFFD and the "A" is
    // decoded next.
    if (k >= s.size() || (byte(k) & 0xC0) != 0x80) {
      i = k;  // skip the maximal bad prefix
      return kReplacement;
    }
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  // Well-formed bits can still name a wrong value: E0 80 80 gives 0, below the min of 0x800, and
  // ED A0 80 gives the surrogate D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    i = k;
    return kReplacement;
  }
  i = k;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = decode_one(text, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves v = 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200
      // give DE00.
      const char32_t v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = kReplacement;
    }
    append_utf8(out, unit);
  }
  return out;
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_utf8(out, decode_one(text, i));
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // A U+FFFD really present in the text decodes to the same value as an error, so its own bytes
    // EF BF BD are let through.
    if (decode_one(text, i) == kReplacement &&
        !(i - start == 3 && static_cast<unsigned char>(text[start]) == 0xEF &&
          static_cast<unsigned char>(text[start + 1]) == 0xBF &&
          static_cast<unsigned char>(text[start + 2]) == 0xBD)) {
      return false;
    }
  }
  return true;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) decode_one(text, i);
  return count;
}

std::string_view truncate_to_bytes(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    decode_one(text, i);
    // With "a", a three-byte character and max_bytes 3, i goes to 1 and then 4, and the cut stays
    // at 1.
    if (i > max_bytes) break;
    end = i;
  }
  return text.substr(0, end);
}

}  // namespace scorvel::utf
