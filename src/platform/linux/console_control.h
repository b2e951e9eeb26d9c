#pragma once
// Console control on Linux: SIGINT, SIGTERM and SIGHUP, blocked in every thread (main blocks them
// before any thread starts), are taken by one thread "ctrl-c" that sigwait()s for them.

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/console_control.h"

namespace scorvel::platform::linux_backend {

// SIGINT, SIGTERM and SIGHUP: the signals main blocks and the console thread takes.
sigset_t console_signal_set();

// Called first thing in main. Some libraries start threads from their constructors, before main;
// those threads keep the signal mask they were born with and could take a console signal with
// its default action. A blocked mask survives exec, so the program starts its own image once more
// with the signals blocked, and every thread of that image is born blocking them. When the exec
// fails the program goes on as it is.
void block_console_signals_in_every_thread(char** argv);

class LinuxConsoleControl final : public ConsoleControl {
 public:
  LinuxConsoleControl() = default;
  ~LinuxConsoleControl() override;
  LinuxConsoleControl(const LinuxConsoleControl&) = delete;
  LinuxConsoleControl& operator=(const LinuxConsoleControl&) = delete;

  // Fails when the calling thread does not block the three signals: then some thread would take
  // them with their default action instead.
  std::expected<void, std::string> install(std::function<void(ConsoleEvent)> handler) override;

 private:
  void loop();

  std::mutex mutex_;
  std::function<void(ConsoleEvent)> handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace scorvel::platform::linux_backend
