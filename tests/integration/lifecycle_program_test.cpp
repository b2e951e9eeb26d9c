// The real program under a private X server: each test starts build/scorvel with a temporary
// HOME, APPDATA, LOCALAPPDATA and XDG_RUNTIME_DIR, reads its day log and journal, and stops it.

#include <signal.h>
#include <sys/prctl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include <fstream>

#include <X11/keysym.h>

#include "platform/linux/autostart.h"
#include "program_harness.h"
#include "x_test_client.h"

namespace scorvel::lifecycle::live {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;
using testing::program::eventually;
using testing::program::kStartDeadline;
using testing::program::Program;

using testing::program::ProgramTest;

// Tests that check the quit was in order run the test variant with a generous quit limit: on a
// loaded machine an orderly quit may outlast the product's 750 ms, and the watchdog would cut it.
const std::vector<std::string> kPatientQuit = {"SCORVEL_TEST_QUIT_LIMIT_MS=60000"};

TEST_F(ProgramTest, ASecondLaunchHandsOverAndInterruptingTheFirstEndsItWithCode0) {
  Program first = start_idle("first", kPatientQuit, SCORVEL_TEST_PROGRAM);
  const std::string log = day_log();
  EXPECT_NE(log.find("Diagnostic log directory: " + log_dir().string()), std::string::npos) << log;
  EXPECT_LT(log.find("Diagnostic log directory"), log.find("Starting Scorvel"));

  Program second = start("second");
  auto handed_over = second.wait(kStartDeadline);
  ASSERT_TRUE(handed_over.has_value()) << "the second launch did not end";
  EXPECT_EQ(handed_over->code, 0) << second.err();
  EXPECT_TRUE(first.running());
  // When another session of the same user runs Scorvel, the hand-over must still reach this one.
  EXPECT_TRUE(eventually([&] {
    return journal_has("toggle drawing requested", {{"reason", "second-instance"}});
  })) << "the first launch's log:\n" << day_log();
  // The second launch started nothing of its own: one start line, one log.
  const std::string after = day_log();
  EXPECT_EQ(after.find("Starting Scorvel"), after.rfind("Starting Scorvel"));

  first.signal(SIGINT);
  auto ended = first.wait(kStartDeadline);
  ASSERT_TRUE(ended.has_value()) << "the first launch did not end";
  EXPECT_EQ(ended->code, 0) << first.err();
  EXPECT_TRUE(journal_has("quit requested", {{"reason", "console"}}));
  EXPECT_EQ(day_log().find("Quit did not finish"), std::string::npos);

  // The journal outlives the process: a new start reloads what the first one recorded.
  Program restarted = start("restarted");
  EXPECT_TRUE(eventually([&] {
    return day_log().find("diagnostic events from disk") != std::string::npos || !restarted.running();
  }));
  const std::string restart_log = day_log();
  const auto hydrated = restart_log.find("Hydrated ");
  ASSERT_NE(hydrated, std::string::npos) << restart_log;
  const int count = std::atoi(restart_log.c_str() + hydrated + 9);
  EXPECT_GE(count, 2) << restart_log.substr(hydrated, 60);  // the hand-over and the quit at least
  restarted.signal(SIGINT);
  auto restarted_end = restarted.wait(kStartDeadline);
  ASSERT_TRUE(restarted_end.has_value());
  EXPECT_EQ(restarted_end->code, 0) << restarted.err();
}

// A user who starts the program again because it seems frozen must not lose the first one: a
// first launch whose UI thread is busy for 8 s takes the hand-over, is left running and acts on
// it once it is free; the second launch ends with 0.
TEST_F(ProgramTest, ASecondLaunchLeavesABusyFirstLaunchRunningWithItsHandOver) {
  const fs::path channel = home_ / "channel";
  fs::create_directories(channel);
  std::vector<std::string> env = kPatientQuit;
  env.push_back("SCORVEL_TEST_CHANNEL=" + channel.string());
  Program first = start_idle("busy", env, SCORVEL_TEST_PROGRAM);
  write_file(channel / "1.call.part", R"({"block_ui_ms": 8000})");
  fs::rename(channel / "1.call.part", channel / "1.call");
  ASSERT_TRUE(eventually([&] { return fs::exists(channel / "1.reply"); })) << "the UI thread never got busy";

  // The same program, which the guard would end when it took the first for hung.
  Program second = start("second", {}, SCORVEL_TEST_PROGRAM);
  auto handed_over = second.wait(kStartDeadline);
  ASSERT_TRUE(handed_over.has_value()) << "the second launch did not end";
  EXPECT_EQ(handed_over->code, 0) << second.err();
  EXPECT_EQ(second.err().find("terminating"), std::string::npos) << second.err();
  EXPECT_TRUE(first.running()) << "the busy first launch was ended";
  EXPECT_TRUE(eventually([&] { return journal_has("toggle drawing requested", {{"reason", "second-instance"}}); }))
      << day_log();
  first.expect_orderly_quit(kStartDeadline);
}

TEST_F(ProgramTest, TheWatchdogEndsAQuitWhoseLoopHangs) {
  Program program = start_idle("hung", {"SCORVEL_TEST_HANG_LOOP=1"}, SCORVEL_TEST_PROGRAM);

  program.signal(SIGTERM);
  auto ended = program.wait(kStartDeadline);

  ASSERT_TRUE(ended.has_value()) << "the watchdog did not end the program";
  EXPECT_EQ(ended->code, 0) << program.err();
  // Written before the forced exit.
  EXPECT_NE(day_log().find("Quit did not finish within 750ms; forcing process exit"), std::string::npos) << day_log();
}

// Whether the program's handler for SIGTERM is in place (before it, the default action applies).
bool catches_sigterm(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  return (std::stoul(status.substr(at + 7), nullptr, 16) >> (SIGTERM - 1)) & 1;
}

// A quit asked for while the program is still starting must not wait behind the start-up's work on
// the UI thread: with the product's own 750 ms limit, every run ends in order.
TEST_F(ProgramTest, ASigtermDuringTheFirstSecondEndsTheStartInOrderWithoutTheWatchdog) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_ms(0, 1000);
  std::vector<std::string> faults;
  for (int run = 0; run < 40; ++run) {
    fs::remove_all(log_dir());
    Program program = start("early-" + std::to_string(run));
    // The handler is the first thing main sets; loading the desktop libraries before it took up to
    // 4 s at a load of 21, so the bound is the generous one of a start.
    ASSERT_TRUE(eventually([&] { return catches_sigterm(program.pid()) || !program.running(); }))
        << "run " << run << ": no SIGTERM handler\n" << program.err() << day_log();
    const int delay = delay_ms(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    program.signal(SIGTERM);
    auto ended = program.wait(kStartDeadline);
    ASSERT_TRUE(ended.has_value()) << "the program did not end";
    const std::string log = day_log();
    if (ended->code != 0 || log.find("Quit did not finish") != std::string::npos)
      faults.push_back("SIGTERM " + std::to_string(delay) + " ms after its handler: exit " +
                       std::to_string(ended->code) + "\n" + log);
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " of 40 runs:\n" << faults.front();
}

TEST_F(ProgramTest, AStartWhoseLogFolderCannotBeMadeStopsWith101) {
  write_file(localappdata(), "a file where the local data folder should be");

  Program program = start("blocked");
  auto ended = program.wait(kStartDeadline);

  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->code, 101);
  EXPECT_EQ(program.err().rfind("Failed to setup app: ", 0), 0u) << program.err();
  EXPECT_TRUE(day_log().empty());
}

TEST_F(ProgramTest, ACorruptConfigurationIsRecoveredFromItsBackup) {
  write_file(config_dir() / "config.json", "{\"configVersion\": 2, \"general\": {");
  write_file(config_dir() / "config.json.bak",
             R"({"configVersion":2,"general":{"locale":"zh-CN","autoStart":false,"theme":"light"}})");
  // A start-up entry that starts this program: the recovered autoStart false must switch it off
  // (the defaults would keep it), and the switched-off entry is what that step leaves behind.
  const fs::path entry = home_ / ".config" / "autostart" / "com.vumo.scorvel.desktop";
  auto exec = platform::linux_backend::desktop_exec_value(fs::canonical(SCORVEL_PROGRAM).string());
  ASSERT_TRUE(exec.has_value()) << exec.error();
  write_file(entry, "[Desktop Entry]\nType=Application\nName=Scorvel\nExec=" + *exec + "\n");

  Program program = start_idle("recovered");

  // Each step waited for by what it leaves: the log line of the recovery, the configuration it
  // writes back, the entry the start-up synchronisation rewrites.
  EXPECT_TRUE(eventually([&] {
    return day_log().find("Recovered config from backup") != std::string::npos || !program.running();
  })) << day_log();
  nlohmann::json config;
  EXPECT_TRUE(eventually([&] {
    config = nlohmann::json::parse(read_file(config_dir() / "config.json"), nullptr, false);
    return !config.is_discarded() || !program.running();
  })) << day_log();
  ASSERT_FALSE(config.is_discarded()) << day_log();
  EXPECT_EQ(config["general"]["locale"], "zh-CN");
  EXPECT_EQ(config["general"]["theme"], "light");
  EXPECT_EQ(config["general"]["autoStart"], false);
  bool kept_aside = false;
  for (const auto& file : fs::directory_iterator(config_dir()))
    kept_aside |= file.path().filename().string().find("corrupt-") != std::string::npos;
  EXPECT_TRUE(kept_aside);
  EXPECT_TRUE(eventually([&] {
    return read_file(entry).find("Hidden=true") != std::string::npos || !program.running();
  })) << read_file(entry) << day_log();

  program.signal(SIGTERM);
  auto ended = program.wait(kStartDeadline);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->code, 0);
}

