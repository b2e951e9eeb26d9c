/*
 * Checks the UTF-8 and UTF-16 conversions in both directions, then the repair, counting and
 * cutting of UTF-8 text. Invalid input is never an error for the converters: U+FFFD takes its
 * place.
 */
#include "util/utf.h"

#include <gtest/gtest.h>

namespace scorvel::utf {
namespace {

TEST(Utf, RoundTripsAndReplacesInvalidInput) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case valid[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : valid) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    EXPECT_TRUE(is_valid_utf8(c.utf8));
  }
  // The literal is split because a hex escape would otherwise swallow the b as another digit.
  EXPECT_EQ(utf8_to_utf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(utf8_to_utf16("\xE4\xB8"), u"\uFFFD");          // cut sequence
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD");      // encoded surrogate
  EXPECT_EQ(utf16_to_utf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // lone surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));                  // overlong
  EXPECT_EQ(sanitize_utf8("ok\xFE"), "ok\xEF\xBF\xBD");
  EXPECT_EQ(code_point_count("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), 3u);
}

TEST(Utf, TruncationNeverSplitsACodePoint) {
  EXPECT_EQ(truncate_to_bytes("tindrelo-quit-watchdog", 15), "tindrelo-quit-w");
  // Fourteen letters leave one byte, too few for the three-byte character, so it is dropped whole.
  EXPECT_EQ(truncate_to_bytes("abcdefghijklmn\xE4\xB8\xAD", 15), "abcdefghijklmn");
  EXPECT_EQ(truncate_to_bytes("short", 15), "short");
}

}  // namespace
}  // namespace scorvel::utf
