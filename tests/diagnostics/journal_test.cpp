/*
 * Checks the diagnostics journal, a file of JSON lines that backs the in-memory rings across runs.
 * Recording an event stamps it with the journal's clock, puts it in its ring and queues its line
 * for a background writer, so the tests flush before they look at the file. Hydration goes the
 * other way and refills the rings from the file's tail. The path, clock and launch time are
 * process-wide, which is why the fixture resets the journal before and after each test.
 */
#include "diagnostics/journal.h"

#include <gtest/gtest.h>

#include "platform/fake/clock.h"
#include "support/log_capture.h"
#include "support/manual_task_runtime.h"
#include "support/temp_dir.h"
#include "support/process_cells.h"

namespace scorvel::diagnostics {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Goes through the real serializer, so that sizes and contents computed from it match what the
// journal writes for the same event.
std::string line_of(std::uint64_t ts, const std::string& category = "action", const std::string& level = "info") {
  return serialize_diagnostic_event({ts, level, category, "m", std::nullopt}) + "\n";
}

struct JournalFixture : ::testing::Test {
  TempDir dir;
  std::filesystem::path path = dir / "diagnostics.jsonl";
  platform::fake::FakeClock clock;
  Guarded<DiagnosticBuffers> rings;

  void SetUp() override {
    ::scorvel::testing::reset_journal();
    set_journal_clock(&clock);
    // One million milliseconds after the epoch; this is the 1000000 that appears as ts and launch
    // time in the tests below.
    clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'000'000)));
  }
  void TearDown() override { ::scorvel::testing::reset_journal(); }

  // The journal's worker has written every queued line.
  static void settle() { ASSERT_TRUE(flush_diagnostic_journal()); }

  // Takes the lock on the rings itself, so call it without holding one.
  std::size_t ring_total() {
    auto buffers = rings.lock();
    return buffers->general_events.size() + buffers->pointer_events.size() + buffers->console_events.size();
  }
};

TEST_F(JournalFixture, RecordStampsNowAndWritesFileAndRingInOrder) {
  set_journal_path(path);
  set_journal_path(dir / "ignored.jsonl");  // the first setter wins
  record_diagnostic_event(rings, "session", "toggle drawing requested", nlohmann::json{{"reason", "tray"}});
  settle();
  // Five milliseconds before the epoch. The timestamp is unsigned, so it must be stored as 0 and
  // not wrap to a huge number.
  clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::milliseconds(-5)));
  record_diagnostic_event(rings, "pointer", "stroke end");
  settle();

  EXPECT_EQ(read_file(path),
            "{\"ts\":1000000,\"level\":\"info\",\"category\":\"session\",\"message\":\"toggle drawing requested\","
            "\"detail\":{\"reason\":\"tray\"}}\n"
            "{\"ts\":0,\"level\":\"info\",\"category\":\"pointer\",\"message\":\"stroke end\"}\n");
  // The two events land in different rings but share one file, where they keep the order of
  // recording.
  auto buffers = rings.lock();
  ASSERT_EQ(buffers->general_events.size(), 1u);
  EXPECT_EQ(buffers->pointer_events.at(0).ts, 0u);
}

TEST_F(JournalFixture, TheApplicationsPoolWritesTheLinesAndTheRecorderOnlyWhenThereIsNone) {
  set_journal_path(path);
  // This runtime holds its jobs until run_all, which lets the test look at the moment between
  // recording and writing.
  auto runtime = std::make_shared<shell::ManualTaskRuntime>();
  write_journal_on(runtime);
  record_diagnostic_event(rings, "action", "one");
  record_diagnostic_event(rings, "action", "two");
  // Handed to the pool in one job; the recorder wrote nothing.
  EXPECT_EQ(runtime->blocking_spawned(), 1u);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The single job writes both queued lines, in the order they were recorded.
  runtime->run_all();
  const auto line = [](std::string message) {
    return serialize_diagnostic_event({1'000'000, "info", "action", std::move(message), std::nullopt}) + "\n";
  };
  EXPECT_EQ(read_file(path), line("one") + line("two"));

  // A pool that refuses work (the program is ending), or none at all: the recorder writes at once.
  runtime->shutdown();
  record_diagnostic_event(rings, "action", "three");
  runtime.reset();
  record_diagnostic_event(rings, "action", "four");
  EXPECT_EQ(read_file(path), line("one") + line("two") + line("three") + line("four"));
}

