// Start-up time of the real program: from exec to the overlay window created and its page's
// first script calling in, beside the same figure for a bare GTK window holding one web view that
// loads a small page (the floor these libraries set). Both are started alternately, seven times
// each after one untimed start, with the same environment; the medians are printed with their
// ratio. Needs an X display and a session bus, as the program does:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 dbus-run-session -- build/bench/bench_startup
//   stop_private_desktop
//
// SCORVEL_BENCH_PROGRAM=path times that build instead of this one.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

constexpr int kRuns = 7;
constexpr double kTarget = 1.15;
constexpr auto kDeadline = 60s;
// The program's line when a page first calls in (shown with SCORVEL_LOG at debug for the shell).
constexpr std::string_view kOverlayStarted = "First call from the page of window overlay ";
constexpr std::string_view kFloorStarted = "floor page script at ";

long long epoch_us(SystemClock::time_point at) {
  return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

// ---- the floor: one GTK window, one web view, a small page whose script calls the native side

void floor_page_called(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::printf("%.*s%lld\n", static_cast<int>(kFloorStarted.size()), kFloorStarted.data(),
              epoch_us(SystemClock::now()));
  std::fflush(stdout);
}

int run_floor() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitUserContentManager* messages = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(messages, "ipc");
  g_signal_connect(messages, "script-message-received::ipc", G_CALLBACK(floor_page_called), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(messages);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Hidden, as the overlay starts.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                            "<script>window.webkit.messageHandlers.ipc.postMessage('started')</script>"
                            "</body></html>",
                            "https://floor.invalid/");
  g_unix_signal_add(SIGTERM, [](gpointer) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_main();
  return 0;
}

// ---- the harness

// "2026-01-02T03:04:05.123456Z ..." at the start of a log line.
std::optional<long long> log_line_epoch_us(const std::string& line) {
  std::tm parts{};
  int micros = 0;
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6dZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &micros) != 7)
    return std::nullopt;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<long long>(timegm(&parts)) * 1'000'000 + micros;
}

struct Started {
  std::string marker;
  bool log_time;  // the time is the log line's own; else the number after the marker
};

// Starts `argv` with `env`, waits for the marker line on its standard output, then ends it with
// SIGTERM and waits for it. Milliseconds from the exec to the marker's time.
std::optional<double> time_start(std::vector<std::string> argv, const std::vector<std::string>& env,
                                 const Started& started) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const auto exec_at = SystemClock::now();
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    return std::nullopt;
  }
  std::optional<double> ms;
  FILE* lines = fdopen(out[0], "r");
  char* line = nullptr;
  size_t capacity = 0;
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!ms && std::chrono::steady_clock::now() < until && getline(&line, &capacity, lines) > 0) {
    const std::string text(line);
    const auto at = text.find(started.marker);
    if (at == std::string::npos) continue;
    std::optional<long long> when = started.log_time ? log_line_epoch_us(text)
                                                     : std::optional(std::atoll(text.c_str() + at + started.marker.size()));
    if (when) ms = (*when - epoch_us(exec_at)) / 1000.0;
  }
  free(line);
  kill(pid, SIGTERM);
  fclose(lines);  // the program may still write: a closed pipe must not hold it up
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ms) std::fprintf(stderr, "%s: no start seen\n", args[0]);
  return ms;
}

std::vector<std::string> environment_with(const fs::path& home, const fs::path& runtime) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "HOME" || name == "XDG_RUNTIME_DIR" || name == "SCORVEL_LOG" || name == "APPDATA" ||
        name == "LOCALAPPDATA" || (name.starts_with("XDG_") && name.ends_with("_HOME")))
      continue;
    env.push_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  env.push_back("SCORVEL_LOG=info,scorvel_shell=debug");
  env.push_back("NO_COLOR=1");
  return env;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string listed(const std::vector<double>& values) {
  std::string text;
  for (double v : values) text += (text.empty() ? "" : " ") + std::to_string(static_cast<long>(v));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--floor") == 0) return run_floor();
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs an X display (and a session bus): see the top of bench/startup.cpp\n");
    return 1;
  }
  const fs::path root = fs::temp_directory_path() / ("scorvel-startup-" + std::to_string(getpid()));
  const fs::path runtime = root / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  // The program's first start writes its data folders; the one untimed start of each does that.
  const auto program_env = environment_with(root / "program", runtime);
  const auto floor_env = environment_with(root / "floor", runtime);
  // SCORVEL_BENCH_PROGRAM times another build (an earlier one, for a before and after).
  const char* other = std::getenv("SCORVEL_BENCH_PROGRAM");
  const std::vector<std::string> program = {other && *other ? other : SCORVEL_PROGRAM};
  const std::vector<std::string> floor = {fs::read_symlink("/proc/self/exe").string(), "--floor"};
  const Started program_started{std::string(kOverlayStarted), true};
  const Started floor_started{std::string(kFloorStarted), false};

  std::vector<double> program_ms, floor_ms;
  for (int run = -1; run < kRuns; ++run) {
    auto p = time_start(program, program_env, program_started);
    auto f = time_start(floor, floor_env, floor_started);
    if (!p || !f) {
      fs::remove_all(root);
      return 1;
    }
    if (run < 0) continue;
    program_ms.push_back(*p);
    floor_ms.push_back(*f);
  }
  fs::remove_all(root);

  const double program_median = median(program_ms), floor_median = median(floor_ms);
  const double ratio = program_median / floor_median;
  std::printf("exec to the first page script, median of %d (ms)\n", kRuns);
  std::printf("  scorvel (overlay created, its page calling in): %6.0f   runs: %s\n", program_median,
              listed(program_ms).c_str());
  std::printf("  floor (GTK window, one web view, small page):   %6.0f   runs: %s\n", floor_median,
              listed(floor_ms).c_str());
  std::printf("  scorvel / floor: %.2f (target <= %.2f) %s\n", ratio, kTarget, ratio <= kTarget ? "ok" : "OVER");
  return 0;
}
