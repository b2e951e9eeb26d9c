// Process entry. The console signals (SIGINT, SIGTERM, SIGHUP) are blocked in every thread, so
// that only the console-control thread takes them, through sigwait.

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/run.h"
#include "platform/linux/console_control.h"
#include "platform/linux/glib_log.h"
#include "platform/linux/linux_platform.h"

namespace {

bool console_signals_blocked() {
  sigset_t current;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &current) != 0) return false;
  return sigismember(&current, SIGINT) == 1 && sigismember(&current, SIGTERM) == 1 &&
         sigismember(&current, SIGHUP) == 1;
}

// Some libraries start threads from their constructors, before main; those threads keep the
// signal mask they were born with and could take a console signal with its default action. A
// blocked mask survives exec, so the program starts its own image once more with the signals
// blocked, and every thread of that image is born blocking them. When the exec fails the program
// goes on as it is.
void block_console_signals_in_every_thread(char** argv) {
  const bool inherited = console_signals_blocked();
  const sigset_t signals = scorvel::platform::linux_backend::console_signal_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (!inherited) execv("/proc/self/exe", argv);
}

}  // namespace

int main(int argc, char** argv) {
  block_console_signals_in_every_thread(argv);

  scorvel::platform::linux_backend::LinuxPlatform platform;
  scorvel::lib::RunOptions options;
  options.platform = platform.view();
  options.arguments.assign(argv, argv + argc);
  options.install_library_log_bridge = scorvel::platform::linux_backend::install_glib_log_bridge;
  const int code = scorvel::lib::run(std::move(options));

  // The application and its log are gone by now; the desktop's libraries need no orderly end.
  std::fflush(nullptr);
  std::_Exit(code);
}