TEST_F(JournalFixture, WithoutAPathNothingTouchesTheDisk) {
  // The ring is filled whether or not a journal file is set, and the flush still succeeds with
  // nothing to write.
  record_diagnostic_event(rings, "action", "canvas cleared");
  settle();
  EXPECT_EQ(ring_total(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(JournalFixture, CutHappensOnlyPastTwoMebibytesAndKeepsTheTail) {
  set_journal_path(path);
  // Byte for byte the line that recording "m" will append under the fixture's clock, so its size
  // can be used to aim at the cap.
  const std::string event_line = line_of(1000000, "action");
  // Filler lines of 100 bytes, then one line sized so that the append lands exactly on the cap.
  std::string content;
  const std::string filler = std::string(99, 'x') + "\n";
  while (content.size() + filler.size() + event_line.size() <= kJournalMaxBytes) content += filler;
  // The loop stops with a gap of less than 100 bytes, and this line fills it, one byte being the
  // line feed. For a cap of 2,097,152 and an event line of 64 bytes the gap is 88, so 87 letters
  // and the line feed.
  content += std::string(kJournalMaxBytes - content.size() - event_line.size() - 1, 'y') + "\n";
  write_file(path, content);

  record_diagnostic_event(rings, "action", "m");
  settle();
  ASSERT_EQ(std::filesystem::file_size(path), kJournalMaxBytes);  // exactly at the cap: kept

  // What the file holds after the second append and before the cut. The expected result is derived
  // from it.
  const std::string before = read_file(path) + event_line;
  record_diagnostic_event(rings, "action", "m");
  settle();
  std::string expected = before.substr(before.size() - kJournalTailBytes);
  // The tail may start in the middle of a line, so everything up to the first line feed goes and
  // the journal starts with a whole line.
  expected.erase(0, expected.find('\n') + 1);
  EXPECT_EQ(read_file(path), expected);
  EXPECT_TRUE(read_file(path).ends_with(event_line + event_line));
  EXPECT_FALSE(std::filesystem::exists(dir / "diagnostics.jsonl.tmp"));
}

TEST_F(JournalFixture, FailedCutLeavesTheJournalWhole) {
  set_journal_path(path);
  // Already at the cap, so the next append is enough to ask for a cut.
  write_file(path, std::string(kJournalMaxBytes, '\n'));
  std::filesystem::create_directories(dir / "diagnostics.jsonl.tmp");  // the temporary cannot be made
  record_diagnostic_event(rings, "action", "m");
  settle();
  // The append itself took effect. Only the cut was given up, so the file stays over the cap with
  // nothing lost.
  EXPECT_EQ(std::filesystem::file_size(path), kJournalMaxBytes + line_of(1000000).size());
  EXPECT_EQ(ring_total(), 1u);
}

TEST_F(JournalFixture, AJournalThatCannotBeWrittenIsLoggedOnceAndTheRingsStillFill) {
  std::filesystem::create_directories(path);  // a folder where the file belongs
  set_journal_path(path);
  testing::LogCapture log;
  record_diagnostic_event(rings, "action", "first");
  settle();
  record_diagnostic_event(rings, "action", "second");
  settle();
  // Both appends fail, but only the first one is reported, so a lasting fault does not flood the
  // log.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Failed to append to diagnostics journal " + path.string() +
                                                     ": Is a directory"});
  EXPECT_EQ(ring_total(), 2u);
}

TEST_F(JournalFixture, HugeEventStaysInItsRingAndCannotEmptyTheJournal) {
  set_journal_path(path);
  std::string content;
  while (content.size() < kJournalMaxBytes - 1000) content += line_of(1);
  write_file(path, content);
  // The message alone is as long as the tail, so its line is longer. After a cut no whole line
  // would be left, which is why it is not written at all and the old content stays.
  record_diagnostic_event(rings, "action", std::string(kJournalTailBytes, 'h'));
  settle();
  EXPECT_EQ(read_file(path), content);
  EXPECT_EQ(ring_total(), 1u);

  // The largest line a cut still keeps whole is written and survives the cut.
  const std::string fits(kJournalTailBytes - line_of(1000000).size(), 'f');
  // The serialized line comes to kJournalTailBytes - 3 bytes: 63 for the frame and its line feed,
  // plus kJournalTailBytes - 66 letters. The kept tail therefore begins three bytes earlier, in
  // the line before, and dropping that remnant leaves exactly this one.
  record_diagnostic_event(rings, "action", fits.substr(0, fits.size() - 2));
  settle();
  const auto after = read_file(path);
  EXPECT_LE(after.size(), kJournalTailBytes);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1);
  EXPECT_NE(after.find("fff\"}"), std::string::npos);
}

