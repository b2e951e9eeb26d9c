// The real program under a private X server: each test starts build/scorvel with a temporary
// HOME, APPDATA, LOCALAPPDATA and XDG_RUNTIME_DIR, reads its day log and journal, and stops it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace scorvel::lifecycle::live {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the first web process start on a loaded machine can take seconds.
constexpr auto kStartDeadline = 30s;

using testing::read_file;
using testing::write_file;

bool eventually(const std::function<bool()>& done, Clock::duration deadline = kStartDeadline) {
  const auto until = Clock::now() + deadline;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

struct Exit {
  int code = -1;            // the exit status, or -1 when it ended by a signal
  Clock::duration took{};
};

class Program {
 public:
  Program(pid_t pid, fs::path out, fs::path err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  Program(Program&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)), err_(std::move(other.err_)) {}
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  bool running() {
    if (ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      status_ = status;
      return false;
    }
    return true;
  }
  void signal(int number) { kill(pid_, number); }

  // Waits for the end, up to `deadline`; none when it is still running then.
  std::optional<Exit> wait(Clock::duration deadline) {
    const auto start = Clock::now();
    if (!eventually([&] { return !running(); }, deadline)) return std::nullopt;
    Exit result;
    result.took = Clock::now() - start;
    result.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    return result;
  }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  pid_t pid_;
  fs::path out_, err_;
  bool ended_ = false;
  int status_ = 0;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (scripts/test starts one)";
    std::random_device rd;
    home_ = fs::temp_directory_path() / ("scorvel-life-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(runtime_dir());
    fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

  fs::path appdata() const { return home_ / "AppData" / "Roaming"; }
  fs::path localappdata() const { return home_ / "AppData" / "Local"; }
  fs::path runtime_dir() const { return home_ / "run"; }
  fs::path config_dir() const { return appdata() / "com.vumo.scorvel"; }
  fs::path log_dir() const { return localappdata() / "com.vumo.scorvel" / "logs" / "logs"; }

  // The day's log file ("tindrelo.log" with the date appended); empty when there is none yet.
  std::string day_log() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(log_dir(), ec))
      if (entry.path().filename().string().starts_with("tindrelo.log")) return read_file(entry.path());
    return {};
  }

  std::vector<nlohmann::json> journal() const {
    std::vector<nlohmann::json> events;
    std::ifstream in(log_dir() / "diagnostics.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto event = nlohmann::json::parse(line, nullptr, false);
      if (!event.is_discarded()) events.push_back(std::move(event));
    }
    return events;
  }

  bool journal_has(const std::string& message, const nlohmann::json& detail) const {
    for (const auto& event : journal())
      if (event.value("message", "") == message && event.value("detail", nlohmann::json()) == detail) return true;
    return false;
  }

  // Started as a user would start it: console signals at their defaults and not blocked.
  Program start(const std::string& name, std::vector<std::string> extra_env = {},
                std::string program = SCORVEL_PROGRAM) {
    std::vector<std::string> env = {"HOME=" + home_.string(),
                                    "APPDATA=" + appdata().string(),
                                    "LOCALAPPDATA=" + localappdata().string(),
                                    "XDG_RUNTIME_DIR=" + runtime_dir().string(),
                                    "NO_COLOR=1",
                                    "PATH=/usr/bin:/bin"};
    // The sanitizer's options (scripts/test sets them, with its suppressions) reach the program.
    for (const char* keep : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS",
                             "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path out = home_ / (name + ".out"), err = home_ / (name + ".err");
    std::vector<char*> argv = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << program;
    return Program(pid, out, err);
  }

  // Started and idle: the start line is in the day's log.
  Program start_idle(const std::string& name, std::vector<std::string> extra_env = {},
                     std::string executable = SCORVEL_PROGRAM) {
    Program program = start(name, std::move(extra_env), std::move(executable));
    const bool idle = eventually([&] {
      return day_log().find("Starting Scorvel") != std::string::npos || !program.running();
    });
    EXPECT_TRUE(idle && program.running()) << "the program did not come up\n" << program.err();
    return program;
  }

  fs::path home_;
};

TEST_F(ProgramTest, ASecondLaunchHandsOverAndInterruptingTheFirstEndsItWithCode0) {
  Program first = start_idle("first");
  const std::string log = day_log();
  EXPECT_NE(log.find("Diagnostic log directory: " + log_dir().string()), std::string::npos) << log;
  EXPECT_LT(log.find("Diagnostic log directory"), log.find("Starting Scorvel"));

  Program second = start("second");
  auto handed_over = second.wait(10s);
  ASSERT_TRUE(handed_over.has_value()) << "the second launch did not end";
  EXPECT_EQ(handed_over->code, 0) << second.err();
  EXPECT_LT(handed_over->took, 1s);
  EXPECT_TRUE(first.running());
  // When another session of the same user runs Scorvel, the hand-over must still reach this one.
  EXPECT_TRUE(eventually([&] {
    return journal_has("toggle drawing requested", {{"reason", "second-instance"}});
  })) << "the first launch's log:\n" << day_log();
  // The second launch started nothing of its own: one start line, one log.
  const std::string after = day_log();
  EXPECT_EQ(after.find("Starting Scorvel"), after.rfind("Starting Scorvel"));

  first.signal(SIGINT);
  auto ended = first.wait(10s);
  ASSERT_TRUE(ended.has_value()) << "the first launch did not end";
  EXPECT_EQ(ended->code, 0) << first.err();
  EXPECT_LT(ended->took, 1500ms);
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
  auto restarted_end = restarted.wait(10s);
  ASSERT_TRUE(restarted_end.has_value());
  EXPECT_EQ(restarted_end->code, 0) << restarted.err();
}

TEST_F(ProgramTest, TheWatchdogEndsAQuitWhoseLoopHangs) {
  Program program = start_idle("hung", {"SCORVEL_TEST_HANG_LOOP=1"}, SCORVEL_TEST_PROGRAM);

  program.signal(SIGTERM);
  auto ended = program.wait(10s);

  ASSERT_TRUE(ended.has_value()) << "the watchdog did not end the program";
  EXPECT_EQ(ended->code, 0) << program.err();
  EXPECT_TRUE(eventually([&] {
    return day_log().find("Quit did not finish within 750ms; forcing process exit") != std::string::npos;
  }, 5s)) << day_log();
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

  Program program = start_idle("recovered");

  EXPECT_NE(day_log().find("Recovered config from backup"), std::string::npos) << day_log();
  auto config = nlohmann::json::parse(read_file(config_dir() / "config.json"), nullptr, false);
  ASSERT_FALSE(config.is_discarded());
  EXPECT_EQ(config["general"]["locale"], "zh-CN");
  EXPECT_EQ(config["general"]["theme"], "light");
  bool kept_aside = false;
  for (const auto& entry : fs::directory_iterator(config_dir()))
    kept_aside |= entry.path().filename().string().find("corrupt-") != std::string::npos;
  EXPECT_TRUE(kept_aside);
  // autoStart false: no start-up entry was made.
  EXPECT_FALSE(fs::exists(home_ / ".config" / "autostart" / "com.vumo.scorvel.desktop"));

  program.signal(SIGTERM);
  auto ended = program.wait(10s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->code, 0);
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
    Program program = start_idle(std::string("signal-") + sigabbrev_np(number));
    // Found by its name (pgrep scorvel).
    EXPECT_EQ(read_file("/proc/" + std::to_string(program.pid()) + "/comm"), "scorvel\n");
    std::vector<std::pair<pid_t, std::string>> helpers;
    ASSERT_TRUE(eventually([&] {
      helpers = descendants(program.pid());
      for (const auto& [pid, name] : helpers)
        if (name.starts_with("WebKitWebProces")) return true;
      return false;
    })) << "no web process";
    // The helpers take SIGTERM like any process: they neither block nor ignore it.
    for (const auto& [pid, name] : helpers) {
      EXPECT_EQ(console_signals_in(pid, "SigBlk:"), 0u) << name;
      EXPECT_EQ(console_signals_in(pid, "SigIgn:"), 0u) << name;
    }

    program.signal(number);
    auto ended = program.wait(10s);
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

}  // namespace
}  // namespace scorvel::lifecycle::live
