// The real program's hand-over and quit, timed: a second launch from its start until it has
// handed over and ended, and the first launch from an interrupt until it has quit in order.
// Medians of 7 runs, each in a fresh home. Run it inside a private desktop:
//   source scripts/lib/desktop.sh; start_private_desktop
//   GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 dbus-run-session -- build/bench/bench_second_launch
//   stop_private_desktop

#include <algorithm>
#include <cstdio>
#include <vector>

#include "program_harness.h"

namespace {

using namespace scorvel::testing::program;

double median_ms(std::vector<Clock::duration> runs) {
  std::sort(runs.begin(), runs.end());
  return std::chrono::duration<double, std::milli>(runs[runs.size() / 2]).count();
}

}  // namespace

int main() {
  constexpr int kRuns = 7;
  std::vector<Clock::duration> hand_overs, quits;
  for (int run = 0; run < kRuns; ++run) {
    ProgramHome home;
    Program first = home.start(SCORVEL_PROGRAM, "first");
    if (!eventually([&] { return home.day_log().find("Starting Scorvel") != std::string::npos; })) {
      std::fprintf(stderr, "run %d: the first launch did not start\n", run);
      return 1;
    }
    // Idle once a hand-over has been taken: its set-up has finished.
    Program warm = home.start(SCORVEL_PROGRAM, "warm");
    if (!warm.wait(kStartDeadline) ||
        !eventually([&] { return home.journal_has("toggle drawing requested", {{"reason", "second-instance"}}); })) {
      std::fprintf(stderr, "run %d: the first launch took no hand-over\n", run);
      return 1;
    }

    const auto started = Clock::now();
    Program second = home.start(SCORVEL_PROGRAM, "second");
    auto handed = second.wait(kStartDeadline);
    if (!handed || handed->code != 0) {
      std::fprintf(stderr, "run %d: the second launch did not hand over\n", run);
      return 1;
    }
    hand_overs.push_back(Clock::now() - started);

    first.signal(SIGINT);
    auto ended = first.wait(kStartDeadline);
    if (!ended || ended->code != 0) {
      std::fprintf(stderr, "run %d: the first launch did not quit\n", run);
      return 1;
    }
    quits.push_back(ended->took);
  }
  std::printf("second launch, start to hand-over and end: median %.0f ms of %d\n", median_ms(hand_overs), kRuns);
  std::printf("interrupt to orderly quit:                  median %.0f ms of %d\n", median_ms(quits), kRuns);
  return 0;
}