TEST_F(ProgramTest, KilledOutrightTheDevelopmentRunnerTakesTheProgramWithItInOrder) {
  // The runner as scripts/run names itself; it writes the program's id, then waits for it.
  constexpr const char* kRunner = R"(printf dev-runner >/proc/$$/comm; "$0" & echo $! >"$1.part" && mv "$1.part" "$1"; wait)";
  // Left without its parent, the program becomes this test's child, so that its end can be awaited.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const fs::path pid_file = home_ / "program.pid";
  Program runner =
      place_.start("/bin/bash", "runner", kPatientQuit, {"-c", kRunner, SCORVEL_TEST_PROGRAM, pid_file.string()});
  ASSERT_TRUE(eventually([&] {
    return (fs::exists(pid_file) && day_log().find("Quitting when the development runner") != std::string::npos) ||
           !runner.running();
  })) << day_log();
  ASSERT_TRUE(runner.running()) << runner.err();
  Program program(std::atoi(read_file(pid_file).c_str()), home_ / "runner.out", home_ / "runner.err");
  ASSERT_GT(program.pid(), 0);

  runner.signal(SIGKILL);
  ASSERT_TRUE(runner.wait(kStartDeadline).has_value());
  auto ended = program.wait(kStartDeadline);
  ASSERT_TRUE(ended.has_value()) << "the program outlived its runner\n" << day_log();
  EXPECT_EQ(ended->code, 0) << program.err();
  EXPECT_TRUE(journal_has("quit requested", {{"reason", "console"}})) << day_log();
  EXPECT_EQ(day_log().find("Quit did not finish"), std::string::npos);
}

