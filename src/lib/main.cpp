// Process entry: console signals are blocked before any thread starts, then the program runs
// until a signal asks it to stop.

#include <csignal>
#include <cstdio>

#include "platform/linux/linux_platform.h"
#include "util/log.h"

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  scorvel::platform::linux_backend::LinuxPlatform platform;
  std::fprintf(stderr, "Scorvel %s running (pid %u)\n", SCORVEL_VERSION,
               platform.view().system->process_id());

  int signal_number = 0;
  sigwait(&signals, &signal_number);
  std::fprintf(stderr, "Scorvel stopping on signal %d\n", signal_number);
  return 0;
}
