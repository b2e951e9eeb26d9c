// Memory and start-up cost of the shell on its Linux host. For one, two and four windows it starts
// a fresh process, loads the pages, and reports the summed proportional set size (PSS) of that
// process and its WebKit processes, and the time from starting the process to the first page
// script running. Needs an X display; run it under scripts/run's desktop or any X session:
//
//   build/bench/bench_shell_footprint [pages folder]
//
// The pages are web/dist when built (the program's own pages), else a small page of its own.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/host.h"
#include "platform/linux/system.h"
#include "shell/app.h"

#include "process_memory.h"

extern char** environ;

namespace {

using namespace scorvel;
using namespace scorvel::bench;
using namespace std::chrono_literals;

// Lets the pages' memory settle after they have started, before it is measured.
constexpr auto kSettle = 3s;
constexpr auto kDeadline = 60s;

long long now_epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const char* kMarker =
    R"(window.__SCORVEL_IPC__.postMessage(JSON.stringify({ id: 0, cmd: "bench-started", args: { at: Date.now() } }));)";

const char* kOwnPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head>
<body style="margin:0;background:transparent"><canvas id="c" width="640" height="360"></canvas>
<script>
  const ipc = window.__SCORVEL_IPC__;
  ipc.postMessage(JSON.stringify({ id: 0, cmd: "bench-started", args: { at: Date.now() } }));
  const g = document.getElementById("c").getContext("2d");
  g.fillStyle = "#3366cc"; g.fillRect(10, 10, 200, 100);
  ipc.postMessage(JSON.stringify({ id: 1, cmd: "drawn", args: {} }));
</script></body></html>)";

// The child: one process with `windows` windows; prints
// "pss_kib processes main first_window first_script first_command" (times in ms since 1970).
int child(int windows, const std::filesystem::path& pages) {
  long long main_at = now_epoch_ms();
  long long first_window_at = 0;
  platform::linux_backend::LinuxHost host;
  platform::linux_backend::LinuxSystem system;
  platform::Platform p;
  p.host = &host;
  p.system = &system;
  bool own_page = pages.empty();
  auto data = std::filesystem::temp_directory_path() / ("scorvel-bench-" + std::to_string(::getpid()));

  std::mutex mutex;
  std::set<std::string> started;
  long long first_script = 0;   // the first page's first script
  long long first_command = 0;  // the first call from the pages' own code

  shell::Builder builder(p);
  builder.info({.name = "Scorvel", .version = "1.2.11", .identifier = "com.vumo.scorvel"})
      .data_directory(data)
      .asset_resolver([&](std::string_view path) {
        platform::SchemeResponse response;
        if (own_page) {
          response.content_type = "text/html";
          response.body = kOwnPage;
          return response;
        }
        std::string name = path == "/" ? "index.html" : std::string(path.substr(1));
        if (name == "bench-marker.js") {
          response.content_type = "text/javascript";
          response.body = kMarker;
          return response;
        }
        std::ifstream in(pages / name, std::ios::binary);
        if (!in || name.find("..") != std::string::npos) {
          name = "index.html";
          in = std::ifstream(pages / name, std::ios::binary);
        }
        response.body.assign(std::istreambuf_iterator<char>(in), {});
        // The first script of the page: a classic script at the top of the head (the pages'
        // policy allows scripts of their own origin only).
        if (name == "index.html") {
          if (auto head = response.body.find("<head>"); head != std::string::npos)
            response.body.insert(head + 6, "<script src=\"/bench-marker.js\"></script>");
        }
        response.content_type = name.ends_with(".js")    ? "text/javascript"
                                : name.ends_with(".css") ? "text/css"
                                : name.ends_with(".svg") ? "image/svg+xml"
                                                         : "text/html";
        return response;
      })
      .invoke_handler([&](shell::CommandCall& call) {
        std::lock_guard lock(mutex);
        if (call.name == "bench-started") {
          if (!first_script) first_script = call.args.value("at", now_epoch_ms());
        } else {
          if (!first_command) first_command = now_epoch_ms();
          started.insert(call.window_label);
        }
        return false;  // the bench knows no commands; the pages get "not found"
      });
  auto built = builder.build();
  if (!built) {
    std::cerr << built.error() << "\n";
    return 1;
  }
  auto& app = **built;
  const char* routes[] = {"index.html", "index.html#toolbar", "index.html#settings", "index.html#pin"};
  const char* labels[] = {"overlay", "toolbar", "settings", "pin-1"};
  long long measured = -1;
  std::size_t processes = 0;
  std::thread watcher([&] {
    for (int i = 0; i < windows; ++i) {
      auto made = app.create_window({.label = labels[i % 4],
                                     .url = routes[i % 4],
                                     .width = 480,
                                     .height = 320,
                                     .x = 40.0 + 60 * i,
                                     .y = 40.0 + 60 * i,
                                     .transparent = i == 0});
      if (!made) std::cerr << "window " << labels[i % 4] << ": " << made.error() << "\n";
      if (i == 0) first_window_at = now_epoch_ms();
    }
    auto until = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (static_cast<int>(started.size()) >= windows) break;
      }
      if (std::chrono::steady_clock::now() > until) {
        std::cerr << "pages did not start in time\n";
        app.exit(1);
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(kSettle);
    measured = 0;
    for (int pid : process_tree(::getpid())) {
      measured += pss_kib(pid);
      ++processes;
      std::cerr << "  pid " << pid << " " << process_name(pid) << " " << pss_kib(pid) << " KiB\n";
    }
    app.exit(0);
  });
  auto code = app.run();
  watcher.join();
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  if (!code || *code != 0 || measured < 0) return 1;
  std::cout << measured << " " << processes << " " << main_at << " " << first_window_at << " " << first_script << " "
            << first_command << std::endl;
  return 0;
}

