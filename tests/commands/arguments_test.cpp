/*
 * Checks how arguments are decoded from a command call's JSON, comparing both the decoded values
 * and the exact refusal texts. The single-value decoders have different result types, so they are
 * wrapped into one signature and driven from one table of cases, all reading the key `n`. Records
 * are decoded through a reader function that supplies its own message. The last test decodes a
 * whole struct through a table of fields, where the order of the table decides which fault is
 * answered.
 */
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace scorvel::commands::test {
namespace {

using shell::Json;

// Every kind answers a JSON value (none as null) or its error text.
using Decode = std::function<std::expected<Json, std::string>(const shell::CommandCall&)>;

// Adapts a decoder to the Decode signature by turning its result into JSON. The decoder is
// captured by value, so the returned function can outlive this call.
template <typename F>
Decode kind(F f) {
  return [f](const shell::CommandCall& call) -> std::expected<Json, std::string> {
    auto read = f(call, "n");
    if (!read) return std::unexpected(read.error());
    // Tells optional results from plain ones: an optional has has_value(), a string, bool or
    // number has not. The check works as a compile-time choice because the type of `read` depends
    // on F.
    if constexpr (requires { read->has_value(); }) {
      if (!read->has_value()) return Json();
      // Two steps of unwrapping: the first star opens the expected, the second the optional inside
      // it.
      return Json(**read);
    } else {
      return Json(*read);
    }
  };
}

// One row of the table. An empty `reason` marks a success, so a refusal must always carry text,
// and `value` is then ignored.
struct Case {
  // Must be a key of the `kinds` map; kinds.at throws for an unknown one.
  std::string kind;
  std::string args;
  Json value;           // when ok
  std::string reason;   // when refused: the text after "invalid args `n` for command `cmd`: "
};

TEST(ArgumentKinds, DecodeByTheirRulesAndAnswerTheSharedTexts) {
  const std::map<std::string, Decode> kinds = {
      {"text", kind(args::text)},
      {"optional text", kind(args::optional_text)},
      {"bool", kind(args::boolean)},
      {"number", kind(args::number)},
      {"optional number", kind(args::optional_number)},
      {"u64", kind(args::unsigned64)},
      {"optional u64", kind(args::optional_unsigned64)},
      {"i64", kind(args::signed64)},
      {"u32", kind(args::unsigned32)},
      {"optional u32", kind(args::optional_unsigned32)},
  };
  // The text after the common prefix, so a missing key is answered in full as "invalid args `n`
  // for command `cmd`: command cmd missing required key n".
  const std::string missing = "command cmd missing required key n";
  // The integer rows sit on the edges of each type. 4294967296 is one above the u32 maximum and is
  // refused as an integer out of range. 18446744073709551616 is one above the u64 maximum, no
  // longer fits a JSON integer and is therefore refused as a floating point number.
  // 9223372036854775808 is too large for i64 but still fits an unsigned integer, so its text says
  // integer.
  const std::vector<Case> cases = {
      // Absent keys: required kinds refuse, optional ones give none; null likewise.
      {"text", R"({})", nullptr, missing},
      {"text", R"({"N": "x"})", nullptr, missing},  // keys match with their letter case
      {"text", R"(["x"])", nullptr, missing},       // not an object: every key is absent
      {"text", R"("n")", nullptr, missing},
      {"text", R"({"n": null})", nullptr, "invalid type: null, expected a string"},
      {"text", R"({"n": 5})", nullptr, "invalid type: integer `5`, expected a string"},
      {"text", R"({"n": "", "extra": 1})", "", ""},
      {"optional text", R"({})", nullptr, ""},
      {"optional text", R"({"n": null})", nullptr, ""},
      {"optional text", R"({"n": "a"})", "a", ""},
      {"optional text", R"({"n": false})", nullptr, "invalid type: boolean `false`, expected a string"},
      {"bool", R"({"n": false})", false, ""},
      {"bool", R"({"n": "false"})", nullptr, "invalid type: string \"false\", expected a boolean"},
      {"bool", R"({"n": 0})", nullptr, "invalid type: integer `0`, expected a boolean"},
      {"bool", R"([])", nullptr, missing},
      // Numbers: any JSON number, never a string.
      {"number", R"({"n": 1.5})", 1.5, ""},
      {"number", R"({"n": -7})", -7.0, ""},
      {"number", R"({"n": "1.5"})", nullptr, "invalid type: string \"1.5\", expected f64"},
      {"number", R"({"n": null})", nullptr, "invalid type: null, expected f64"},
      {"optional number", R"({"n": null})", nullptr, ""},
      {"optional number", R"({"n": 2})", 2.0, ""},
      {"optional number", R"({"n": [2]})", nullptr, "invalid type: sequence, expected f64"},
      // Integers: within range, no fraction, no strings.
      {"u32", R"({"n": 4294967295})", 4294967295u, ""},
      {"u32", R"({"n": 0})", 0u, ""},
      {"u32", R"({"n": 4294967296})", nullptr, "invalid value: integer `4294967296`, expected u32"},
      {"u32", R"({"n": -5})", nullptr, "invalid value: integer `-5`, expected u32"},
      {"u32", R"({"n": 1.5})", nullptr, "invalid type: floating point `1.5`, expected u32"},
      {"u32", R"({"n": 7.0})", nullptr, "invalid type: floating point `7.0`, expected u32"},
      {"u32", R"({"n": "7"})", nullptr, "invalid type: string \"7\", expected u32"},
      {"u32", R"({"n": null})", nullptr, "invalid type: null, expected u32"},
      {"optional u32", R"({})", nullptr, ""},
      {"optional u32", R"({"n": null})", nullptr, ""},
      {"optional u32", R"({"n": 4294967296})", nullptr, "invalid value: integer `4294967296`, expected u32"},
      {"u64", R"({"n": 18446744073709551615})", 18446744073709551615u, ""},
      {"u64", R"({"n": 18446744073709551616})", nullptr,
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"u64", R"({"n": -1})", nullptr, "invalid value: integer `-1`, expected u64"},
      {"u64", R"({"n": "7"})", nullptr, "invalid type: string \"7\", expected u64"},
      {"optional u64", R"({})", nullptr, ""},
      {"optional u64", R"({"n": null})", nullptr, ""},
      {"optional u64", R"({"n": 800})", 800u, ""},
      {"optional u64", R"({"n": 1.5})", nullptr, "invalid type: floating point `1.5`, expected u64"},
      {"optional u64", R"({"n": -5})", nullptr, "invalid value: integer `-5`, expected u64"},
      {"i64", R"({"n": -5})", -5, ""},
      {"i64", R"({"n": -9223372036854775808})", std::numeric_limits<std::int64_t>::min(), ""},
      {"i64", R"({"n": 9223372036854775807})", std::numeric_limits<std::int64_t>::max(), ""},
      {"i64", R"({"n": 9223372036854775808})", nullptr, "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64", R"({"n": 1e3})", nullptr, "invalid type: floating point `1000.0`, expected i64"},
      {"i64", R"({})", nullptr, missing},
  };
  for (const auto& c : cases) {
    // An ASSERT that fails in this loop ends the whole test, so the trace names the row that
    // stopped it.
    SCOPED_TRACE(c.kind + " " + c.args);
    const shell::CommandCall call{.name = "cmd", .args = Json::parse(c.args)};
    auto read = kinds.at(c.kind)(call);
    if (c.reason.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, c.value);
      // JSON numbers compare equal across types, so 2 equals 2.0. Comparing the types as well
      // proves that `number` turned the integer 2 into a floating point value.
      EXPECT_EQ(read->type(), c.value.type());
    } else {
      ASSERT_FALSE(read.has_value()) << read->dump();
      EXPECT_EQ(read.error(), "invalid args `n` for command `cmd`: " + c.reason);
    }
  }
}

// The reader answers the number of keys, so each result shows that the reader saw the value under
// `n` and not the whole argument object.
TEST(ArgumentKinds, RecordsUseTheirReadersMessage) {
  auto reader = [](const Json& value) -> std::expected<int, std::string> {
    if (!value.is_object()) return std::unexpected(std::string("expected a map"));
    return static_cast<int>(value.size());
  };
  auto decode = [&](const std::string& text) {
    return args::record(shell::CommandCall{.name = "cmd", .args = Json::parse(text)}, "n", reader);
  };
  auto decode_optional = [&](const std::string& text) {
    return args::optional_record(shell::CommandCall{.name = "cmd", .args = Json::parse(text)}, "n", reader);
  };
  EXPECT_EQ(decode(R"({"n": {"a": 1, "b": 2}})").value(), 2);
  EXPECT_EQ(decode(R"({"n": 5})").error(), "invalid args `n` for command `cmd`: expected a map");
  // A required record hands null to its reader, which refuses it in its own words; the optional
  // form below answers none for null instead.
  EXPECT_EQ(decode(R"({"n": null})").error(), "invalid args `n` for command `cmd`: expected a map");
  EXPECT_EQ(decode(R"({})").error(), "invalid args `n` for command `cmd`: command cmd missing required key n");
  EXPECT_EQ(decode_optional(R"({})").value(), std::nullopt);
  EXPECT_EQ(decode_optional(R"({"n": null})").value(), std::nullopt);
  // An empty object is present, so it reaches the reader and gives 0, which differs from the none
  // of an absent key.
  EXPECT_EQ(decode_optional(R"({"n": {}})").value(), 0);
  EXPECT_EQ(decode_optional(R"({"n": []})").error(), "invalid args `n` for command `cmd`: expected a map");
}


// A small command's table: the decoder reads the fields in this order.
struct Sample {
  std::uint64_t generation = 0;
  // Stays empty when the key is absent or null; the other three fields have no such state and are
  // required.
  std::optional<std::uint32_t> width;
  int selection = 0;
  double scale = 0;
};

// A named function because the table passes it to record_of as a template argument.
std::expected<int, std::string> read_selection(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("expected a map"));
  return static_cast<int>(value.size());
}

