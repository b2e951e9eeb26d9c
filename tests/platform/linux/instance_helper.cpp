// A small program that runs the single-instance guard over the real Linux channel, for the
// tests that need two real processes.
//
//   scorvel-instance-helper <mode> --id <identifier> --dir <lock folder> [--send-ms N]
//       [--ack-ms N] [--gate-ms N] [--mutex-ms N] [--quit-ms N] [--] [arguments...]
//
// Modes: "serve" runs the guard and, as the primary, answers hand-overs (printing
// "second-instance <folder>|<arguments>" for each); "stubborn" serves but ignores SIGTERM;
// "zombie" is a primary whose user-interface loop has ended (it refuses every task), so
// hand-overs are taken but never acknowledged; "lock-only" holds the instance mutex and nothing
// else. A primary prints "primary <pid>" once ready and runs until killed. The
// guard's lines go to standard error.

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/instance_channel.h"
#include "platform/linux/system.h"
#include "platform/linux/clock.h"
#include "single_instance/single_instance.h"
#include "util/log.h"

namespace {

using namespace scorvel;

class StderrPipeline final : public log::Pipeline {
 public:
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(const log::Record& record) override {
    std::fprintf(stderr, "%s %.*s: %.*s\n", std::string(log::level_name(record.level)).c_str(),
                 static_cast<int>(record.target.size()), record.target.data(),
                 static_cast<int>(record.message.size()), record.message.data());
    std::fflush(stderr);
  }
};

struct UiLoop {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
    wake.notify_one();
  }
  [[noreturn]] void run() {
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !tasks.empty(); });
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }
};

[[noreturn]] void sleep_forever() {
  while (true) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  std::string identifier;
  std::string dir;
  single_instance::GuardTimeouts timeouts;
  std::vector<std::string> arguments{argv[0]};
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--id") identifier = next();
    else if (arg == "--dir") dir = next();
    else if (arg == "--send-ms") timeouts.send = std::chrono::milliseconds(std::stoi(next()));
    else if (arg == "--ack-ms") timeouts.ack_wait = std::chrono::milliseconds(std::stoi(next()));
    else if (arg == "--gate-ms") timeouts.gate_wait = std::chrono::milliseconds(std::stoi(next()));
    else if (arg == "--mutex-ms") timeouts.mutex_wait = std::chrono::milliseconds(std::stoi(next()));
    else if (arg == "--quit-ms") timeouts.terminate_wait = std::chrono::milliseconds(std::stoi(next()));
    else if (arg == "--") {
      for (++i; i < argc; ++i) arguments.emplace_back(argv[i]);
    } else {
      arguments.push_back(arg);
    }
  }
  if (identifier.empty() || dir.empty()) return 64;
  // A primary that does not go when asked to quit in order.
  if (mode == "stubborn") ::signal(SIGTERM, SIG_IGN);

  platform::linux_backend::LinuxInstanceChannel channel({dir});
  platform::linux_backend::LinuxSystem system;
  platform::linux_backend::SystemClock clock;

  if (mode == "lock-only") {
    auto created = channel.create_instance_mutex(identifier + "-sim");
    if (!created || created->already_existed) return 3;
    std::printf("primary %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    sleep_forever();
  }

  UiLoop ui;
  single_instance::GuardContext context;
  context.channel = &channel;
  context.system = &system;
  context.clock = &clock;
  context.identifier = identifier;
  context.arguments = arguments;
  context.timeouts = timeouts;
  context.post_to_ui = [&ui, zombie = mode == "zombie"](std::function<void()> task) {
    if (zombie) return false;
    ui.post(std::move(task));
    return true;
  };
  context.on_second_instance = [](const std::vector<std::string>& args, const std::string& folder) {
    std::string line = "second-instance " + folder;
    for (const auto& arg : args) line += "|" + arg;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };

  auto outcome = single_instance::init_single_instance(context);
  if (outcome.role != single_instance::SingleInstanceRole::Primary) return outcome.exit_code();

  log::install(std::make_shared<StderrPipeline>());
  single_instance::early_log().start();
  std::printf("primary %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  if (mode == "zombie") sleep_forever();
  ui.run();
}
