#pragma once
// The real program (build/scorvel) run as a user would start it, in a temporary home of its own
// (HOME, APPDATA, LOCALAPPDATA and XDG_RUNTIME_DIR inside it), with its day log and journal at
// hand. Used by the tests against the real program and by the hand-over benchmark.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef SCORVEL_PROGRAM
#include <gtest/gtest.h>
#endif
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace scorvel::testing::program {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: on a machine loaded many times over, a start with its first web process has taken
// more than 30 s. Only a failing test waits this long.
inline constexpr auto kStartDeadline = 90s;

inline bool eventually(const std::function<bool()>& done, Clock::duration deadline = kStartDeadline) {
  const auto until = Clock::now() + deadline;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// How often `part` occurs in `text` (lines of a log, entries of a journal).
inline std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Exit {
  int code = -1;  // the exit status, or -1 when it ended by a signal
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
    if (ended_ || pid_ <= 0) return false;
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

  // Ctrl+C: the program must quit in order (exit 0) within `deadline`.
  void expect_orderly_quit(Clock::duration deadline) {
    signal(SIGINT);
    const auto ended = wait(deadline);
    ASSERT_TRUE(ended.has_value()) << "no quit within the deadline\n" << err();
    EXPECT_EQ(ended->code, 0) << err();
  }

 private:
  pid_t pid_;
  fs::path out_, err_;
  bool ended_ = false;
  int status_ = 0;
};

class ProgramHome {
 public:
  ProgramHome() {
    std::random_device rd;
    home_ = fs::temp_directory_path() / ("scorvel-life-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(runtime_dir());
    fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);
  }
  ~ProgramHome() {
    std::error_code ec;
#ifdef SCORVEL_PROGRAM
    // Kept for a closer look at the program's log and journal after a failure.
    if (std::getenv("SCORVEL_KEEP_FAILED_HOMES") && ::testing::Test::HasFailure()) {
      std::fprintf(stderr, "kept home %s\n", home_.c_str());
      return;
    }
#endif
    fs::remove_all(home_, ec);
  }
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  const fs::path& home() const { return home_; }
  fs::path appdata() const { return home_ / "AppData" / "Roaming"; }
  fs::path localappdata() const { return home_ / "AppData" / "Local"; }
  fs::path runtime_dir() const { return home_ / "run"; }
  fs::path config_dir() const { return appdata() / "com.vumo.scorvel"; }
  fs::path log_dir() const { return localappdata() / "com.vumo.scorvel" / "logs" / "logs"; }
  // Where the programs started here report calls into GTK off their UI thread.
  fs::path ui_thread_audit_log() const { return home_ / "ui-thread-audit.log"; }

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
  // Standard output and error go to NAME.out and NAME.err in the home.
  Program start(const std::string& program, const std::string& name, std::vector<std::string> extra_env = {},
                std::vector<std::string> args = {}) const {
    std::vector<std::string> env = {"HOME=" + home_.string(),
                                    "APPDATA=" + appdata().string(),
                                    "LOCALAPPDATA=" + localappdata().string(),
                                    "XDG_RUNTIME_DIR=" + runtime_dir().string(),
                                    "NO_COLOR=1",
                                    "PATH=/usr/bin:/bin"};
    // The sanitizer's options (scripts/test sets them, with its suppressions) and a log filter
    // set for a closer look (SCORVEL_LOG=debug) reach the program, unless the test sets its own.
    const auto set_by_test = [&](std::string_view variable) {
      return std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& entry) {
        return entry.size() > variable.size() && entry.starts_with(variable) && entry[variable.size()] == '=';
      });
    };
    for (const char* keep : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS",
                             "UBSAN_OPTIONS", "TSAN_OPTIONS", "SCORVEL_LOG"})
      if (const char* value = std::getenv(keep); value && !set_by_test(keep))
        env.push_back(std::string(keep) + "=" + value);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
#ifdef SCORVEL_UI_THREAD_AUDIT
    // Every call the program makes into GTK, GDK, WebKit or GDK's display off its UI thread is
    // reported into the home (tests/support/ui_thread_audit).
    if (!set_by_test("LD_PRELOAD")) {
      env.push_back("LD_PRELOAD=" SCORVEL_UI_THREAD_AUDIT);
      env.push_back("SCORVEL_UI_AUDIT_LOG=" + ui_thread_audit_log().string());
    }
#endif
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path out = home_ / (name + ".out"), err = home_ / (name + ".err");
    std::string path = program;
    std::vector<char*> argv = {path.data()};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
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
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid = -1;
    return Program(pid, out, err);
  }

 private:
  fs::path home_;
};

#ifdef SCORVEL_PROGRAM
// A test of the real program (SCORVEL_PROGRAM, the path the build gives) in a home of its own.
class ProgramTest : public ::testing::Test {
 protected:
  // GTK, GDK and WebKit are made for one thread: a call from another races the event loop (a
  // capture's copy that handed the keyboard back from the pool once stopped the program for good).
  ~ProgramTest() override {
    const std::string calls = read_file(place_.ui_thread_audit_log());
    EXPECT_TRUE(calls.empty()) << "the program called GTK, GDK, WebKit or GDK's display off its UI thread:\n" << calls;
  }

  fs::path appdata() const { return place_.appdata(); }
  fs::path localappdata() const { return place_.localappdata(); }
  fs::path config_dir() const { return place_.config_dir(); }
  fs::path log_dir() const { return place_.log_dir(); }
  std::string day_log() const { return place_.day_log(); }
  bool journal_has(const std::string& message, const nlohmann::json& detail) const {
    return place_.journal_has(message, detail);
  }
  // How many journal entries carry this message and detail.
  std::size_t journal_count(const std::string& message, const nlohmann::json& detail) const {
    std::size_t n = 0;
    for (const auto& event : place_.journal())
      if (event.value("message", "") == message && event.value("detail", nlohmann::json()) == detail) ++n;
    return n;
  }
  // The journal, one "message detail" per line: what the page saw, for a failure's message.
  std::string journal_lines() const {
    std::string text;
    for (const auto& event : place_.journal())
      text += event.value("message", "") + " " + event.value("detail", nlohmann::json()).dump() + "\n";
    return text;
  }
  // How many journal entries carry this message, whatever their detail.
  std::size_t journal_count(const std::string& message) const {
    std::size_t n = 0;
    for (const auto& event : place_.journal()) n += event.value("message", "") == message;
    return n;
  }

  Program start(const std::string& name, std::vector<std::string> extra_env = {},
                const std::string& executable = SCORVEL_PROGRAM) {
    Program program = place_.start(executable, name, std::move(extra_env));
    EXPECT_GT(program.pid(), 0) << "cannot start " << SCORVEL_PROGRAM;
    return program;
  }

  // Started and idle: its own start line is in the day's log. A program started earlier in the
  // same home wrote one too, so the lines are counted.
  Program start_idle(const std::string& name, std::vector<std::string> extra_env = {},
                     const std::string& executable = SCORVEL_PROGRAM) {
    const auto starts = [&] { return occurrences(day_log(), "Starting Scorvel"); };
    const std::size_t before = starts();
    Program program = start(name, std::move(extra_env), executable);
    const bool idle = eventually([&] { return starts() > before || !program.running(); });
    EXPECT_TRUE(idle && program.running()) << "the program did not come up\n" << program.err();
    return program;
  }

  ProgramHome place_;
  const fs::path& home_ = place_.home();
};
#endif  // SCORVEL_PROGRAM

}  // namespace scorvel::testing::program
