#pragma once
// Console control on Linux: SIGINT, SIGTERM and SIGHUP. Their handlers only count the signal and
// write to an eventfd, which is async-signal-safe, so it does not matter which thread of the
// process takes the signal (libraries start threads of their own, some before main). One thread,
// "ctrl-c", reads the eventfd and runs the program's handler once for every signal.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/console_control.h"

namespace scorvel::platform::linux_backend {

// Sets the handlers (a signal that the parent set to be ignored, by nohup or as a background job of
// a script, stays ignored) and unblocks the signals in the calling thread, in case the parent
// blocked them. SIGXFSZ is ignored: a write past the file size limit fails with EFBIG. Called first thing in main: from then on a console signal is counted instead of
// ending the program, and the console thread takes the ones that came before it was installed.
std::expected<void, std::string> catch_console_signals();

// One per process: the signal dispositions it sets are the process's.
class LinuxConsoleControl final : public ConsoleControl {
 public:
  LinuxConsoleControl() = default;
  ~LinuxConsoleControl() override;
  LinuxConsoleControl(const LinuxConsoleControl&) = delete;
  LinuxConsoleControl& operator=(const LinuxConsoleControl&) = delete;

  // Catches the signals as catch_console_signals does. Fails when the eventfd, a handler or the
  // thread cannot be set up.
  std::expected<void, std::string> install(std::function<void(ConsoleEvent)> handler) override;

 private:
  void loop();

  std::mutex mutex_;
  std::function<void(ConsoleEvent)> handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace scorvel::platform::linux_backend
