// How soon a capture's Pin action puts the pin on screen: build/scorvel in a home of its own on
// the private desktop over a window of one colour. Each run takes a capture (Alt+S), waits until
// the capture page snaps its selection to the window under the pointer (the page takes drags
// from then on), drags a selection and presses the pin shortcut, which is the page's Pin action.
// At that key the window turns another colour, so the screen shows the old colour inside the
// selection only where the pin paints it: timed from the key to the pin window mapped, the
// capture layer gone and the selection's old colour in a root grab of the pin. The pin is then
// closed through a window-manager close request, which leaves the keyboard focus alone.
// Prints the median of 20 runs after one warm-up against the 150 ms target (the pin takes the
// window pre-warmed while the capture was shown), and where the time went from the program's own
// debug lines: the key reached the program, which sent it to the capture page; the page's Pin
// command arrived, made the pin (crop and file), then placed its window, handed it the image and
// showed it over the capture; later the pin's page asked to be shown. Needs the private desktop:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_capture_pin; stop_private_desktop
//
// SCORVEL_SCREEN=3840x2160x24 before start_private_desktop measures at 4K.

#include <cstdio>
#include <optional>

#include "program_run.h"
#include "x_test_client.h"

#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using scorvel::bench::Clock;
using scorvel::bench::median;
using scorvel::bench::ProgramRun;
using scorvel::bench::wait_for;
using scorvel::bench::first_line_wall_us;
using scorvel::testing::x11::Rgb;
using scorvel::testing::x11::XTestClient;

constexpr int kRuns = 20;
constexpr double kTargetMs = 150;
constexpr int kWidth = 400, kHeight = 240;  // the selection
constexpr unsigned long kBefore = 0x3366cc, kAfter = 0x22aa44;
const Rgb kBeforeRgb{0x33, 0x66, 0xcc}, kAfterRgb{0x22, 0xaa, 0x44};

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Darker than `colour` on every channel: the capture page's shading over it.
bool shaded(Rgb seen, Rgb colour) { return seen.r < colour.r - 12 && seen.g < colour.g - 12 && seen.b < colour.b - 12; }

struct Scene {
  XTestClient& x;
  ProgramRun& program;
  Window backdrop;
  int left, top, width, height;  // the backdrop
  int ax, ay;                    // the selection's corner

  void paint(unsigned long colour) {
    XSetWindowBackground(x.display(), backdrop, colour);
    XClearWindow(x.display(), backdrop);
    XSync(x.display(), False);
  }
  std::vector<XTestClient::Placed> pins() {
    std::vector<XTestClient::Placed> out;
    for (const auto& placed : x.mapped_windows_of(program.pid()))
      if (placed.width == kWidth + 24 && placed.height == kHeight + 24) out.push_back(placed);
    return out;
  }
  // The page has picked the window under the pointer: the desktop around it is shaded and the
  // window is not. The previous capture's last picture, which the overlay may show for a moment
  // as it appears, shades the window around its old selection instead.
  bool snapped() {
    return shaded(x.pixel(left - 40, top + 40), {0x80, 0x80, 0x80}) && x.pixel(ax - 30, ay + 5).near(kBeforeRgb);
  }
  // The whole drag is the selection: shaded left of it, not at its far corner.
  bool selected() {
    return shaded(x.pixel(ax - 30, ay + 5), kBeforeRgb) && x.pixel(ax + kWidth - 6, ay + kHeight - 6).near(kBeforeRgb);
  }
};

// Milliseconds from the Pin key.
struct Timing {
  double mapped = 0;   // the pin window is mapped
  double gone = 0;     // the capture layer is off the screen
  double painted = 0;  // and the pin shows the selection
  // From the program's log, -1 when a line is missing: the key reached the program; the Pin
  // command arrived, made the pin, placed and showed its window; the pin's page asked to be shown.
  double key = -1, arrived = -1, made = -1, shown = -1, asked = -1;
};