// The processes `root` started, recursively, with their names (the web view's helpers).
std::vector<std::pair<pid_t, std::string>> descendants(pid_t root) {
  std::vector<std::pair<pid_t, std::string>> found;
  std::vector<pid_t> parents = {root};
  for (std::size_t i = 0; i < parents.size(); ++i) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const pid_t pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0) continue;
      const std::string stat = read_file(entry.path() / "stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos || close + 4 >= stat.size()) continue;
      if (stat[close + 2] == 'Z') continue;  // ended, not yet reaped
      if (std::atoi(stat.c_str() + close + 4) != parents[i]) continue;
      parents.push_back(pid);
      found.emplace_back(pid, stat.substr(stat.find('(') + 1, close - stat.find('(') - 1));
    }
  }
  return found;
}

// The console signals among a /proc status mask ("SigBlk:", "SigIgn:").
unsigned long console_signals_in(pid_t pid, const std::string& mask) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find(mask);
  if (at == std::string::npos) return 0;
  const unsigned long bits = std::stoul(status.substr(at + mask.size()), nullptr, 16);
  unsigned long console = 0;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) console |= 1UL << (number - 1);
  return bits & console;
}

TEST_F(ProgramTest, EachConsoleSignalQuitsInOrderAndTheWebProcessesEndWithTheProgram) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(number));
    fs::remove_all(log_dir());
    Program program = start_idle(std::string("signal-") + sigabbrev_np(number), kPatientQuit, SCORVEL_TEST_PROGRAM);
    // Found by its name (pgrep scorvel): the process is not re-executed under another.
    EXPECT_EQ(read_file("/proc/" + std::to_string(program.pid()) + "/comm"), "scorvel-test\n");
    std::vector<std::pair<pid_t, std::string>> helpers;
    ASSERT_TRUE(eventually([&] {
      helpers = descendants(program.pid());
      for (const auto& [pid, name] : helpers)
        if (name.starts_with("WebKitWebProces")) return true;
      return false;
    })) << "no web process";
    // The helpers take SIGTERM like any process: they neither block nor ignore it. A helper's
    // main thread may block every signal for the moment it starts a thread (so the new thread
    // starts with all blocked), so a blocked mask counts only if it stays.
    for (const auto& [pid, name] : helpers) {
      EXPECT_TRUE(eventually([&, pid = pid] { return console_signals_in(pid, "SigBlk:") == 0u; })) << name;
      EXPECT_EQ(console_signals_in(pid, "SigIgn:"), 0u) << name;
    }

    program.signal(number);
    auto ended = program.wait(kStartDeadline);
    ASSERT_TRUE(ended.has_value()) << "the program did not end";
    EXPECT_EQ(ended->code, 0) << program.err();
    EXPECT_TRUE(journal_has("quit requested", {{"reason", "console"}}));
    EXPECT_EQ(day_log().find("Quit did not finish"), std::string::npos);
    EXPECT_TRUE(eventually([&] {
      for (const auto& [pid, name] : helpers)
        if (::kill(pid, 0) == 0 && read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos)
          return false;
      return true;
    }, 10s)) << "a web process outlived the program";
  }
}

