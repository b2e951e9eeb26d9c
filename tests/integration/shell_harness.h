#pragma once
// The shell on the real Linux host, for tests under a private X server: pages come from
// tests/integration/shell_pages, every command a page sends is recorded, and a scenario runs on
// its own thread while the test's main thread runs the event loop.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/host.h"
#include "platform/linux/system.h"
#include "shell/app.h"

namespace scorvel::shell::live {

using namespace std::chrono_literals;

// Generous: on a machine loaded many times over, the first web process start has taken more
// than 30 s. Only a failing test waits this long.
inline constexpr auto kDeadline = 90s;

struct PageCall {
  std::string name;
  std::string label;
  Json args;
};

// Runs a command line and returns its standard output.
inline std::string run_tool(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

template <typename F>
bool eventually(F&& condition, std::chrono::milliseconds deadline = kDeadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// Builds the app and runs its loop on this thread while `scenario` runs on another; the loop
// ends when the scenario returns.
inline void run_scenario(Builder& builder, const std::function<void(App&)>& scenario) {
  auto built = builder.build();
  ASSERT_TRUE(built.has_value()) << built.error();
  std::unique_ptr<App> app = std::move(*built);
  std::thread worker([&] {
    scenario(*app);
    app->exit(0);
  });
  auto code = app->run();
  worker.join();
  ASSERT_TRUE(code.has_value()) << code.error();
}

class LiveShell {
 public:
  LiveShell() {
    data_ = std::filesystem::temp_directory_path() /
            ("scorvel-shell-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data_);
    pages_ = std::filesystem::path(std::getenv("SCORVEL_SOURCE_DIR") ? std::getenv("SCORVEL_SOURCE_DIR") : ".") /
             "tests/integration/shell_pages";
  }
  ~LiveShell() {
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }

  Builder& builder() { return builder_; }

  // Every command pages sent so far, in order.
  std::vector<PageCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits for a page command named `name` (from `label`, when given) and returns its arguments.
  std::optional<Json> wait_for(const std::string& name, const std::string& label = "") {
    std::optional<Json> found;
    eventually([&] {
      for (auto& call : calls())
        if (call.name == name && (label.empty() || call.label == label)) {
          found = call.args;
          return true;
        }
      return false;
    });
    return found;
  }
  void forget_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  // Builds the app, runs the loop here and `scenario` on a thread; the loop ends when the scenario
  // returns.
  void run(const std::function<void(App&)>& scenario) {
    builder_.info({.name = "Scorvel", .version = "1.2.11", .identifier = "com.vumo.scorvel"})
        .data_directory(data_)
        .asset_resolver([pages = pages_](std::string_view path) {
          platform::SchemeResponse response;
          std::string name = path == "/" ? "bridge.html" : std::string(path.substr(1));
          std::ifstream in(pages / name, std::ios::binary);
          if (name.find("..") != std::string::npos || !in) {
            response.status = 404;
            return response;
          }
          response.body.assign(std::istreambuf_iterator<char>(in), {});
          response.content_type = name.ends_with(".js") ? "text/javascript" : "text/html";
          return response;
        })
        .invoke_handler([this](CommandCall& call) {
          {
            std::lock_guard lock(mutex_);
            calls_.push_back({call.name, call.window_label, call.args});
          }
          if (call.name.starts_with("missing_")) return false;
          call.reply.ok(call.name == "echo" ? call.args : Json(nullptr));
          return true;
        });
    run_scenario(builder_, scenario);
  }

  platform::linux_backend::LinuxHost host;
  platform::linux_backend::LinuxSystem system;

 private:
  platform::Platform platform() {
    platform::Platform p;
    p.host = &host;
    p.system = &system;
    return p;
  }

  std::filesystem::path data_;
  std::filesystem::path pages_;
  Builder builder_{platform()};
  std::mutex mutex_;
  std::vector<PageCall> calls_;
};

// The colour of one screen pixel as {r, g, b}, read from the root window.
inline std::optional<std::array<int, 3>> screen_pixel(int x, int y) {
  std::string out = run_tool("import -silent -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                             " -depth 8 txt:-");
  auto open = out.find("\n0,0: (");
  if (open == std::string::npos) return std::nullopt;
  std::array<int, 3> rgb{};
  if (std::sscanf(out.c_str() + open + 7, "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) != 3) return std::nullopt;
  return rgb;
}

inline bool close_to(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 12) return false;
  return true;
}

// The X window id of the window titled exactly `title`, mapped or not.
inline std::string x_window(const std::string& title) {
  std::string out = run_tool("xdotool search --name '^" + title + "$'");
  auto end = out.find('\n');
  return out.substr(0, end);
}

}  // namespace scorvel::shell::live
