#include "util/json_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace scorvel::json {
namespace {

// Every reader's refusal text, once: what each kind answers a value it cannot take. The readers
// of the configuration, the command arguments and the diagnostic events all answer these.
TEST(JsonValueTexts, EachKindAnswersTheDocumentedTextForEachRefusedValue) {
  using Read = std::function<std::expected<nlohmann::json, std::string>(const nlohmann::json&)>;
  auto kind = [](auto reader) -> Read {
    return [reader](const nlohmann::json& value) -> std::expected<nlohmann::json, std::string> {
      auto read = reader(value);
      if (!read) return std::unexpected(read.error());
      return nlohmann::json(*read);
    };
  };
  const std::map<std::string, Read> kinds = {
      {"string", kind(read_string<nlohmann::json>)}, {"bool", kind(read_bool<nlohmann::json>)},
      {"f64", kind(read_f64<nlohmann::json>)},       {"u64", kind(read_u64<nlohmann::json>)},
      {"u32", kind(read_u32<nlohmann::json>)},       {"i64", kind(read_i64<nlohmann::json>)},
  };
  struct Case {
    std::string kind;
    std::string json;
    std::string text;  // empty: read
  };
  const std::vector<Case> cases = {
      // How each kind of value is named.
      {"u32", "null", "invalid type: null, expected u32"},
      {"u32", "true", "invalid type: boolean `true`, expected u32"},
      {"u32", R"("7")", R"(invalid type: string "7", expected u32)"},
      {"u32", R"("a\"b\n\u0001")", R"(invalid type: string "a\"b\n\u{1}", expected u32)"},
      {"u32", "[1]", "invalid type: sequence, expected u32"},
      {"u32", "{}", "invalid type: map, expected u32"},
      {"string", "5", "invalid type: integer `5`, expected a string"},
      {"string", "-5", "invalid type: integer `-5`, expected a string"},
      {"bool", "0", "invalid type: integer `0`, expected a boolean"},
      {"f64", R"("1.5")", R"(invalid type: string "1.5", expected f64)"},
      // Numbers with a fraction: shortest digits, no exponent, ".0" when whole.
      {"u32", "2.0", "invalid type: floating point `2.0`, expected u32"},
      {"u32", "1.5", "invalid type: floating point `1.5`, expected u32"},
      {"u64", "1e20", "invalid type: floating point `100000000000000000000.0`, expected u64"},
      {"u64", "18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"i64", "-1e3", "invalid type: floating point `-1000.0`, expected i64"},
      {"i64", "1e-7", "invalid type: floating point `0.0000001`, expected i64"},
      {"i64", "-0.0", "invalid type: floating point `-0.0`, expected i64"},
      // Integers of the right kind outside the range are invalid values, the same for every
      // unsigned reader.
      {"u64", "-1", "invalid value: integer `-1`, expected u64"},
      {"u32", "-1", "invalid value: integer `-1`, expected u32"},
      {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"i64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      // And what they take.
      {"u64", "18446744073709551615", ""},
      {"u32", "4294967295", ""},
      {"i64", "-9223372036854775808", ""},
      {"f64", "-7", ""},
      {"string", R"("")", ""},
      {"bool", "false", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.json);
    const auto value = nlohmann::json::parse(c.json);
    auto read = kinds.at(c.kind)(value);
    if (c.text.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, value.is_number() && c.kind == "f64" ? nlohmann::json(value.get<double>()) : value);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.text);
    }
  }
  // The ordered form of a value is named alike.
  EXPECT_EQ(invalid_value(nlohmann::ordered_json(-5), "u64"), "invalid value: integer `-5`, expected u64");
}

}  // namespace
}  // namespace scorvel::json