// A drawing of 10,000 strokes (10.4 MB) on the screen is kept by a quit with the product's own
// limit: the page says how large a drawing it keeps, and the quit allows each of its steps (the
// page sending 13 MB, the program reading them) time for that size, so neither the wait for the
// page nor the watchdog cuts it short.
TEST_F(ProgramTest, AQuitWithTheProductsLimitKeepsADrawingOf10000Strokes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  testing::x11::XTestClient screen;
  ASSERT_NE(screen.display(), nullptr);
  const fs::path channel = home_ / "channel";
  fs::create_directories(channel);
  Program program = start_idle("large", {"SCORVEL_TEST_CHANNEL=" + channel.string()}, SCORVEL_TEST_PROGRAM);
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      << day_log();

  // Shown, the overlay page has its listeners.
  ASSERT_TRUE(eventually([&] { return screen.input_focus() != None; })) << "no window ever had the keyboard";
  screen.keys({XK_Control_L, XK_Shift_L, XK_a});
  ASSERT_TRUE(eventually([&] { return journal_has("overlay mode changed", {{"from", "hidden"}, {"to", "drawing"}}); }))
      << day_log();

  // 10,000 red pen strokes of 42 points each in rows of 80, about 10.4 MB of records.
  const auto point_of = [](int stroke, int p) {
    return std::pair{100.25 + (stroke % 80) * 9 + p, 100.5 + (stroke / 80) * 4 + p % 7};
  };
  nlohmann::json drawing = nlohmann::json::array();
  for (int i = 0; i < 10'000; ++i) {
    nlohmann::json points = nlohmann::json::array();
    for (int p = 0; p < 42; ++p) points.push_back({{"x", point_of(i, p).first}, {"y", point_of(i, p).second}});
    drawing.push_back({{"tool", "pen"}, {"color", "#FF0000"}, {"lineWidth", 3}, {"opacity", 1}, {"points", points}});
  }
  const std::string data = drawing.dump();
  ASSERT_GT(data.size(), 10'000'000u);
  {
    std::ofstream out(channel / "1.call.part");
    out << nlohmann::json{{"emit", "scorvel:restore-snapshot"}, {"payload", {{"data", data}}}}.dump();
  }
  fs::rename(channel / "1.call.part", channel / "1.call");
  ASSERT_TRUE(eventually([&] { return journal_has("snapshot restored", nlohmann::json::object()); }, 60s)) << day_log();
  // The user quits once the drawing is on the screen: strokes of its middle and its end show.
  const auto shown = [&] {
    for (const int stroke : {4'000, 5'080, 9'999}) {
      const auto [x, y] = point_of(stroke, 20);
      const auto grab = screen.grab(static_cast<int>(x) - 4, static_cast<int>(y) - 4, 9, 9);
      if (!grab.near(static_cast<int>(x), static_cast<int>(y), 4, [](testing::x11::Rgb c) { return c.near({255, 0, 0}, 60); }))
        return false;
    }
    return true;
  };
  ASSERT_TRUE(eventually(shown, 60s)) << "the restored drawing never showed";

  program.signal(SIGTERM);
  auto ended = program.wait(60s);
  ASSERT_TRUE(ended.has_value()) << "the program did not end";
  EXPECT_EQ(ended->code, 0) << program.err();
  EXPECT_EQ(day_log().find("Quit did not finish"), std::string::npos) << day_log();
  EXPECT_EQ(day_log().find("did not keep its drawing"), std::string::npos) << day_log();
  std::vector<fs::path> kept;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(config_dir() / "snapshots", ec))
    if (entry.path().filename().string().ends_with("-10000.json")) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u) << "the drawing was not kept";
  // The page adds what it derives (bounds, pointer kind); the strokes are the ones restored.
  const auto records = nlohmann::json::parse(read_file(kept[0]));
  ASSERT_EQ(records.size(), drawing.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    ASSERT_EQ(records[i]["points"], drawing[i]["points"]) << "stroke " << i;
}

}  // namespace
}  // namespace scorvel::lifecycle::live