TEST(ReadFileTail, ByTable) {
  TempDir dir;
  struct Case {
    std::string content;
    std::uint64_t max;
    std::string tail;
  };
  // The first text is 13 bytes long, so a limit of 13 returns it whole and 12 cuts into "first".
  // Bytes that are not valid UTF-8 come back as U+FFFD (EF BF BD), with one replacement for the
  // unfinished sequence at the end.
  const Case cases[] = {
      {"first\nsecond\n", 13, "first\nsecond\n"},   // fits: whole, first line included
      {"first\nsecond\n", 12, "second\n"},           // cut: partial first line dropped
      {"first\nsecond\nthird", 9, "third"},
      {"no line feed at all", 5, "t all"},           // nothing to drop
      {"ab\xff\ncd\xe2\x82", 100, "ab\xEF\xBF\xBD\ncd\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    write_file(dir / "f", c.content);
    auto tail = read_file_tail(dir / "f", c.max);
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, c.tail) << c.content << " / " << c.max;
  }
  auto missing = read_file_tail(dir / "missing", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST_F(JournalFixture, HydrationRefillsRingsFromTheFile) {
  set_journal_path(path);
  // Only the events 5, 6 and 8 are readable. Blank lines, leading spaces and an unknown key do no
  // harm, while the garbage, the negative ts and the missing message each cost just their own
  // line.
  std::string content = "garbage\n" + line_of(5, "pointer") + "\r\n";
  content += "  " + line_of(6, "session", "error");
  content += R"({"ts":-1,"level":"info","category":"c","message":"m"})" "\n";
  content += R"({"ts":7,"level":"info","category":"c"})" "\n";
  content += R"({"ts":8,"level":"warn","category":"ui","message":"m","unknown":1})" "\n\n";
  write_file(path, content);
  { auto buffers = rings.lock(); push_diagnostic_event(*buffers, {1, "info", "action", "old", {}}); }

  testing::LogCapture capture;
  hydrate_diagnostic_journal(rings);
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"Hydrated 3 diagnostic events from disk"});
  EXPECT_EQ(launch_time_ms(), 1000000u);

  auto buffers = rings.lock();
  ASSERT_EQ(buffers->general_events.size(), 2u);  // the event held before is gone
  EXPECT_EQ(buffers->general_events[0].ts, 6u);
  EXPECT_EQ(buffers->general_events[1].ts, 8u);
  EXPECT_EQ(buffers->pointer_events.size(), 1u);
}

TEST_F(JournalFixture, HydrationCountsWhatTheRingsHold) {
  set_journal_path(path);
  std::string content;
  for (int i = 0; i < 1000; ++i) content += line_of(static_cast<std::uint64_t>(i));
  write_file(path, content);
  testing::LogCapture capture;
  hydrate_diagnostic_journal(rings);
  // The message gives what the rings kept, not the 1000 lines that were read. The newest 300
  // remain, so the first is event 700.
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"Hydrated 300 diagnostic events from disk"});
  EXPECT_EQ(rings.lock()->general_events.front().ts, 700u);
}

TEST_F(JournalFixture, HydrationOfNothingLogsNothingAndKeepsTheRings) {
  testing::LogCapture capture;
  set_journal_path(path);
  { auto buffers = rings.lock(); push_diagnostic_event(*buffers, {1, "info", "action", "kept", {}}); }
  hydrate_diagnostic_journal(rings);  // missing file
  // The file now exists but holds no event. This counts as nothing to load, so the rings are not
  // cleared.
  write_file(path, "\n  \nnot json\n");
  hydrate_diagnostic_journal(rings);
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_EQ(ring_total(), 1u);
}

TEST_F(JournalFixture, SummaryCountsByLevelCategoryAndLaunch) {
  set_journal_path(path);
  write_file(path, line_of(10, "session") + line_of(11, "Pointer", "warn") + line_of(12, "runtime", "error"));
  hydrate_diagnostic_journal(rings);  // launch time: 1,000,000
  clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::milliseconds(2'000'000)));
  record_diagnostic_event(rings, "pointer", "stroke end");
  // An event stamped exactly at the launch time counts as since launch.
  store_diagnostic_event(rings, {1'000'000, "fatal", "action", "", std::nullopt});  // exactly at launch

  const auto summary = summarize_diagnostics(*rings.lock());
  // Matching is exact: "Pointer" with a capital counts as other, together with runtime, and fatal
  // is not counted as an error. Since launch are the events at 1,000,000 and 2,000,000; the three
  // from the file are older.
  EXPECT_EQ(summary, (DiagnosticSummary{.total = 5, .errors = 1, .warnings = 1, .sessions = 1, .actions = 1,
                                        .pointers = 1, .other = 2, .since_launch = 2}));
  EXPECT_EQ(diagnostic_summary_to_json(summary).dump(),
            R"({"total":5,"errors":1,"warnings":1,"sessions":1,"actions":1,"pointers":1,"other":2,"sinceLaunch":2})");
}

TEST_F(JournalFixture, FirstSummaryFixesTheLaunchTime) {
  EXPECT_FALSE(launch_time_ms());
  summarize_diagnostics(*rings.lock());
  EXPECT_EQ(launch_time_ms(), 1000000u);
  clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::milliseconds(5'000'000)));
  // The clock has moved on, but the launch time is set once, by whichever of summary and hydration
  // comes first.
  hydrate_diagnostic_journal(rings);
  EXPECT_EQ(launch_time_ms(), 1000000u);
}

}  // namespace
}  // namespace scorvel::diagnostics
