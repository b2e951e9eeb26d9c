// How long zooming a pin holds the program's UI thread: build/scorvel in a home of its own pins
// the clipboard's image (a SIDE x SIDE PNG served by xclip, default 400) with Alt+D, then the
// wheel over the pin zooms it in STEPS times (default 6) and out as many times, each step a window
// size the pin did not have before. The UI thread is pinged (_NET_WM_PING) from the wheel until 700 ms after it;
// the longest answer is the longest the step held it (target: one frame, 16.7 ms). The floor is
// the longest answer over as long a stretch with the program idle, measured before each step.
// Beside them, the first write of a buffer of the new window size (first_touch.h): what a new
// size costs at least on this machine, and the pages the UI thread faulted in meanwhile. Prints all
// per step and their medians. Usage: bench_pin_zoom [SIDE] [STEPS]. Needs the
// private desktop:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_pin_zoom 400 6; stop_private_desktop

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "first_touch.h"
#include "gradient_png.h"
#include "program_run.h"
#include "ui_pinger.h"
#include "x_test_client.h"

#include <X11/keysym.h>

using namespace std::chrono_literals;
using scorvel::bench::load_average;
using scorvel::bench::longest;
using scorvel::bench::median;
using scorvel::bench::ProgramRun;
using scorvel::bench::wait_for;
namespace fs = std::filesystem;
using scorvel::testing::x11::ClipboardOwner;
using scorvel::testing::x11::XTestClient;

int main(int argc, char** argv) {
  XTestClient x;
  if (!x.display()) {
    std::fprintf(stderr, "no X display: start the private desktop first\n");
    return 1;
  }
  const int side = argc > 1 ? std::atoi(argv[1]) : 400;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 6;
  if (side < 64 || side > 4096 || steps <= 0) {
    std::fprintf(stderr, "usage: bench_pin_zoom [SIDE, 64 to 4096] [STEPS]\n");
    return 2;
  }
  const auto gradient = scorvel::bench::write_gradient_png(side, "pin-zoom");
  int status = 1;
  {
    ClipboardOwner clipboard(gradient.file);
    ProgramRun program("pin-zoom", "info");
    Window pinged = 0;
    std::optional<XTestClient::Placed> pin;
    if (!program.started() || !wait_for([&] {
          return program.day_log().find("Registered pin_from_clipboard shortcut") != std::string::npos &&
                 (pinged = scorvel::bench::pingable_window_of(x.display(), program.pid())) != 0;
        }, 90s, 50ms)) {
      std::fprintf(stderr, "the program did not come up\n%s\n", program.day_log().c_str());
    } else {
      std::this_thread::sleep_for(2s);
      const std::set<Window> before = x.mapped_window_set_of(program.pid());
      x.move_to(300, 120);
      x.keys({XK_Alt_L, XK_d});
      wait_for([&] { return (pin = x.new_window_of(program.pid(), before)).has_value(); }, 120s, 20ms);
    }
    if (!pin) {
      std::fprintf(stderr, "no pin appeared\n%s\n", program.day_log().c_str());
    } else {
      // Settled: the page has loaded and drawn the pin.
      std::this_thread::sleep_for(2s);
      std::printf("%dx%d pin, %d zoom steps in and %d out; load %s\n", side, side, steps, steps, load_average().c_str());
      std::vector<double> held, floor, touched, faults;
      scorvel::bench::UiPinger pinger(pinged);
      for (int step = 0; step < 2 * steps; ++step) {
        const auto now = x.mapped_window_of(program.pid(), pin->window);
        if (!now) {
          std::fprintf(stderr, "the pin went away\n");
          break;
        }
        x.move_to(now->x + now->width / 2, now->y + now->height / 2);
        std::this_thread::sleep_for(300ms);
        pinger.take();
        std::this_thread::sleep_for(700ms);
        const double idle = longest(pinger.take());
        // Wheel up zooms in, down zooms out.
        const unsigned wheel = step < steps ? 4 : 5;
        const long faults_before = scorvel::bench::ui_thread_faults(program.pid());
        x.button(wheel, true);
        x.button(wheel, false);
        std::this_thread::sleep_for(700ms);
        const double step_held = longest(pinger.take());
        const double faulted = double(scorvel::bench::ui_thread_faults(program.pid()) - faults_before);
        const auto after = x.mapped_window_of(program.pid(), pin->window).value_or(XTestClient::Placed{});
        const double touch = scorvel::bench::first_touch_ms(std::size_t(after.width) * std::size_t(after.height) * 4);
        held.push_back(step_held);
        floor.push_back(idle);
        touched.push_back(touch);
        faults.push_back(faulted);
        std::printf("step %d: %dpx -> %dpx wide; UI thread held at most %.1f ms (idle floor %.1f ms; first write of "
                    "a window-sized buffer %.1f ms); %.0f pages faulted in on the UI thread\n",
                    step + 1, now->width, after.width, step_held, idle, touch, faulted);
        std::fflush(stdout);
      }
      if (!held.empty()) {
        std::printf("median of %zu: UI thread held at most %.1f ms per zoom step; idle floor %.1f ms; first write of "
                    "a window-sized buffer %.1f ms; %.0f pages faulted in on the UI thread; load %s\n",
                    held.size(), median(held), median(floor), median(touched), median(faults), load_average().c_str());
        status = 0;
      }
      scorvel::bench::close_window(x.display(), pin->window);
    }
  }
  fs::remove(gradient.file);
  return status;
}
