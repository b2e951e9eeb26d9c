// How long a new pin window holds the program's UI thread: build/scorvel in a home of its own, the
// clipboard's image (a SIDE x SIDE PNG served by xclip, default 1000) pinned with Alt+D and closed
// again, RUNS times (default 9). The UI thread is pinged (_NET_WM_PING) from the shortcut until a
// second after the pin was mapped; the longest answer is the longest it was held (target: one
// frame, 16.7 ms). The floor is the longest answer over as long a stretch with the program idle,
// measured before each pin. Beside them, the first write of a buffer of the pin window's size
// (first_touch.h): what each new window size costs at least on this machine, and the pages the UI
// thread faulted in meanwhile. Prints all per run and their medians. Usage:
// bench_pin_appearance [SIDE] [RUNS]. Needs the private desktop:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_pin_appearance 1000 9; stop_private_desktop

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
using scorvel::bench::Clock;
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
  const int side = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  if (side <= 0 || side > 16384 || runs <= 0) {
    std::fprintf(stderr, "usage: bench_pin_appearance [SIDE, 1 to 16384] [RUNS]\n");
    return 2;
  }
  const auto gradient = scorvel::bench::write_gradient_png(side, "pin-appearance");
  const fs::path& file = gradient.file;

  int status = 1;
  {
    ClipboardOwner clipboard(file);
    ProgramRun program("pin-appearance", "info");
    const auto windows = [&] { return x.mapped_windows_of(program.pid()); };
    Window pinged = 0;
    if (!program.started() || !wait_for([&] {
          return program.day_log().find("Registered pin_from_clipboard shortcut") != std::string::npos &&
                 (pinged = scorvel::bench::pingable_window_of(x.display(), program.pid())) != 0;
        }, 90s, 50ms)) {
      std::fprintf(stderr, "the program did not come up\n%s\n", program.day_log().c_str());
    } else {
      std::this_thread::sleep_for(2s);
      std::printf("%dx%d pin, %d runs; load %s\n", side, side, runs, load_average().c_str());
      std::vector<double> held, floor, touched, faults;
      scorvel::bench::UiPinger pinger(pinged);
      for (int run = 0; run < runs; ++run) {
        std::set<Window> before;
        for (const auto& placed : windows()) before.insert(placed.window);
        x.move_to(300 + 20 * run, 60);
        // The floor: the program idle for about as long as a pin takes below.
        std::this_thread::sleep_for(300ms);
        pinger.take();
        std::this_thread::sleep_for(1500ms);
        const double idle = longest(pinger.take());
        const long faults_before = scorvel::bench::ui_thread_faults(program.pid());
        x.keys({XK_Alt_L, XK_d});
        const auto pressed = Clock::now();
        std::optional<Window> pin;
        std::size_t pin_bytes = 0;
        if (!wait_for([&] {
              for (const auto& placed : windows())
                if (!before.contains(placed.window)) {
                  pin = placed.window;
                  pin_bytes = std::size_t(placed.width) * std::size_t(placed.height) * 4;
                }
              return pin.has_value();
            }, 120s, 5ms)) {
          std::fprintf(stderr, "no pin appeared\n%s\n", program.day_log().c_str());
          break;
        }
        const double mapped_ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        std::this_thread::sleep_for(1s);
        const double longest_held = longest(pinger.take());
        const double faulted = double(scorvel::bench::ui_thread_faults(program.pid()) - faults_before);
        const double touch = scorvel::bench::first_touch_ms(pin_bytes);
        held.push_back(longest_held);
        floor.push_back(idle);
        touched.push_back(touch);
        faults.push_back(faulted);
        std::printf("run %d: mapped %.0f ms after the key; UI thread held at most %.1f ms (idle floor %.1f ms; "
                    "first write of a window-sized buffer %.1f ms); %.0f pages faulted in on the UI thread (the "
                    "window: %zu)\n",
                    run + 1, mapped_ms, longest_held, idle, touch, faulted, pin_bytes / 4096);
        std::fflush(stdout);
        scorvel::bench::close_window(x.display(), *pin);
        wait_for([&] {
          for (const auto& placed : windows())
            if (placed.window == *pin) return false;
          return true;
        }, 30s, 20ms);
      }
      if (!held.empty()) {
        std::printf("median of %zu: UI thread held at most %.1f ms while a pin appeared; idle floor %.1f ms; "
                    "first write of a window-sized buffer %.1f ms; %.0f pages faulted in on the UI thread; load %s\n",
                    held.size(), median(held), median(floor), median(touched), median(faults), load_average().c_str());
        status = 0;
      }
    }
  }
  fs::remove(file);
  return status;
}
