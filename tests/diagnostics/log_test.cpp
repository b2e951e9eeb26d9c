/*
 * Checks the text log from filter to file. A record passes a filter built from an environment
 * variable, is formatted as one UTC line, and goes through a bounded queue to a writer thread that
 * feeds the console and a daily file. The pipeline tests set the time and the console by hand, and
 * the last group runs the whole start-up against a fake system. The installed pipeline is
 * process-wide, so those tests must uninstall it before another can start.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "config/data_dirs.h"
#include "diagnostics/journal.h"
#include "diagnostics/log_filter.h"
#include "diagnostics/log_format.h"
#include "diagnostics/log_pipeline.h"
#include "diagnostics/log_setup.h"
#include "platform/fake/fake_platform.h"
#include "support/temp_dir.h"
#include "support/process_cells.h"

namespace scorvel::diagnostics {
namespace {

using namespace std::chrono;
using log::Level;
using testing::read_file;
using testing::TempDir;

// Builds the time point from a UTC calendar date, so the expected texts do not depend on the
// machine's time zone.
system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s, int micros = 0) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + microseconds(micros);
}

TEST(LogFilter, DirectivesByTable) {
  struct Case {
    std::optional<std::string> variable;
    Level level;
    const char* target;
    bool passes;
  };
  // The longest matching target prefix decides, and a target that no directive matches is shut
  // out. One bad directive discards the whole variable: "scorvel_lib=debug,[span]" does not even
  // admit DEBUG, because the default applies again.
  const Case cases[] = {
      // Unset: the program's own INFO and WARN only.
      {std::nullopt, Level::Info, "scorvel_lib::diagnostics", true},
      {std::nullopt, Level::Warn, "scorvel_lib", true},
      {std::nullopt, Level::Debug, "scorvel_lib::config", false},
      {std::nullopt, Level::Warn, "Gtk", false},
      // A directive admitting DEBUG for the program.
      {"scorvel_lib=debug", Level::Debug, "scorvel_lib::overlay", true},
      {"scorvel_lib=debug", Level::Trace, "scorvel_lib::overlay", false},
      {"scorvel_lib=debug", Level::Error, "GLib-GIO", false},
      // A bare level applies to every target.
      {"warn", Level::Warn, "GLib-GIO", true},
      {"warn", Level::Info, "scorvel_lib", false},
      // The most specific prefix decides.
      {"scorvel_lib=info,scorvel_lib::capture=off", Level::Warn, "scorvel_lib::capture", false},
      {"scorvel_lib=info,scorvel_lib::capture=off", Level::Warn, "scorvel_lib::config", true},
      {"debug,Gtk=error", Level::Warn, "Gtk", false},
      {" scorvel_lib = TRACE , ", Level::Trace, "scorvel_lib", true},
      {"scorvel_lib", Level::Trace, "scorvel_lib::pin", true},
      // Set but empty: nothing passes.
      {"", Level::Error, "scorvel_lib", false},
      // Anything that does not parse falls back to the default.
      {"scorvel_lib=loud", Level::Info, "scorvel_lib", true},
      {"scorvel_lib=loud", Level::Debug, "scorvel_lib", false},
      {"a b=debug", Level::Info, "scorvel_lib", true},
      {"scorvel_lib=debug,[span]", Level::Debug, "scorvel_lib", false},
      {std::string("scorvel_lib=debug\xff"), Level::Debug, "scorvel_lib", false},  // not Unicode
  };
  for (const auto& c : cases) {
    const auto filter = LogFilter::from_variable(c.variable);
    EXPECT_EQ(filter.enabled(c.level, c.target), c.passes)
        << (c.variable ? *c.variable : "<unset>") << " " << log::level_name(c.level) << " " << c.target;
  }
}

TEST(LogFormat, GoldenLine) {
  const auto line = format_log_line(at(2026, 12, 13, 8, 9, 10, 123456), Level::Info, "scorvel_lib::diagnostics",
                                    message_with_fields("Saved", std::vector<log::Field>{{"error", "disk full"}}));
  // The level is padded to five columns, hence the two spaces before INFO and the single one
  // before DEBUG below. The fraction has six digits even when it is zero.
  EXPECT_EQ(line.text, "2026-12-13T08:09:10.123456Z  INFO scorvel_lib::diagnostics: Saved error=disk full\n");
  // The recorded range covers the level's letters without the padding, so only the word itself is
  // marked.
  EXPECT_EQ(line.text.substr(line.level_begin, line.level_end - line.level_begin), "INFO");
  EXPECT_EQ(format_log_line(at(1999, 1, 2, 23, 59, 59), Level::Debug, "t", "m").text,
            "1999-01-02T23:59:59.000000Z DEBUG t: m\n");
  EXPECT_EQ(daily_log_file_name(at(2026, 12, 13, 23, 59, 59)), "tindrelo.log.2026-12-13");
}

struct PipelineFixture : ::testing::Test {
  TempDir dir;
  // Half a second before midnight UTC. Tests change this member to move the pipeline's clock.
  system_clock::time_point now = at(2026, 12, 13, 23, 59, 59, 500000);
  std::FILE* console = std::tmpfile();

  ~PipelineFixture() override { std::fclose(console); }

  LogPipelineOptions options() {
    LogPipelineOptions o;
    o.folder = dir.path();
    o.console = console;
    // Reads the member on each call, so a later change of now takes effect. It captures the
    // fixture, which must therefore outlive the pipeline.
    o.now = [this] { return now; };
    return o;
  }
  std::string console_text() {
    std::fflush(console);
    // The stream was last written to, and C requires a repositioning before the same stream may be
    // read.
    std::rewind(console);
    std::string text;
    char buffer[4096];
    while (auto got = std::fread(buffer, 1, sizeof buffer, console)) text.append(buffer, got);
    return text;
  }
};

TEST_F(PipelineFixture, LinesFollowTheUtcDayIntoANewFile) {
  auto pipeline = LogPipeline::create(options());
  ASSERT_TRUE(pipeline) << pipeline.error();
  (*pipeline)->write({Level::Info, "scorvel_lib", "before midnight", {}});
  // One microsecond past midnight is enough for a new file.
  now = at(2026, 12, 14, 0, 0, 0, 1);
  (*pipeline)->write({Level::Warn, "scorvel_lib", "after midnight", {}});
  (*pipeline)->flush(5000);

  EXPECT_EQ(read_file(dir / "tindrelo.log.2026-12-13"), "2026-12-13T23:59:59.500000Z  INFO scorvel_lib: before midnight\n");
  EXPECT_EQ(read_file(dir / "tindrelo.log.2026-12-14"), "2026-12-14T00:00:00.000001Z  WARN scorvel_lib: after midnight\n");
  // Year, month and day are zero-padded, so sorting the names as text also sorts the files by age.
  EXPECT_LT(std::string("tindrelo.log.2026-12-13"), std::string("tindrelo.log.2026-12-14"));
}

TEST_F(PipelineFixture, RestartAppendsToTheSameDaysFile) {
  // Each pass makes its own pipeline, as two runs on one day would. Shutting it down gets the line
  // to the file before the next pass opens it again.
  for (const char* message : {"first run", "second run"}) {
    auto pipeline = LogPipeline::create(options());
    ASSERT_TRUE(pipeline);
    (*pipeline)->write({Level::Info, "scorvel_lib", message, {}});
    (*pipeline)->shutdown(seconds(5));
  }
  const auto text = read_file(dir / "tindrelo.log.2026-12-13");
  EXPECT_NE(text.find("first run\n"), std::string::npos);
  EXPECT_NE(text.find("second run\n"), std::string::npos);
}

TEST_F(PipelineFixture, ColourOnlyOnTheConsoleAndOnlyWhenWanted) {
  // Both passes write to the same console and the same daily file; the flush ends the first line
  // before the second begins.
  for (bool colour : {true, false}) {
    auto o = options();
    o.colour = colour;
    auto pipeline = LogPipeline::create(std::move(o));
    ASSERT_TRUE(pipeline);
    (*pipeline)->write({Level::Warn, "scorvel_lib", colour ? "coloured" : "plain", {}});
    (*pipeline)->flush(5000);
  }
  const auto console_out = console_text();
  // The first line feed separates the coloured pass from the plain one.
  const auto coloured = console_out.substr(0, console_out.find('\n'));
  const auto plain = console_out.substr(console_out.find('\n') + 1);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
  EXPECT_NE(coloured.find("WARN"), std::string::npos);
  EXPECT_EQ(plain, "2026-12-13T23:59:59.500000Z  WARN scorvel_lib: plain\n");
  // The file holds the lines of both passes, so this also covers the one that was coloured on the
  // console.
  EXPECT_EQ(read_file(dir / "tindrelo.log.2026-12-13").find('\x1b'), std::string::npos);
}

TEST_F(PipelineFixture, FullQueueDropsNewLinesWithoutBlocking) {
  auto o = options();
  o.queue_capacity = 2;
  o.console = nullptr;
  // Declared before the pipeline and so destroyed after it, because the writer thread locks it
  // through a reference.
  std::mutex gate;
  gate.lock();  // hold the writer at its start so nothing leaves the queue
  o.on_writer_start = [&] { std::lock_guard wait(gate); };
  auto pipeline = LogPipeline::create(std::move(o));
  ASSERT_TRUE(pipeline);
  // With the writer held, two lines fill the queue and the other two are dropped and counted. If
  // write waited for space, the test would hang here, as the gate opens only afterwards.
  for (const char* message : {"one", "two", "three", "four"}) (*pipeline)->write({Level::Info, "scorvel_lib", message, {}});
  EXPECT_EQ((*pipeline)->dropped_lines(), 2u);
  // Must come before the flush, which needs the writer to run.
  gate.unlock();
  (*pipeline)->flush(5000);
  EXPECT_EQ(read_file(dir / "tindrelo.log.2026-12-13"),
            "2026-12-13T23:59:59.500000Z  INFO scorvel_lib: one\n2026-12-13T23:59:59.500000Z  INFO scorvel_lib: two\n");
}

TEST_F(PipelineFixture, UnwritableFolderFailsAtCreation) {
  auto o = options();
  testing::write_file(dir / "blocker", "x");
  // The error has to show up when the pipeline is created, not later when a line is lost.
  o.folder = dir / "blocker";  // a file where the folder should be
  auto pipeline = LogPipeline::create(std::move(o));
  ASSERT_FALSE(pipeline);
  EXPECT_FALSE(pipeline.error().empty());
}

// What counts is the exact, case-sensitive start of the name and that the entry leads to a regular
// file. A date is not needed, so "tindrelo.log.old" passes, and so does a link to a log file. A
// folder with a perfect name and a dangling link do not.
TEST(IsLogFile, AcceptsDailyFilesOnly) {
  TempDir dir;
  testing::write_file(dir / "tindrelo.log", "");
  testing::write_file(dir / "tindrelo.log.old", "");
  testing::write_file(dir / "tindrelo.log.2026-12-12", "");
  testing::write_file(dir / "Tindrelo.log.2026-12-12", "");
  testing::write_file(dir / "diagnostics.jsonl", "");
  std::filesystem::create_directories(dir / "tindrelo.log.2026-12-13");
  std::filesystem::create_symlink(dir / "tindrelo.log.2026-12-12", dir / "tindrelo.log.link");
  std::filesystem::create_symlink(dir / "missing", dir / "tindrelo.log.dangling");

  std::set<std::string> accepted;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (is_log_file(entry)) accepted.insert(entry.path().filename().string());
  }
  EXPECT_EQ(accepted, (std::set<std::string>{"tindrelo.log", "tindrelo.log.old", "tindrelo.log.2026-12-12",
                                              "tindrelo.log.link"}));
}

// Start-up with the fake system: the folder per mode, the first line, the journal path, and the
// filter variable.
struct InitLoggingFixture : ::testing::Test {
  TempDir dir;
  platform::fake::FakePlatform fake;

  void SetUp() override {
    ::scorvel::testing::reset_journal();
    ::scorvel::testing::reset_portable_root();
    fake.system.folders[platform::KnownFolder::LocalAppData] = dir / "local";
    fake.clock.set_system_now(at(2026, 3, 4, 5, 6, 7));
  }
  void TearDown() override {
    // Without this the next test's start-up would fail, since a second pipeline cannot be
    // installed over the first.
    log::install(nullptr);
    ::scorvel::testing::reset_journal();
    ::scorvel::testing::reset_portable_root();
  }
  std::expected<std::shared_ptr<LogWriterGuard>, AppError> init() {
    // No console and no bridge callback; tests that need either call init_logging themselves.
    return init_logging({&fake.system, &fake.clock, nullptr, {}});
  }
};

TEST_F(InitLoggingFixture, InstalledModeWritesTheFirstLineIntoLogsLogs) {
  ::scorvel::testing::set_portable_root(std::nullopt);
  bool bridged = false;
  auto guard = init_logging({&fake.system, &fake.clock, nullptr, [&] { bridged = true; }});
  ASSERT_TRUE(guard) << guard.error().display();
  EXPECT_TRUE(bridged);
  const auto folder = dir / "local" / "com.vumo.scorvel" / "logs" / "logs";
  // Start-up also places the diagnostics journal, in the same folder as the text log.
  EXPECT_EQ(journal_path(), folder / "diagnostics.jsonl");
  log::debug(log::target::config, "hidden by default");
  // A warning, but from a foreign target, which the default filter shuts out. The DEBUG line above
  // fails on its level, so the file holds the start-up line alone.
  log::warn("GLib", "not ours");
  (*guard)->drain(seconds(5));
  EXPECT_EQ(read_file(folder / "tindrelo.log.2026-03-04"),
            "2026-03-04T05:06:07.000000Z  INFO scorvel_lib::diagnostics: Diagnostic log directory: " +
                folder.string() + "\n");
  EXPECT_EQ(fake.system.thread_names, std::vector<std::string>{"tindrelo-log"});
}

TEST_F(InitLoggingFixture, PortableModeAndFilterVariable) {
  ::scorvel::testing::set_portable_root(dir / "app");
  fake.system.environment["SCORVEL_LOG"] = "scorvel_lib=debug";
  auto guard = init();
  ASSERT_TRUE(guard);
  log::debug(log::target::config, "now visible");
  (*guard)->drain(seconds(5));
  // In portable mode the logs lie in data/logs below the portable root, with a single logs folder
  // instead of the nested two.
  const auto text = read_file(dir / "app" / "data" / "logs" / "tindrelo.log.2026-03-04");
  EXPECT_NE(text.find("DEBUG scorvel_lib::config: now visible\n"), std::string::npos);
}

TEST_F(InitLoggingFixture, FailuresEndStartUp) {
  ::scorvel::testing::set_portable_root(std::nullopt);
  // Without a local data folder there is no place for the log, and start-up ends with that error.
  fake.system.folders.clear();
  auto no_folder = init();
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().display(), "The system cannot find the file specified. (os error 2)");

  fake.system.folders[platform::KnownFolder::LocalAppData] = dir / "local";
  auto first = init();
  ASSERT_TRUE(first);
  // The first pipeline is still installed, so the folder and file are fine and only the
  // installation fails.
  auto second = init();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), "failed to set global default subscriber");

  // Clears the way, so that the next failure comes from the log file and not from the pipeline
  // that is already installed.
  log::install(nullptr);
  // Writing a file below it turns the day's log file name into a folder, which cannot be opened
  // for appending.
  testing::write_file(dir / "blocked" / "com.vumo.scorvel" / "logs" / "logs" / "tindrelo.log.2026-03-04" / "x", "");
  fake.system.folders[platform::KnownFolder::LocalAppData] = dir / "blocked";
  auto no_file = init();
  ASSERT_FALSE(no_file);
  EXPECT_TRUE(no_file.error().display().starts_with("initializing rolling file appender failed")) << no_file.error().display();
}

TEST_F(InitLoggingFixture, NoColorSwitchesConsoleColourOffOnlyWhenNonEmpty) {
  ::scorvel::testing::set_portable_root(std::nullopt);
  // The unset case has to stay first: the loop only sets the variable and never removes it, so a
  // later pass would inherit the earlier value.
  const std::pair<std::optional<std::string>, bool> cases[] = {{std::nullopt, true}, {"", true}, {"1", false}};
  for (const auto& [no_color, coloured] : cases) {
    if (no_color) fake.system.environment["NO_COLOR"] = *no_color;
    std::FILE* console = std::tmpfile();
    {
      // The inner scope ends the guard before the console is read and closed, so that the writer
      // is done with the stream.
      auto guard = init_logging({&fake.system, &fake.clock, console, {}});
      ASSERT_TRUE(guard);
      // Lets the next pass install its own pipeline.
      log::install(nullptr);
    }
    std::rewind(console);
    char buffer[512] = {};
    // Reads one byte less than the zeroed buffer holds, so the text stays terminated.
    std::fread(buffer, 1, sizeof buffer - 1, console);
    std::fclose(console);
    EXPECT_EQ(std::string(buffer).find('\x1b') != std::string::npos, coloured) << no_color.value_or("<unset>");
  }
}

}  // namespace
}  // namespace scorvel::diagnostics
