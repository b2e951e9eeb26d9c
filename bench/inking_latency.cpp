// From the mouse button to ink on the screen: starts build/scorvel in a home of its own, turns
// drawing on with its shortcut over a white window, then 20 times presses the button through
// XTest and reads the root window's picture (the compositor's output) around the pointer until
// the pen's red shows there. Prints the median and the 95th percentile (target: median <= 33 ms,
// two frames at 60 Hz). Run it inside a private desktop (openbox and picom, 1920x1080):
//   source scripts/lib/desktop.sh; start_private_desktop
//   GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 dbus-run-session -- build/bench/bench_inking_latency
//   stop_private_desktop

#include <algorithm>
#include <thread>
#include <cstdio>
#include <vector>

#include <X11/keysym.h>

#include "program_harness.h"
#include "x_test_client.h"

namespace {

using namespace scorvel::testing::program;
using scorvel::testing::x11::Rgb;
using scorvel::testing::read_file;

constexpr int kStrokes = 20;

bool red(Rgb c) { return c.near({255, 0, 0}, 60); }

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  scorvel::testing::x11::XTestClient screen;
  if (!screen.display()) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  ProgramHome home;
  screen.open_window(100, 100, 1000, 600, 0xffffff);
  std::vector<std::string> env;
  if (const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU")) env.push_back(std::string("SCORVEL_WEBVIEW_GPU=") + gpu);
  Program program = home.start(SCORVEL_PROGRAM, "inking", env);
  if (!eventually([&] { return home.day_log().find("Registered toggle_drawing shortcut") != std::string::npos; })) {
    std::fprintf(stderr, "the program did not register its shortcuts\n%s", program.err().c_str());
    return 1;
  }
  auto journal = [&] { return read_file(home.log_dir() / "diagnostics.jsonl"); };
  screen.move_to(600, 400);
  screen.keys({XK_Control_L, XK_Shift_L, XK_a});
  if (!eventually([&] { return count_of(journal(), R"("to":"drawing")") > 0; })) {
    std::fprintf(stderr, "the overlay page never entered drawing mode\n");
    return 1;
  }

  std::vector<double> samples;
  for (int i = 0; i < kStrokes; ++i) {
    // Each stroke on fresh white: a short dash on its own spot of a 5 x 4 grid.
    const int px = 200 + (i % 5) * 180, py = 180 + (i / 5) * 130;
    screen.move_to(px, py);
    if (!eventually([&] { return !screen.grab(px - 4, py - 4, 9, 9).near(px, py, 4, red); }, 5s)) {
      std::fprintf(stderr, "stroke %d: the spot is not clean\n", i);
      return 1;
    }
    const auto start = Clock::now();
    screen.button(1, true);
    bool inked = false;
    // Polled every half millisecond: a tighter loop would keep the X server from the compositor.
    while (!inked && Clock::now() - start < 5s) {
      inked = screen.grab(px - 4, py - 4, 9, 9).near(px, py, 4, red);
      if (!inked) std::this_thread::sleep_for(500us);
    }
    const auto took = Clock::now() - start;
    for (int step = 1; step <= 10; ++step) screen.move_to(px + step * 4, py);
    screen.button(1, false);
    if (!inked) {
      std::fprintf(stderr, "stroke %d: no ink within 5 s\n", i);
      return 1;
    }
    samples.push_back(ms(took));
    // The stroke has ended (its end reached the screen) before the next press.
    eventually([&] { return screen.grab(px + 36, py - 4, 9, 9).near(px + 40, py, 4, red); }, 5s);
  }

  program.signal(SIGINT);
  program.wait(20s);
  // In order: a slow press that is always the first one is a start-up cost, not a stall.
  std::printf("inking_latency: each stroke in order (ms):");
  for (double sample : samples) std::printf(" %.0f", sample);
  std::printf("\n");
  std::sort(samples.begin(), samples.end());
  const double median = (samples[kStrokes / 2 - 1] + samples[kStrokes / 2]) / 2;
  const double p95 = samples[std::min<std::size_t>(samples.size() - 1, samples.size() * 95 / 100)];
  std::printf("inking_latency: %d strokes, button press to first ink on screen: median %.1f ms, p95 %.1f ms, "
              "min %.1f ms (target: median <= 33 ms)\n",
              kStrokes, median, p95, samples.front());
  return 0;
}
