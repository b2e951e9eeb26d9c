/*
 * Checks how one diagnostic event is read from JSON, written back as a compact line, and sorted
 * into bounded in-memory rings. The reader takes either an object or a five-element array and
 * returns an error instead of a partly filled event. The round-trip test ties reader and writer
 * together, since a line the writer makes has to come back as an equal event.
 */
#include "diagnostics/diagnostic_event.h"

#include <gtest/gtest.h>

namespace scorvel::diagnostics {
namespace {

// The ring tests depend only on category and ts, so level and message are fixed.
DiagnosticEvent event(std::string category, std::uint64_t ts = 1) {
  return {ts, "info", std::move(category), "m", std::nullopt};
}

TEST(DiagnosticEventReader, AcceptsAndRejectsByTable) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The ts rows bracket the unsigned 64-bit range: 18446744073709551615 is its largest value and
  // passes, one more fails. A number written with a fraction or exponent fails even when it is
  // whole, as 1e3 is. Unknown keys are tolerated, but the array form has no optional tail: detail
  // needs its place, null if absent.
  const Case cases[] = {
      {R"({"ts":5,"level":"info","category":"action","message":"m"})", true},
      {R"({"ts":5,"level":"info","category":"action","message":"m","extra":[1]})", true},
      {R"(  {"ts":0,"level":"fatal","category":"c","message":""}  )", true},
      {R"({"ts":18446744073709551615,"level":"i","category":"c","message":"m"})", true},
      {R"([5,"info","action","m",null])", true},
      {R"([5,"info","action","m",{"a":1}])", true},
      {R"({"ts":5,"level":"info","category":"action"})", false},            // no message
      {R"({"ts":-1,"level":"info","category":"action","message":"m"})", false},
      {R"({"ts":1.5,"level":"info","category":"action","message":"m"})", false},
      {R"({"ts":1e3,"level":"info","category":"action","message":"m"})", false},
      {R"({"ts":18446744073709551616,"level":"i","category":"c","message":"m"})", false},
      {R"({"ts":"5","level":"info","category":"action","message":"m"})", false},
      {R"({"ts":5,"level":"info","category":7,"message":"m"})", false},
      {R"({"TS":5,"level":"info","category":"action","message":"m"})", false},  // keys are case-sensitive
      {R"({"ts":5,"ts":6,"level":"info","category":"action","message":"m"})", false},  // twice
      {R"({"ts":5,"level":"info","category":"action","message":"m"} x)", false},
      {R"([5,"info","action","m"])", false},
      {R"([5,"info","action","m",null,1])", false},
      {R"("event")", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deserialize_diagnostic_event(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(DiagnosticEventReader, NullDetailIsAbsentAndErrorsAreOneLine) {
  auto read = deserialize_diagnostic_event(R"({"ts":1,"level":"info","category":"c","message":"m","detail":null})");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->detail.has_value());

  auto missing = deserialize_diagnostic_event(R"({"ts":1,"level":"info","category":"c"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `message`");
}

TEST(DiagnosticEventWriter, CompactFormInFieldOrderWithSortedDetail) {
  DiagnosticEvent e{42, "warn", "ui", "tab\t\"q\" \\ é\x01", nlohmann::json::parse(R"({"b":1,"a":[2.0,0.5,true]})")};
  EXPECT_EQ(serialize_diagnostic_event(e),
            "{\"ts\":42,\"level\":\"warn\",\"category\":\"ui\",\"message\":\"tab\\t\\\"q\\\" \\\\ é\\u0001\","
            "\"detail\":{\"a\":[2.0,0.5,true],\"b\":1}}");
  // An absent detail drops the key altogether instead of writing null.
  e.detail.reset();
  EXPECT_EQ(serialize_diagnostic_event(e), R"({"ts":42,"level":"warn","category":"ui","message":"tab\t\"q\" \\ é\u0001"})");
}

TEST(DiagnosticEventWriter, RoundTripsThroughTheReader) {
  const DiagnosticEvent e{7, "error", "runtime", "line\nbreak", nlohmann::json::parse(R"({"z":{"y":null,"x":-3}})")};
  auto back = deserialize_diagnostic_event(serialize_diagnostic_event(e));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, e);
}

TEST(DiagnosticBuffers, EachRingKeepsItsNewestUpToCapacity) {
  DiagnosticBuffers buffers;
  for (std::uint64_t i = 0; i < 301; ++i) push_diagnostic_event(buffers, event("action", i));
  for (std::uint64_t i = 0; i < 51; ++i) push_diagnostic_event(buffers, event("pointer", i));
  // Console and runtime events share one ring, so the 41 alternating events overflow its 40 places
  // by one and event 0 goes.
  for (std::uint64_t i = 0; i < 41; ++i) push_diagnostic_event(buffers, event(i % 2 ? "console" : "runtime", i));
  push_diagnostic_event(buffers, event("Pointer"));  // case matters: general ring

  // The general ring received 301 action events plus the one "Pointer", 302 in all for 300 places.
  EXPECT_EQ(buffers.general_events.size(), 300u);
  EXPECT_EQ(buffers.general_events.front().ts, 2u);  // 0 and 1 were pushed out
  EXPECT_EQ(buffers.general_events.back().category, "Pointer");
  EXPECT_EQ(buffers.pointer_events.size(), 50u);
  EXPECT_EQ(buffers.pointer_events.front().ts, 1u);
  EXPECT_EQ(buffers.console_events.size(), 40u);
  EXPECT_EQ(buffers.console_events.front().ts, 1u);
}

}  // namespace
}  // namespace scorvel::diagnostics
