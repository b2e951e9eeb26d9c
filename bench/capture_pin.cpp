// How soon a capture's Pin action puts the pin on screen: build/scorvel in a home of its own on
// the private desktop over a coloured window; each run takes a capture (Alt+S), drags a selection
// on the capture page and presses the pin shortcut, which is the page's Pin action. Timed from
// that key to the pin window mapped (the pin page maps it once its image has loaded, so it is
// painted then) and to the capture layer gone. The pin is closed with Esc before the next run.
// Prints the medians of 20 runs after one warm-up against the 150 ms target (the pin takes the
// window pre-warmed while the capture was shown). Needs the private desktop (1920 × 1080):
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_capture_pin; stop_private_desktop

#include <csignal>
#include <cstdio>

#include "program_harness.h"
#include "x_test_client.h"

#include <X11/keysym.h>

namespace {

using namespace scorvel::testing::program;
using scorvel::testing::x11::Rgb;
using scorvel::testing::x11::XTestClient;

constexpr int kRuns = 20;
constexpr double kTargetMs = 150;
constexpr int kWidth = 400, kHeight = 240;  // the selection
const Rgb kColour{0x33, 0x66, 0xcc};

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Timing {
  double mapped = 0;
  double capture_gone = 0;
};

// One capture pinned; none when a step did not come.
std::optional<Timing> pin_once(XTestClient& x, Program& program, int ax, int ay) {
  const auto pins = [&] {
    int n = 0;
    for (const auto& placed : x.mapped_windows_of(program.pid()))
      n += placed.width == kWidth + 24 && placed.height == kHeight + 24;
    return n;
  };
  const auto shaded = [&] { return !x.pixel(ax - 30, ay + 5).near(kColour); };
  x.keys({XK_Alt_L, XK_s});
  // A drag the page took before it was ready is lost: dragged until it shades the screen.
  if (!eventually([&] {
        x.drag(ax, ay, ax + kWidth, ay + kHeight);
        return eventually(shaded, 2s);
      }, 20s))
    return std::nullopt;
  x.move_to(40, 40);
  const auto start = Clock::now();
  x.keys({XK_Alt_L, XK_d});
  Timing timing;
  while (pins() == 0) {
    if (Clock::now() - start > 10s) return std::nullopt;
  }
  timing.mapped = millis(Clock::now() - start);
  while (shaded()) {
    if (Clock::now() - start > 10s) return std::nullopt;
  }
  timing.capture_gone = millis(Clock::now() - start);

  // Closed again: a click gives it the focus, Esc closes it.
  Window pin = 0;
  for (const auto& placed : x.mapped_windows_of(program.pid()))
    if (placed.width == kWidth + 24) pin = placed.window;
  x.move_to(ax + 20, ay + kHeight - 20);
  x.click();
  if (!eventually([&] { return x.has_keyboard_focus(pin); }, 20s)) return std::nullopt;
  x.keys({XK_Escape});
  if (!eventually([&] { return pins() == 0; }, 20s)) return std::nullopt;
  x.move_to(40, 40);
  return timing;
}

}  // namespace

int main() {
  XTestClient x;
  if (!x.display()) {
    std::fprintf(stderr, "no X display: start the private desktop first\n");
    return 1;
  }
  // A window under the selection, of one colour, so the capture's shading shows.
  const Window window = XCreateSimpleWindow(x.display(), x.root(), 200, 150, 1200, 700, 0, 0, 0x3366cc);
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = 200;
  hints.y = 150;
  hints.width = 1200;
  hints.height = 700;
  XSetWMNormalHints(x.display(), window, &hints);
  XMapWindow(x.display(), window);
  XSync(x.display(), False);

  ProgramHome home;
  Program program = home.start(SCORVEL_PROGRAM, "bench");
  const int ax = 600, ay = 400;
  int status = 1;
  if (!eventually([&] {
        const auto log = home.day_log();
        return log.find("Registered screenshot shortcut") != std::string::npos &&
               log.find("Registered pin_from_clipboard shortcut") != std::string::npos;
      }) ||
      !eventually([&] { return x.pixel(ax, ay).near(kColour); }, 20s)) {
    std::fprintf(stderr, "the program or the window did not come up\n%s\n", home.day_log().c_str());
  } else if (!pin_once(x, program, ax, ay)) {  // warm-up: the pages load
    std::fprintf(stderr, "the warm-up pin did not come\n%s\n", home.day_log().c_str());
  } else {
    std::vector<double> mapped, gone;
    for (int run = 0; run < kRuns; ++run) {
      auto timing = pin_once(x, program, ax, ay);
      if (!timing) {
        std::fprintf(stderr, "run %d: no pin\n%s\n", run + 1, home.day_log().c_str());
        break;
      }
      mapped.push_back(timing->mapped);
      gone.push_back(timing->capture_gone);
      std::printf("run %d: pin mapped %.1f ms, capture layer gone %.1f ms\n", run + 1, timing->mapped,
                  timing->capture_gone);
    }
    if (mapped.size() == std::size_t(kRuns)) {
      const double m = median(mapped);
      std::printf("capture Pin action -> pin window mapped and painted: median %.1f ms of %d runs at %dx%d "
                  "(target <= %.0f ms): %s\n",
                  m, kRuns, DisplayWidth(x.display(), DefaultScreen(x.display())),
                  DisplayHeight(x.display(), DefaultScreen(x.display())), kTargetMs, m <= kTargetMs ? "met" : "missed");
      std::printf("capture Pin action -> capture layer gone: median %.1f ms\n", median(gone));
      status = 0;
    }
  }
  program.signal(SIGINT);
  program.wait(10s);
  XDestroyWindow(x.display(), window);
  XSync(x.display(), False);
  return status;
}
