#pragma once
// The real program (build/scorvel) run by a benchmark in a home of its own (HOME, APPDATA,
// LOCALAPPDATA and XDG_RUNTIME_DIR inside it), with its day log and journal at hand, and the
// small helpers the benchmarks that drive it on an X display share.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace scorvel::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

inline bool wait_for(const std::function<bool()>& done, Clock::duration deadline,
                     Clock::duration poll = std::chrono::milliseconds(1)) {
  const auto until = Clock::now() + deadline;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(poll);
  }
  return done();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The value 90% of the samples do not exceed (the nearest rank); -1 without samples.
inline double p90(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(0.9 * static_cast<double>(v.size())))];
}

// The machine's load over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string load_average() {
  const std::string text = read_file("/proc/loadavg");
  std::size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field) end = text.find(' ', end + (field > 0));
  return text.substr(0, end);
}

// The wall time of a day-log line (it starts "YYYY-MM-DDTHH:MM:SS.ffffffZ"), in microseconds
// since the epoch; -1 when the line does not start so.
inline long long line_wall_us(const std::string& line) {
  std::tm parts{};
  int micros = 0;
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &micros) != 7)
    return -1;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<long long>(timegm(&parts)) * 1000000 + micros;
}

inline long long wall_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The wall time of the last day-log line holding `part` at or after `from`, in microseconds
// since the epoch; -1 when there is none.
inline long long last_line_wall_us(const std::string& log, const std::string& part, std::size_t from = 0) {
  const auto at = log.rfind(part);
  if (at == std::string::npos || at < from) return -1;
  const auto line_start = log.rfind('\n', at);
  return line_wall_us(log.substr(line_start == std::string::npos ? 0 : line_start + 1));
}

// The wall time of the first day-log line holding `part` at or after `from`, as above.
inline long long first_line_wall_us(const std::string& log, const std::string& part, std::size_t from = 0) {
  const auto at = log.find(part, from);
  if (at == std::string::npos) return -1;
  const auto line_start = log.rfind('\n', at);
  return line_wall_us(log.substr(line_start == std::string::npos ? 0 : line_start + 1));
}

// The program's mapped window in the window manager's list (the overlay, while it is shown).
inline Window window_of(Display* display, pid_t pid) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  Window found = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096,
                         False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data) {
    for (unsigned long i = 0; i < count && !found; ++i) {
      const Window window = reinterpret_cast<Window*>(data)[i];
      unsigned char* pid_data = nullptr;
      unsigned long n = 0;
      if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                             &type, &format, &n, &after, &pid_data) == Success &&
          pid_data && n == 1 && *reinterpret_cast<unsigned long*>(pid_data) == static_cast<unsigned long>(pid))
        found = window;
      if (pid_data) XFree(pid_data);
    }
  }
  if (data) XFree(data);
  return found;
}

// Asks the window manager's way to close `window`, as its close button would.
inline void close_window(Display* display, Window window) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &close);
  XSync(display, False);
}

// Started with the display's variables, glibc's MALLOC_* and GLIBC_TUNABLES settings and
// `log_filter` as SCORVEL_LOG; standard output is dropped. SIGINT, which ends it, is given back its
// default action in it when this process ignores it (a benchmark started in the background of a
// script would pass the ignore on). The destructor interrupts it, waits for it and removes its home.
class ProgramRun {
 public:
  ProgramRun(const std::string& tag, const std::string& log_filter)
      : home_(fs::temp_directory_path() / ("scorvel-bench-" + tag + "-" + std::to_string(getpid()))) {
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env = {"HOME=" + home_.string(),
                                    "APPDATA=" + (home_ / "roaming").string(),
                                    "LOCALAPPDATA=" + (home_ / "local").string(),
                                    "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                                    "NO_COLOR=1",
                                    "PATH=/usr/bin:/bin",
                                    "SCORVEL_LOG=" + log_filter};
    for (const char* keep : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "GLIBC_TUNABLES"})
      if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
    // glibc's allocator settings, to compare footprints with and without them.
    for (char** entry = environ; *entry; ++entry)
      if (std::string_view(*entry).starts_with("MALLOC_")) env.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // SCORVEL_BENCH_PROGRAM runs another build (an earlier one, side by side with this one).
    const char* other = std::getenv("SCORVEL_BENCH_PROGRAM");
    std::string program = other && *other ? other : SCORVEL_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &interrupt);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      kill(pid_, SIGINT);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  fs::path log_dir() const { return home_ / "local" / "com.vumo.scorvel" / "logs" / "logs"; }
  // The day's log ("tindrelo.log" with the date appended); empty before there is one.
  std::string day_log() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(log_dir(), ec))
      if (entry.path().filename().string().starts_with("tindrelo.log")) return read_file(entry.path());
    return {};
  }
  std::string journal() const { return read_file(log_dir() / "diagnostics.jsonl"); }

 private:
  fs::path home_;
  pid_t pid_ = -1;
};

}  // namespace scorvel::bench
