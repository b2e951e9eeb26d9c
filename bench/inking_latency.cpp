// From the mouse button, and from a motion of the drag, to ink on the screen, the program beside
// its floor in one run. Over a busy screen (the desktop tiled with windows) it alternates, round
// by round, between
//   - the floor: bench_inking_floor, a bare transparent web view drawing a dot in its press
//     handler and each segment in its move handler, and
//   - the overlay: build/scorvel in a home of its own, drawing turned on with its shortcut,
// pressing the button through XTest on fresh spots and reading the root window's picture (the
// compositor's output) until red ink shows there; then, the button held, resting again and moving
// 16 px to the right, reading until ink shows at the new spot. Ink is looked for just below the
// pointer, where the pen cursor (its tip on the pointer, its body above) never is, and with a
// loose red that the cursor's shadow over the backdrop never matches; before each round the
// overlay is checked to show no "ink" at a spot where nothing was pressed. For each rest of the
// pointer before the press and before the motion (150 ms, when WebKit's display link still ticks,
// and 450 ms, when it has stopped; SCORVEL_BENCH_REST_MS runs only the one given) it prints each
// round's medians, the median of the rounds, p90 over all samples and the ratios overlay / floor
// (targets: press at most 1.5, motion at most 2), with the load.
// A web view paints only on the display's frames (WebKit's display link, 60 Hz, which keeps
// ticking for about 400 ms after the view last asked for a frame): ink shows at the first frame
// after the view's request reached the host. A press made a fixed time after the last ink would
// fall at the same point of the frame every time, and a round would time only where that point
// lies: on a quiet machine 4 ms more of the bench's own pause moved the floor's median from 7.7
// to 19.9 ms. So each press waits the rest plus a share of one frame, the shares spread evenly
// over the frame and the same for both contenders, as a hand's press falls anywhere in a frame.
// Run it inside a private desktop (openbox and picom, 1920x1080):
//   source scripts/lib/desktop.sh; start_private_desktop
//   GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 dbus-run-session -- build/bench/bench_inking_latency
//   stop_private_desktop

#include <array>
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
constexpr int kPresses = 12;  // per contender and round
constexpr int kMotionPx = 16;  // a hand's step in one display frame

// The pixels below the press that a 9.2 px dot covers and the pen cursor never does.
bool inked(Desk& screen, int x, int y) {
  const Grab grab = screen.grab(x - 2, y + 2, 5, 2);
  for (int py = y + 2; py < y + 4; ++py)
    for (int px = x - 2; px <= x + 2; ++px)
      if (inky(grab.at(px, py))) return true;
  return false;
}


// Fresh spots for each contender and round: a 6 x 2 grid shifted per round and contender.
Spot spot(int round, int contender, int i) {
  return {180 + (i % 6) * 280 + round * 50 + contender * 25, 260 + (i / 6) * 330 + round * 40 + contender * 20};
}

// Press -> ink and motion -> ink samples (ms).
struct Samples {
  std::vector<double> press, motion;
  bool empty() const { return press.empty(); }
};

// The share of a display frame the i-th press waits beyond the rest: the presses of a round step
// through the frame evenly, in an order that alternates early and late shares.
std::chrono::microseconds frame_share(int i) {
  constexpr int kFrameUs = 16667;
  return std::chrono::microseconds((i * 5 % kPresses) * kFrameUs / kPresses);
}

// Waits until ink shows at (x, y) or 5 s pass; the time since `start` in ms, or -1.
double ink_after(Desk& screen, int x, int y, Clock::time_point start) {
  bool seen = false;
  // Polled every half millisecond: a tighter loop would keep the X server from the compositor.
  while (!(seen = inked(screen, x, y)) && Clock::now() - start < 5s) std::this_thread::sleep_for(500us);
  return seen ? ms(Clock::now() - start) : -1;
}

// One press and one motion per spot; empty samples after a failure.
Samples presses(Desk& screen, int round, int contender, const char* name, int rest_ms) {
  Samples samples;
  const auto rest = std::chrono::milliseconds(rest_ms);
  for (int i = 0; i < kPresses; ++i) {
    const Spot s = spot(round, contender, i);
    screen.move_to(s.x, s.y);
    std::this_thread::sleep_for(rest + frame_share(i));  // the pointer rests, as a hand does before it presses
    if (!eventually([&] { return !inked(screen, s.x, s.y) && !inked(screen, s.x + kMotionPx, s.y); }, 5s)) {
      std::fprintf(stderr, "%s: spot %d of round %d shows ink before the press\n", name, i, round);
      return {};
    }
    const double press = ink_after(screen, s.x, s.y, (screen.button(1, true), Clock::now()));
    if (press < 0) {
      screen.button(1, false);
      std::fprintf(stderr, "%s: spot %d of round %d: no ink within 5 s of the press\n", name, i, round);
      return {};
    }
    // The button held, the pointer rests again, then makes one step of a drag.
    std::this_thread::sleep_for(rest + frame_share(i + 3));
    const auto moved = Clock::now();
    screen.move_to(s.x + kMotionPx, s.y);
    const double motion = ink_after(screen, s.x + kMotionPx, s.y, moved);
    screen.button(1, false);
    if (motion < 0) {
      std::fprintf(stderr, "%s: spot %d of round %d: no ink within 5 s of the motion\n", name, i, round);
      return {};
    }
    samples.press.push_back(press);
    samples.motion.push_back(motion);
    std::this_thread::sleep_for(100ms);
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

  // Per rest, per contender (0 floor, 1 overlay): the press and the motion samples.
  struct Figures {
    Kind press, motion;
    void add(const Samples& s) {
      press.add(s.press);
      motion.add(s.motion);
    }
  };
  const std::vector<int> rest_list = rests();
  std::vector<std::array<Figures, 2>> figures(rest_list.size());
  const auto floor_turn = [&](std::size_t r, int round) {
    const Samples samples = presses(screen, round, 0, "floor", rest_list[r]);
    if (samples.empty()) return false;
    figures[r][0].add(samples);
    return true;
  };
  const auto overlay_turn = [&](std::size_t r, int round) {
    // The detector sees no ink where nothing was pressed, with the pen cursor resting there.
    const Spot idle = {spot(round, 1, 0).x - 60, spot(round, 1, 0).y};
    screen.move_to(idle.x, idle.y);
    const auto watch = Clock::now();
    while (Clock::now() - watch < 600ms) {
      if (inked(screen, idle.x, idle.y)) {
        std::fprintf(stderr, "overlay: ink seen at (%d,%d) with no press: the detector sees the cursor\n", idle.x, idle.y);
        return false;
      }
      std::this_thread::sleep_for(2ms);
    }
    const Samples samples = presses(screen, round, 1, "overlay", rest_list[r]);
    if (samples.empty()) return false;
    figures[r][1].add(samples);
    return true;
  };
  if (!alternate_with_floor(screen, home, env, INKING_FLOOR, rest_list.size(), kRounds,
                            [](int round) { return spot(round, 1, 0); }, floor_turn, overlay_turn))
    return 1;

  program.signal(SIGINT);
  program.wait(20s);
  for (std::size_t r = 0; r < rest_list.size(); ++r) {
    const Figures& floor = figures[r][0];
    const Figures& overlay = figures[r][1];
    print_kind("inking_latency", rest_list[r], "press", floor.press, overlay.press, kRounds, 1.5);
    print_kind("inking_latency", rest_list[r], "motion", floor.motion, overlay.motion, kRounds, 2.0);
  }
  return 0;
}
