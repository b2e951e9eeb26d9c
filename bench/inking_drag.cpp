// From each motion of a running drag to its ink on the screen, the program beside its floor in
// one run. A hand's drag: the button pressed, its dot shown, then 20 motions of 15 px, one every
// 25 ms, the button held throughout. bench_inking_latency times one motion after the button was
// held still, when the view is idle; here every motion lands while the view still works on the
// ones before, and the first one while the press's own follow-ups run.
// Over a busy screen (the desktop tiled with windows) it alternates, round by round, between
//   - the floor: bench_inking_floor, a bare transparent web view set up as the overlay that
//     draws each segment in its pointermove handler, and
//   - the overlay: build/scorvel in a home of its own, drawing turned on with its shortcut,
// and reads the root window's picture (the compositor's output) every half millisecond: a motion
// counts as shown once red ink lies just below its spot, where the pen cursor (its tip on the
// pointer, its body above) never is and the segment before it never reaches. For each rest of the
// pointer before the press (150 ms, while WebKit's display link still ticks, and 450 ms, when it
// has stopped; SCORVEL_BENCH_REST_MS runs only the one given) it prints, for the first motion and
// for the others apart, the runs, each round's median, the median of the rounds, p90 over all
// samples, the ratio overlay / floor (targets: first at most 2.5, the others at most 2) and the
// load. As in bench_inking_latency, each press waits the rest plus a share of one display frame,
// spread evenly and the same for both contenders.
// Run it inside a private desktop (openbox and picom, 1920x1080):
//   source scripts/lib/desktop.sh; start_private_desktop
//   GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 dbus-run-session -- build/bench/bench_inking_drag
//   stop_private_desktop

#include <array>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "inking_contest.h"
#include "program_run.h"

namespace {

using namespace scorvel::bench::inking;
using namespace std::chrono_literals;
using scorvel::testing::x11::Grab;

constexpr int kRounds = 3;
constexpr int kDrags = 8;  // per contender and round
constexpr int kMotions = 20;
constexpr int kStepPx = 15;
constexpr auto kMotionEvery = std::chrono::milliseconds(25);
constexpr int kPathPx = kMotions * kStepPx;

// The pixels below a spot that the 9.2 px pen covers and the pen cursor never does.
bool inked(const Grab& grab, int x, int y) {
  for (int py = y + 2; py < y + 4; ++py)
    for (int px = x - 2; px <= x + 2; ++px)
      if (inky(grab.at(px, py))) return true;
  return false;
}

// The strip below a whole drag's path, in one read of the screen.
Grab path_strip(Desk& screen, int x, int y) { return screen.grab(x - 3, y + 2, kPathPx + 7, 2); }


// Fresh spots for each contender and round: two columns of four rows, shifted per round and contender.
Spot spot(int round, int contender, int i) {
  return {160 + (i % 2) * 900 + round * 60 + contender * 30, 200 + (i / 2) * 220 + round * 30 + contender * 15};
}

// The share of a display frame the i-th press waits beyond the rest, stepping evenly through the frame.
std::chrono::microseconds frame_share(int i) {
  constexpr int kFrameUs = 16667;
  return std::chrono::microseconds((i * 5 % kDrags) * kFrameUs / kDrags);
}

// Motion -> ink samples (ms): the first motion of each drag, and the others.
struct Samples {
  std::vector<double> first, rest;
  bool empty() const { return first.empty(); }
};

// One drag per spot; empty samples after a failure.
Samples drags(Desk& screen, int round, int contender, const char* name, int rest_ms) {
  Samples samples;
  const auto rest = std::chrono::milliseconds(rest_ms);
  for (int i = 0; i < kDrags; ++i) {
    const Spot s = spot(round, contender, i);
    screen.move_to(s.x, s.y);
    std::this_thread::sleep_for(rest + frame_share(i));  // the pointer rests, as a hand does before it presses
    const auto clean = [&] {
      const Grab strip = path_strip(screen, s.x, s.y);
      for (int k = 0; k <= kMotions; ++k)
        if (inked(strip, s.x + k * kStepPx, s.y)) return false;
      return true;
    };
    if (!eventually(clean, 5s)) {
      std::fprintf(stderr, "%s: drag %d of round %d: ink on its path before the press\n", name, i, round);
      return {};
    }
    screen.button(1, true);
    const auto pressed = Clock::now();
    bool dot = false;
    while (!(dot = inked(path_strip(screen, s.x, s.y), s.x, s.y)) && Clock::now() - pressed < 5s)
      std::this_thread::sleep_for(500us);
    if (!dot) {
      screen.button(1, false);
      std::fprintf(stderr, "%s: drag %d of round %d: no dot within 5 s of the press\n", name, i, round);
      return {};
    }
    // The motions follow the dot's showing at a hand's pace; each is timed from its own XTest
    // motion, and the screen is read between them for every motion not yet shown.
    const auto dot_shown = Clock::now();
    std::array<Clock::time_point, kMotions> sent{};
    std::array<double, kMotions> shown;
    shown.fill(-1);
    int next = 0, pending = 0;
    while (Clock::now() - dot_shown < kMotionEvery * kMotions + 5s) {
      if (next < kMotions && Clock::now() >= dot_shown + kMotionEvery * (next + 1)) {
        screen.move_to(s.x + (next + 1) * kStepPx, s.y);
        sent[next++] = Clock::now();
        ++pending;
      }
      if (pending > 0) {
        const Grab strip = path_strip(screen, s.x, s.y);
        const auto now = Clock::now();
        for (int k = 0; k < next; ++k) {
          if (shown[k] < 0 && inked(strip, s.x + (k + 1) * kStepPx, s.y)) {
            shown[k] = ms(now - sent[k]);
            --pending;
          }
        }
      }
      if (next == kMotions && pending == 0) break;
      // Polled every half millisecond: a tighter loop would keep the X server from the compositor.
      std::this_thread::sleep_for(500us);
    }
    screen.button(1, false);
    if (pending > 0) {
      std::fprintf(stderr, "%s: drag %d of round %d: %d of %d motions never showed ink\n", name, i, round, pending, kMotions);
      return {};
    }
    samples.first.push_back(shown[0]);
    samples.rest.insert(samples.rest.end(), shown.begin() + 1, shown.end());
    std::this_thread::sleep_for(150ms);
  }
  return samples;
}

}  // namespace

