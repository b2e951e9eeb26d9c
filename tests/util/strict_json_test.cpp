/*
 * Pins down the strict JSON parser by what it accepts and by the exact error it gives for what it
 * refuses. Texts go through parse_strict_json or its order-keeping counterpart, and the error's
 * display, path, message or repeated key is compared. Display texts are matched whole, so a change
 * in wording or in how positions are counted breaks these tests.
 */
#include "util/strict_json.h"

#include <gtest/gtest.h>

namespace scorvel::json {
namespace {

// Depth 2 gives "[[]]". The brackets always balance, so a refusal can only come from the depth.
// The depth must not be negative, since it becomes an unsigned length.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, AcceptsOrdinaryDocumentsAndKeepsOrderWhenAsked) {
  // The default nlohmann::json object sorts its keys and would dump "a" before "b", so this match
  // depends on insertion order being kept.
  auto value = parse_strict_ordered(R"( {"b": 1, "a": [true, null, 2.5, "x"], "c": {}} )");
  ASSERT_TRUE(value.has_value()) << value.error().display();
  EXPECT_EQ(value->dump(), R"({"b":1,"a":[true,null,2.5,"x"],"c":{}})");
  auto plain = parse_strict_json("-12");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, -12);
}

TEST(StrictJson, RefusesWithOneLineTextAndPosition) {
  struct Case {
    std::string text;
    std::string display;
  };
  // The column is that of the last character read when the error shows. In the first row that is
  // the closing quote of the second "a", the 12th character; empty input has read nothing, hence
  // column 0.
  const Case cases[] = {
      {R"({"a": 1, "a": 2})", "duplicate field `a` at line 1 column 12"},
      {"{\n  \"k\": {\"x\": 1,\n  \"x\": 2}}", "duplicate field `x` at line 3 column 5"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {R"({"a": 1)", "EOF while parsing an object at line 1 column 7"},
      {"[1, 2,]", "trailing comma at line 1 column 7"},
      {R"({"a": 1,})", "trailing comma at line 1 column 9"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"1e400", "number out of range at line 1 column 5"},
  };
  for (const auto& c : cases) {
    auto value = parse_strict_json(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().display(), c.display) << c.text;
    EXPECT_EQ(value.error().display().find('\n'), std::string::npos);
  }
}

TEST(StrictJson, ARefusedValueSaysWhereItStands) {
  struct Case {
    std::string text;
    std::vector<std::string> path;
    std::string duplicate_key;
  };
  // The path names the containers around the repeated key, not the key itself. Array positions are
  // text counted from zero, so the second element of the list is "1". Containers already closed,
  // such as "done", must drop out again.
  const Case cases[] = {
      {R"({"a": 1, "a": 2})", {}, "a"},
      {R"({"args": {"general": {"x": [1, {}], "theme": 1, "theme": 2}}})", {"args", "general"}, "theme"},
      {R"({"list": [{"k": 1}, {"k": 1, "k": 2}]})", {"list", "1"}, "k"},
      {R"({"done": {"a": [[]]}, "next": {"z": 1, "z": 2}})", {"next"}, "z"},
  };
  for (const auto& c : cases) {
    auto value = parse_strict_json(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().path, c.path) << c.text;
    EXPECT_EQ(value.error().duplicate_key, c.duplicate_key) << c.text;
  }
  EXPECT_TRUE(parse_strict_json("[1,").error().path.empty());  // syntax errors carry no place
}

TEST(StrictJson, ANulByteIsACharacterNotTheEnd) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string display;
  };
  // The s suffix keeps the bytes after a NUL. Without it the first text would shrink to "{}",
  // which is a valid document.
  const Case cases[] = {
      {"{}\0garbage"s, "trailing characters at line 1 column 3"},
      {"[1,\0]"s, "syntax error while parsing value - invalid literal; last read: '1,<U+0000>' at line 1 column 4"},
      {"\0"s, "syntax error while parsing value - invalid literal; last read: '<U+0000>' at line 1 column 1"},
      {"[\"a\0\"]"s,
       "syntax error while parsing value - invalid string: control character U+0000 (NUL) must be escaped to "
       "\\u0000; last read: '\"a<U+0000>' at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto value = parse_strict_ordered(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().display(), c.display);
  }
  // Escaped, it is an ordinary character of a string.
  EXPECT_EQ(parse_strict_json(R"(["a\u0000"])").value()[0].get<std::string>(), "a\0"s);
}

TEST(StrictJson, TheQuotedTextBeforeAnErrorIsShort) {
  struct Case {
    std::string text;
    std::string display;
  };
  // Column 100004 is the three characters "[0.", then 100000 digits, then the x. The quote keeps
  // the last 32 of them behind the dots.
  const Case cases[] = {
      // Five megabytes of line feeds before a stray byte: the place is exact, the quote short.
      {"[" + std::string(5'000'000, '\n') + "x",
       "syntax error while parsing value - invalid literal; last read: '[<U+000A><U+000A>x' at line 5000001 column 1"},
      {"[\r\n\t \t x", "syntax error while parsing value - invalid literal; last read: '[<U+000D> x' at line 2 column 5"},
      // A long number before one: only its end is quoted.
      {"[0." + std::string(100'000, '1') + "x",
       "syntax error while parsing array - invalid literal; last read: '..." + std::string(31, '1') +
           "x'; expected ']' at line 1 column 100004"},
      {"[1, tru]", "syntax error while parsing value - invalid literal; last read: '1, tru]' at line 1 column 8"},
  };
  for (const auto& c : cases) {
    auto value = parse_strict_json(c.text);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().display(), c.display);
  }
}

TEST(StrictJson, ObjectsOfManyKeysKeepOrderAndFindTheRepeatedOne) {
  std::string text = "{";
  for (int i = 0; i < 50000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  auto whole = parse_strict_ordered(text + "}");
  ASSERT_TRUE(whole.has_value()) << whole.error().display();
  ASSERT_EQ(whole->size(), 50000u);
  EXPECT_EQ(whole->begin().key(), "k0");
  // Sorted keys would end in "k9999", so 49999 here proves insertion order; "k0" comes first
  // either way.
  EXPECT_EQ(whole->back(), 49999);
  auto repeated = parse_strict_ordered(text + ",\"k7\":1}");
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().duplicate_key, "k7");
}

TEST(StrictJson, NestingIsBoundedAt128) {
  EXPECT_TRUE(parse_strict_json(nested_arrays(128)).has_value());
  auto too_deep = parse_strict_json(nested_arrays(129));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
  // Far deeper input fails the same way instead of exhausting the stack.
  auto huge = parse_strict_json(nested_arrays(200000));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message, "recursion limit exceeded");
}

TEST(StrictJson, LineColumnCountsFromOne) {
  EXPECT_EQ(line_column("ab\ncd", 0).line, 1u);
  EXPECT_EQ(line_column("ab\ncd", 4).line, 2u);
  EXPECT_EQ(line_column("ab\ncd", 4).column, 1u);
  EXPECT_EQ(line_column("ab", 99).column, 2u);
}

}  // namespace
}  // namespace scorvel::json