// The program's steps of the pin made after `from` in its day log, timed from `pressed_us`.
void program_steps(const std::string& log, std::size_t from, long long pressed_us, Timing& t) {
  const auto since = [&](long long at_us) { return at_us < 0 ? -1.0 : double(at_us - pressed_us) / 1000.0; };
  const std::string pin_line = "capture pin gen=";
  if (const auto at = log.find(pin_line, from); at != std::string::npos) {
    const long long line_us = first_line_wall_us(log, pin_line, from);
    long long made_us = -1, opened_us = -1;
    if (const auto m = log.find("made_us=", at); m != std::string::npos) made_us = std::atoll(log.c_str() + m + 8);
    if (const auto o = log.find("opened_us=", at); o != std::string::npos) opened_us = std::atoll(log.c_str() + o + 10);
    if (line_us >= 0 && made_us >= 0 && opened_us >= 0) {
      t.shown = since(line_us);
      t.arrived = since(line_us - opened_us);
      t.made = since(line_us - opened_us + made_us);
    }
  }
  t.key = since(first_line_wall_us(log, "pin shortcut goes to the capture page", from));
  // The first time: the page asks again when it is shown once more (a hover, a resize).
  t.asked = since(first_line_wall_us(log, "asks to be shown", from));
}

// One capture pinned; none when a step did not come.
std::optional<Timing> pin_once(Scene& s) {
  XTestClient& x = s.x;
  s.paint(kBefore);
  x.move_to(s.ax + 60, s.ay + 60);
  x.keys({XK_Alt_L, XK_s});
  int nudge = 1;
  if (!wait_for([&] {
        x.move_by(nudge, 0);  // the page looks for the window under a moving pointer
        nudge = -nudge;
        return s.snapped();
      }, 20s, 20ms)) {
    std::fprintf(stderr, "the capture page did not pick the window\n");
    return std::nullopt;
  }
  // Dragged once: a second drag from the corner of a selection the page is still drawing would
  // resize it.
  x.drag(s.ax, s.ay, s.ax + kWidth, s.ay + kHeight);
  if (!wait_for([&] { return s.selected(); }, 20s, 10ms)) {
    std::fprintf(stderr, "the capture page did not take the drag\n");
    return std::nullopt;
  }
  x.move_to(40, 40);  // off the pin: its buttons show only under the pointer

  // The selection's place in a root grab: its old colour, which only the pin still shows.
  const auto shows_selection = [&] {
    const auto grab = x.grab(s.ax, s.ay, kWidth, kHeight);
    for (const auto& [px, py] : {std::pair{2, 2}, {kWidth - 3, 2}, {kWidth / 2, kHeight / 2}, {2, kHeight - 3},
                                {kWidth - 3, kHeight - 3}})
      if (!grab.at(s.ax + px, s.ay + py).near(kBeforeRgb)) return false;
    return true;
  };
  const std::size_t log_from = s.program.day_log().size();
  const long long pressed_us = scorvel::bench::wall_us();
  const auto start = Clock::now();
  x.keys({XK_Alt_L, XK_d});
  s.paint(kAfter);
  // The steps on the way, each timed when first seen.
  std::optional<double> mapped, gone, painted;
  const auto seen = [&](std::optional<double>& step, bool now) {
    if (now && !step) step = millis(Clock::now() - start);
  };
  if (!wait_for([&] {
        const bool one = s.pins().size() == 1;
        seen(mapped, one);
        seen(gone, x.pixel(s.ax - 30, s.ay + 5).near(kAfterRgb));
        seen(painted, one && gone && shows_selection());
        return painted.has_value();
      }, 10s, 1ms)) {
    std::fprintf(stderr, "no pin on screen; the program's windows:\n");
    for (const auto& placed : x.mapped_windows_of(s.program.pid()))
      std::fprintf(stderr, "  %d,%d %dx%d\n", placed.x, placed.y, placed.width, placed.height);
    return std::nullopt;
  }
  Timing took{*mapped, *gone, *painted};
  wait_for([&] { return s.program.day_log().find(" is shown\n", log_from) != std::string::npos; }, 2s, 5ms);
  program_steps(s.program.day_log(), log_from, pressed_us, took);

  const auto pins = s.pins();
  if (pins[0].x != s.ax - 12 || pins[0].y != s.ay - 12) {
    std::fprintf(stderr, "the pin is at %d,%d, not %d,%d\n", pins[0].x, pins[0].y, s.ax - 12, s.ay - 12);
    return std::nullopt;
  }
  // Closed as the window manager closes a window.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = pins[0].window;
  close.xclient.message_type = XInternAtom(x.display(), "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display(), "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.display(), pins[0].window, False, NoEventMask, &close);
  XSync(x.display(), False);
  if (!wait_for([&] { return s.pins().empty(); }, 20s, 10ms)) {
    std::fprintf(stderr, "the pin did not close\n");
    return std::nullopt;
  }
  return took;
}

}  // namespace