struct Figures {
  long long pss_kib = 0;
  long long first_script_ms = 0;
  std::size_t processes = 0;
  long long main_ms = 0;           // process start to main()
  long long first_window_ms = 0;   // process start to the first window made
  long long first_command_ms = 0;  // process start to the first call from the pages' code
};

std::optional<Figures> measure(int windows, const std::string& pages) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string count = std::to_string(windows);
  std::vector<char*> argv = {self.data(), const_cast<char*>("--child"), count.data(),
                             const_cast<char*>(pages.c_str()), nullptr};
  long long spawned_at = now_epoch_ms();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  Figures figures;
  long long main_at = 0, first_window_at = 0, first_script = 0, first_command = 0;
  std::istringstream in(text);
  if (!(in >> figures.pss_kib >> figures.processes >> main_at >> first_window_at >> first_script >> first_command))
    return std::nullopt;
  figures.main_ms = main_at - spawned_at;
  figures.first_window_ms = first_window_at - spawned_at;
  figures.first_script_ms = first_script - spawned_at;
  figures.first_command_ms = first_command - spawned_at;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") return child(std::atoi(argv[2]), argc > 3 ? argv[3] : "");
  if (!std::getenv("DISPLAY")) {
    std::cerr << "needs an X display\n";
    return 1;
  }
  std::filesystem::path pages;
  if (argc > 1) {
    pages = argv[1];
  } else {
    std::filesystem::path built = std::filesystem::path(SCORVEL_SOURCE_ROOT) / "web/dist";
    if (std::filesystem::exists(built / "index.html")) pages = built;
  }
  std::cout << "pages: " << (pages.empty() ? std::string("the bench's own page") : pages.string()) << "\n";
  std::cout << "times in ms from process start\n";
  std::cout << "windows  PSS (MiB)  processes  main  first window  first page script  first page call\n";
  // One start first, untimed, so every measured start finds the libraries in the page cache.
  if (!measure(1, pages.string())) {
    std::cout << "warm-up start failed\n";
    return 1;
  }
  std::vector<std::pair<int, Figures>> rows;
  for (int windows : {1, 2, 4}) {
    auto figures = measure(windows, pages.string());
    if (!figures) {
      std::cout << windows << "        failed\n";
      return 1;
    }
    rows.emplace_back(windows, *figures);
    std::printf("%-8d %-10.1f %-10zu %-5lld %-13lld %-18lld %lld\n", windows, figures->pss_kib / 1024.0,
                figures->processes, figures->main_ms, figures->first_window_ms, figures->first_script_ms,
                figures->first_command_ms);
  }
  double ratio = static_cast<double>(rows[2].second.pss_kib) / static_cast<double>(rows[0].second.pss_kib);
  double four_mib = rows[2].second.pss_kib / 1024.0;
  long long first = rows[0].second.first_script_ms;
  std::printf("four windows / one window: %.2f (target <= 1.30) %s\n", ratio, ratio <= 1.3 ? "ok" : "OVER");
  std::printf("four windows in all: %.1f MiB (target <= 250) %s\n", four_mib, four_mib <= 250 ? "ok" : "OVER");
  // With one window: more windows made at once hold the UI thread, which also serves the pages.
  std::printf("first page script: %lld ms (target <= 300) %s\n", first, first <= 300 ? "ok" : "OVER");
  return 0;
}