int main() {
  Desk screen;
  if (!screen.display()) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  tile_busy_screen(screen);
  ProgramHome home;
  const std::vector<std::string> env = floor_pen(home);
  Program program = home.start(SCORVEL_PROGRAM, "inking", env);
  if (!shortcuts_registered(home, program)) return 1;

  // Per rest, per contender (0 floor, 1 overlay): the first motions and the later ones.
  struct Figures {
    Kind first, rest;
    void add(const Samples& s) {
      first.add(s.first);
      rest.add(s.rest);
    }
  };
  const std::vector<int> rest_list = rests();
  std::vector<std::array<Figures, 2>> figures(rest_list.size());
  const auto turn = [&](int contender, const char* name) {
    return [&, contender, name](std::size_t r, int round) {
      const Samples samples = drags(screen, round, contender, name, rest_list[r]);
      if (samples.empty()) return false;
      figures[r][contender].add(samples);
      return true;
    };
  };
  if (!alternate_with_floor(screen, home, env, INKING_FLOOR, rest_list.size(), kRounds,
                            [](int round) { return spot(round, 1, 0); }, turn(0, "floor"), turn(1, "overlay")))
    return 1;

  program.signal(SIGINT);
  program.wait(20s);
  // The program's journal (the page's own steps) kept where SCORVEL_BENCH_LOG says.
  if (const char* keep = std::getenv("SCORVEL_BENCH_LOG"); keep && *keep) {
    const std::string journal = scorvel::testing::read_file(home.log_dir() / "diagnostics.jsonl");
    if (FILE* out = std::fopen(keep, "w")) {
      std::fwrite(journal.data(), 1, journal.size(), out);
      std::fclose(out);
    }
  }
  for (std::size_t r = 0; r < rest_list.size(); ++r) {
    const Figures& floor = figures[r][0];
    const Figures& overlay = figures[r][1];
    print_kind("inking_drag", rest_list[r], "first motion of a drag", floor.first, overlay.first, kRounds, 2.5);
    print_kind("inking_drag", rest_list[r], "later motions of a drag", floor.rest, overlay.rest, kRounds, 2.0);
  }
  return 0;
}