// Each entry ties a JSON key to a member and to the decoder that fills it, so the decoder's result
// must suit the member's type. Reordering the entries changes which error a call with several
// faults gets.
constexpr std::tuple kSampleFields{
    args::field("generation", &Sample::generation, args::unsigned64),
    args::field("width", &Sample::width, args::optional_unsigned32),
    args::field("selection", &Sample::selection, args::record_of<read_selection>),
    args::field("scale", &Sample::scale, args::number),
};

// In the row with "scale": "x", width 1.5 and generation -1, all three given values are wrong and
// `selection` is missing, yet the answer names `generation`, the first entry of the table,
// although its key comes last in the text.
TEST(ArgumentTable, FillsTheRecordOrAnswersTheFirstFieldRefusedInTableOrder) {
  struct Row {
    std::string args;
    std::string error;  // empty: decoded
  };
  const std::string prefix = "invalid args ";
  const std::vector<Row> cases = {
      {R"({"generation": 3, "width": 640, "selection": {"a": 1, "b": 2}, "scale": 1.5})", ""},
      {R"({"generation": 3, "width": null, "selection": {}, "scale": 2})", ""},
      {R"({"selection": {}, "scale": 1})",
       "`generation` for command `cmd`: command cmd missing required key generation"},
      // Several faults: the first field of the table answers, whatever the order of the keys.
      {R"({"scale": "x", "width": 1.5, "generation": -1})",
       "`generation` for command `cmd`: invalid value: integer `-1`, expected u64"},
      {R"({"generation": 1, "width": 1.5, "selection": 5})",
       "`width` for command `cmd`: invalid type: floating point `1.5`, expected u32"},
      {R"({"generation": 1, "selection": 5, "scale": 1})", "`selection` for command `cmd`: expected a map"},
      {R"({"generation": 1, "selection": {}, "scale": "1"})",
       "`scale` for command `cmd`: invalid type: string \"1\", expected f64"},
      {R"({"generation": 1, "selection": {}})", "`scale` for command `cmd`: command cmd missing required key scale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const shell::CommandCall call{.name = "cmd", .args = Json::parse(c.args)};
    auto decoded = args::decode(call, kSampleFields);
    if (!c.error.empty()) {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), prefix + c.error);
      // A refused row has no record to compare.
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    const Json given = Json::parse(c.args);
    EXPECT_EQ(decoded->generation, 3u);
    // 640 is the one width that the accepted rows give besides null, so a new accepted row with
    // another width needs this line changed. The key must also be present in such a row, since a
    // const JSON object cannot be indexed by a key it lacks.
    EXPECT_EQ(decoded->width, given["width"].is_null() ? std::nullopt : std::optional<std::uint32_t>(640));
    // read_selection answers the number of keys, so {"a": 1, "b": 2} must give 2.
    EXPECT_EQ(decoded->selection, static_cast<int>(given["selection"].size()));
    EXPECT_EQ(decoded->scale, given["scale"].get<double>());
  }
}

}  // namespace
}  // namespace scorvel::commands::test
