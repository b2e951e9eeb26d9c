#pragma once
// What the inking benches share: the busy screen they ink over, the program in a home of its own
// with the floor's pen, its drawing shortcut, and the contest itself: round by round, the floor
// (bench_inking_floor, started afresh each turn) and the overlay (drawing turned on with its
// shortcut) take turns going first, at each rest of the pointer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include "program_harness.h"
#include "program_run.h"
#include "x_test_client.h"

namespace scorvel::bench::inking {

using testing::program::Clock;
using testing::program::eventually;
using testing::program::Program;
using testing::program::ProgramHome;
using Desk = testing::x11::XTestClient;

inline bool inky(testing::x11::Rgb c) { return c.r > 150 && c.g < 80 && c.b < 80; }

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Spot {
  int x, y;
};

// How long the pointer rests before the press: 150 ms (WebKit's display link still ticks) and
// 450 ms (it has stopped), or only SCORVEL_BENCH_REST_MS.
inline std::vector<int> rests() {
  const char* asked = std::getenv("SCORVEL_BENCH_REST_MS");
  if (asked) return {std::max(0, std::atoi(asked))};
  return {150, 450};
}

// A busy screen: the desktop tiled with windows of many colours (none of them red).
inline void tile_busy_screen(Desk& screen) {
  const unsigned long colours[] = {0xf0f0f0, 0x2e3440, 0x88c0d0, 0xa3be8c, 0xebcb8b, 0x5e81ac, 0xd8dee9, 0x4c566a,
                                   0xb48ead, 0x8fbcbb, 0x3b4252, 0xe5e9f0};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 6; ++col)
      screen.open_window(col * 320, row * 270, 330, 280, colours[(row * 6 + col) % 12]);
}

// The environment both contenders start with; the program's pen is the floor's: 9.2 px wide,
// without taper, so its first dot reaches below the cursor's tip.
inline std::vector<std::string> floor_pen(ProgramHome& home) {
  std::filesystem::create_directories(home.config_dir());
  std::ofstream(home.config_dir() / "config.json") << R"({"general":{"inkTaper":false,"lineWidths":{"stroke":920}}})";
  std::vector<std::string> env;
  if (const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU")) env.push_back(std::string("SCORVEL_WEBVIEW_GPU=") + gpu);
  return env;
}

// Whether the program started in `home` registered its shortcuts (said on stderr when not).
inline bool shortcuts_registered(ProgramHome& home, Program& program) {
  if (eventually([&] { return home.day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
    return true;
  std::fprintf(stderr, "the program did not register its shortcuts\n%s", program.err().c_str());
  return false;
}

// One kind of sample (a press, a motion) of one contender: each round's median and every sample.
struct Kind {
  std::vector<double> medians, all;
  void add(const std::vector<double>& samples) {
    medians.push_back(median(samples));
    all.insert(all.end(), samples.begin(), samples.end());
  }
};

// A kind's figures at one rest: each round's median per contender, then the median of the rounds,
// p90 over all samples, the ratio overlay / floor against its target, and the load.
inline void print_kind(const char* bench, int rest_ms, const char* what, const Kind& floor, const Kind& overlay,
                       int rounds, double target) {
  std::printf("%s: rest %d ms, %s -> ink, medians per round (ms): floor", bench, rest_ms, what);
  for (double m : floor.medians) std::printf(" %.1f", m);
  std::printf(", overlay");
  for (double m : overlay.medians) std::printf(" %.1f", m);
  const double f = median(floor.medians), o = median(overlay.medians);
  std::printf("\n%s: rest %d ms, %s -> ink on screen, %zu runs each in %d rounds, median of the rounds: "
              "overlay %.1f ms (p90 %.1f), floor (bare view, drawing in its handler) %.1f ms (p90 %.1f), "
              "ratio %.2f (target <= %.1f), load %s\n",
              bench, rest_ms, what, overlay.all.size(), rounds, o, p90(overlay.all), f, p90(floor.all),
              f > 0 ? o / f : 0.0, target, load_average().c_str());
}

// One turn of a contender at the rest of the given index and round; false after a failure (said).
using Turn = std::function<bool(std::size_t rest_index, int round)>;

// Runs `rounds` rounds at each rest: the floor's turn with a fresh floor shown, the overlay's with
// drawing turned on by its shortcut (the pointer first at `overlay_start(round)`, so the overlay
// comes on that monitor). False when a contender failed.
inline bool alternate_with_floor(Desk& screen, ProgramHome& home, const std::vector<std::string>& env,
                                 const char* floor_program, std::size_t rest_count, int rounds,
                                 const std::function<Spot(int round)>& overlay_start, const Turn& floor_turn,
                                 const Turn& overlay_turn) {
  using namespace std::chrono_literals;
  const auto journal = [&] { return testing::read_file(home.log_dir() / "diagnostics.jsonl"); };
  const auto toggle = [&](const char* change) {
    const std::size_t before = count_of(journal(), change);
    // With no window holding the keyboard (the floor just ended) the server drops the keys.
    eventually([&] { return screen.input_focus() != None; }, 20s);
    screen.keys({XK_Control_L, XK_Shift_L, XK_a});
    return eventually([&] { return count_of(journal(), change) > before; }, 20s);
  };
  for (std::size_t r = 0; r < rest_count; ++r) {
    for (int round = 0; round < rounds; ++round) {
      // The contenders take turns going first.
      for (int turn = 0; turn < 2; ++turn) {
        if ((round + turn) % 2 == 0) {
          Program floor = home.start(floor_program, "floor-" + std::to_string(r) + "-" + std::to_string(round), env);
          if (!eventually([&] { return floor.err().find("ready") != std::string::npos; }, 30s)) {
            std::fprintf(stderr, "the floor's page never loaded\n%s", floor.err().c_str());
            return false;
          }
          std::this_thread::sleep_for(500ms);  // mapped, raised and drawn by the compositor
          const bool done = floor_turn(r, round);
          floor.signal(SIGTERM);
          floor.wait(10s);
          if (!done) return false;
        } else {
          const Spot start = overlay_start(round);
          screen.move_to(start.x, start.y);
          if (!toggle(R"("to":"drawing")")) {
            std::fprintf(stderr, "the overlay page never entered drawing mode\n");
            return false;
          }
          std::this_thread::sleep_for(500ms);
          if (!overlay_turn(r, round)) return false;
          if (!toggle(R"("from":"drawing")")) {
            std::fprintf(stderr, "the overlay never hid\n");
            return false;
          }
          std::this_thread::sleep_for(300ms);
        }
      }
    }
  }
  return true;
}

}  // namespace scorvel::bench::inking
