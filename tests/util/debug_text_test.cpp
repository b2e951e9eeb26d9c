/*
 * Checks that debug_quoted() puts text in double quotes and escapes quotes, backslashes and
 * control characters, and that AppError::debug() quotes the same way.
 */
#include "util/debug_text.h"

#include <gtest/gtest.h>

#include "util/app_error.h"

namespace scorvel {
namespace {

TEST(DebugQuoted, EscapesLikeTheDebugForm) {
  const struct {
    // A view with an explicit length lets a case hold a NUL byte, which would end a C string.
    std::string_view text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(a "b" \c)", R"("a \"b\" \\c")"},
      {"l1\nl2\r\tx", R"("l1\nl2\r\tx")"},
      {std::string_view("\0\x01\x1b\x1f\x7f", 5), R"("\u{0}\u{1}\u{1b}\u{1f}\u{7f}")"},
      {"gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD", "\"gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD\""},  // non-ASCII unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.quoted;
  // The error debug forms quote the same way.
  EXPECT_EQ(AppError::other("a\x01").debug(), R"(Other("a\u{1}"))");
}

}  // namespace
}  // namespace scorvel
