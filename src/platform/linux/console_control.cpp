#include "platform/linux/console_control.h"
#include "platform/thread.h"
#include "util/app_error.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace scorvel::platform::linux_backend {

sigset_t console_signal_set() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

namespace {

bool console_signals_blocked() {
  sigset_t current;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &current) != 0) return false;
  return sigismember(&current, SIGINT) == 1 && sigismember(&current, SIGTERM) == 1 &&
         sigismember(&current, SIGHUP) == 1;
}

ConsoleEvent event_of(int signal_number) {
  switch (signal_number) {
    case SIGINT: return ConsoleEvent::Interrupt;
    case SIGHUP: return ConsoleEvent::Close;
    default: return ConsoleEvent::Terminate;
  }
}

}  // namespace

LinuxConsoleControl::~LinuxConsoleControl() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  // A signal aimed at the thread itself wakes its sigwait(); it sees the flag and leaves.
  pthread_kill(thread_.native_handle(), SIGHUP);
  thread_.join();
}

std::expected<void, std::string> LinuxConsoleControl::install(std::function<void(ConsoleEvent)> handler) {
  sigset_t blocked;
  if (int error = pthread_sigmask(SIG_BLOCK, nullptr, &blocked); error != 0) return std::unexpected(errno_text(error));
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&blocked, signal_number) != 1) {
      return std::unexpected(std::string("console signal not blocked: ") + sigabbrev_np(signal_number));
    }
  }
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error& error) {
      return std::unexpected(error.what());
    }
  }
  return {};
}

void LinuxConsoleControl::loop() {
  set_os_thread_name("ctrl-c");
  const sigset_t signals = console_signal_set();
  while (true) {
    int signal_number = 0;
    if (sigwait(&signals, &signal_number) != 0) continue;
    if (stopping_.load()) return;
    std::function<void(ConsoleEvent)> handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    try {
      if (handler) handler(event_of(signal_number));
    } catch (...) {
      // The handler's failure must not end the only thread that takes console events.
    }
  }
}

void block_console_signals_in_every_thread(char** argv) {
  const bool inherited = console_signals_blocked();
  const sigset_t signals = console_signal_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (!inherited) execv("/proc/self/exe", argv);
}

}  // namespace scorvel::platform::linux_backend