int main() {
  XTestClient x;
  if (!x.display()) {
    std::fprintf(stderr, "no X display: start the private desktop first\n");
    return 1;
  }
  const int screen_width = DisplayWidth(x.display(), DefaultScreen(x.display()));
  const int screen_height = DisplayHeight(x.display(), DefaultScreen(x.display()));
  const int left = screen_width / 8, top = screen_height / 7;
  const Window backdrop = x.open_window(left, top, screen_width * 5 / 8, screen_height * 5 / 8, kBefore);

  ProgramRun program("capture-pin", "info,scorvel_lib::capture=debug,scorvel_lib::pin=debug");
  Scene scene{x, program, backdrop, left, top, screen_width * 5 / 8, screen_height * 5 / 8,
              left + screen_width / 5, top + screen_height / 5};
  int status = 1;
  if (!program.started() || !wait_for([&] {
        const auto log = program.day_log();
        return log.find("Registered screenshot shortcut") != std::string::npos &&
               log.find("Registered pin_from_clipboard shortcut") != std::string::npos;
      }, 90s, 20ms) ||
      !wait_for([&] { return x.pixel(scene.ax, scene.ay).near(kBeforeRgb); }, 20s, 20ms)) {
    std::fprintf(stderr, "the program or the window did not come up\n%s\n", program.day_log().c_str());
  } else if (!pin_once(scene)) {  // warm-up: the pages load
    std::fprintf(stderr, "the warm-up pin did not come\n%s\n", program.day_log().c_str());
  } else {
    std::vector<double> mapped, gone, painted, key, arrived, made, shown, asked;
    for (int run = 0; run < kRuns; ++run) {
      auto took = pin_once(scene);
      if (!took) {
        std::fprintf(stderr, "run %d: no pin\n%s\n", run + 1, program.day_log().c_str());
        break;
      }
      mapped.push_back(took->mapped);
      gone.push_back(took->gone);
      painted.push_back(took->painted);
      for (auto [step, into] : {std::pair{took->key, &key}, {took->arrived, &arrived}, {took->made, &made},
                                {took->shown, &shown}, {took->asked, &asked}})
        if (step >= 0) into->push_back(step);
      std::printf("run %d: pin mapped %.1f ms, capture layer gone %.1f ms, pin painted %.1f ms\n", run + 1,
                  took->mapped, took->gone, took->painted);
    }
    if (painted.size() == std::size_t(kRuns)) {
      const double m = median(painted);
      std::printf("capture Pin action -> pin window mapped and painted: median %.1f ms of %d runs at %dx%d "
                  "(target <= %.0f ms): %s\n",
                  m, kRuns, screen_width, screen_height, kTargetMs, m <= kTargetMs ? "met" : "missed");
      std::printf("medians: pin mapped %.1f ms, capture layer gone %.1f ms\n", median(mapped), median(gone));
      std::printf("program's steps from the key (medians): key reached the program %.1f ms, Pin command arrived "
                  "%.1f ms, pin made %.1f ms, placed and shown over the capture %.1f ms, its page asked to be shown "
                  "%.1f ms (%zu runs)\n",
                  median(key), median(arrived), median(made), median(shown), median(asked), shown.size());
      status = 0;
    }
  }
  XDestroyWindow(x.display(), backdrop);
  XSync(x.display(), False);
  return status;
}
