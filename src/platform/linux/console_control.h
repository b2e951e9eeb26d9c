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
