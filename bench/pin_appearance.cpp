// How long a new pin window holds the program's UI thread, beside the least any web view window
// showing that image holds its own: build/scorvel in a home of its own, the clipboard's image (a
// SIDE x SIDE PNG served by xclip, default 1000) pinned with Alt+D and closed again, RUNS times
// (default 9); in the same runs, in turns, the two floors of bench_pin_floor show and close a
// window of that size set up as a pin: a bare WebKitGTK view showing the same PNG, and a plain
// GtkImage. Each UI thread is pinged (_NET_WM_PING) from the key or signal until a second after the
// window was mapped; the longest answer is the longest it was held (target: one frame, 16.7 ms;
// the floors show what WebKitGTK, and GTK with the X server alone, take at least). The idle floor is the longest answer over as long a stretch with the
// program idle, measured before each pin. Beside them, the first write of a buffer of the pin
// window's size (first_touch.h): what each new window size costs at least on this machine, and the
// pages the UI thread faulted in meanwhile. Prints all per run and their medians. Usage:
// bench_pin_appearance [SIDE] [RUNS]. Needs the private desktop:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_pin_appearance 1000 9; stop_private_desktop

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

namespace {

// The longest hold of the UI thread behind `pinged` while `act` makes a window appear: pinged from
// the act until a second after a window of `pid` that was not there before is mapped. `idle` is
// the longest hold over as long a stretch before; `window` is the new window, 0 when none came.
struct Appearance {
  double mapped_ms = 0, held = 0, idle = 0, faults = 0;
  Window window = 0;
  std::size_t bytes = 0;
  bool appeared() const { return window != 0; }
};

Appearance appear(XTestClient& x, pid_t pid, Window pinged, const std::function<void()>& act) {
  Appearance result;
  const std::set<Window> before = x.mapped_window_set_of(pid);
  scorvel::bench::UiPinger pinger(pinged);
  // The idle floor: the process idle for about as long as a pin takes below.
  std::this_thread::sleep_for(300ms);
  pinger.take();
  std::this_thread::sleep_for(1500ms);
  result.idle = longest(pinger.take());
  const long faults_before = scorvel::bench::ui_thread_faults(pid);
  act();
  const auto acted = Clock::now();
  std::optional<XTestClient::Placed> shown;
  if (!wait_for([&] { return (shown = x.new_window_of(pid, before)).has_value(); }, 120s, 5ms)) return result;
  result.window = shown->window;
  result.bytes = std::size_t(shown->width) * std::size_t(shown->height) * 4;
  result.mapped_ms = std::chrono::duration<double, std::milli>(Clock::now() - acted).count();
  std::this_thread::sleep_for(1s);
  result.held = longest(pinger.take());
  result.faults = double(scorvel::bench::ui_thread_faults(pid) - faults_before);
  return result;
}

void wait_until_gone(XTestClient& x, pid_t pid, Window window) {
  wait_for([&] { return !x.mapped_window_of(pid, window).has_value(); }, 30s, 20ms);
}

}  // namespace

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
    ProgramRun program("pin-appearance", "info");
    scorvel::testing::x11::BackgroundProgram web_floor({PIN_FLOOR, std::to_string(side), file.string(), "web"});
    scorvel::testing::x11::BackgroundProgram gtk_floor({PIN_FLOOR, std::to_string(side), file.string(), "gtk"});
    Window pinged = 0, web_pinged = 0, gtk_pinged = 0;
    if (!program.started() || !wait_for([&] {
          return program.day_log().find("Registered pin_from_clipboard shortcut") != std::string::npos &&
                 (pinged = scorvel::bench::pingable_window_of(x.display(), program.pid())) != 0 &&
                 (web_pinged = scorvel::bench::pingable_window_of(x.display(), web_floor.pid())) != 0 &&
                 (gtk_pinged = scorvel::bench::pingable_window_of(x.display(), gtk_floor.pid())) != 0;
        }, 90s, 50ms)) {
      std::fprintf(stderr, "the program or the floor did not come up\n%s\n", program.day_log().c_str());
    } else {
      std::this_thread::sleep_for(2s);
      std::printf("%dx%d pin, %d runs; load %s\n", side, side, runs, load_average().c_str());
      std::vector<double> held, web_held, gtk_held, idle, touched, faults;
      const auto floor_appear = [&](scorvel::testing::x11::BackgroundProgram& floor, Window floor_pinged) {
        Appearance bare = appear(x, floor.pid(), floor_pinged, [&] { kill(floor.pid(), SIGUSR1); });
        if (bare.appeared()) {
          kill(floor.pid(), SIGUSR2);
          wait_until_gone(x, floor.pid(), bare.window);
        }
        return bare;
      };
      for (int run = 0; run < runs; ++run) {
        x.move_to(300 + 20 * run, 60);
        // In turns, so that neither is always the first after the other's window.
        Appearance pin, web, gtk;
        for (int turn = 0; turn < 3; ++turn) {
          const int contender = (run + turn) % 3;
          if (contender == 0) {
            // xclip (0.13) stops answering after a transfer in parts (an image over about 1 MB):
            // each pin reads the clipboard from an owner of its own.
            ClipboardOwner clipboard(file);
            const Atom selection = XInternAtom(x.display(), "CLIPBOARD", False);
            if (!wait_for([&] { return XGetSelectionOwner(x.display(), selection) != None; }, 10s, 5ms)) {
              std::fprintf(stderr, "xclip never took the clipboard\n");
              break;
            }
            pin = appear(x, program.pid(), pinged, [&] { x.keys({XK_Alt_L, XK_d}); });
            if (pin.appeared()) {
              scorvel::bench::close_window(x.display(), pin.window);
              wait_until_gone(x, program.pid(), pin.window);
            }
          } else if (contender == 1) {
            web = floor_appear(web_floor, web_pinged);
          } else {
            gtk = floor_appear(gtk_floor, gtk_pinged);
          }
        }
        if (!pin.appeared() || !web.appeared() || !gtk.appeared()) {
          std::fprintf(stderr, "%s\n%s\n", pin.appeared() ? "a floor's window did not appear" : "no pin appeared",
                       program.day_log().c_str());
          break;
        }
        const double touch = scorvel::bench::first_touch_ms(pin.bytes);
        held.push_back(pin.held);
        web_held.push_back(web.held);
        gtk_held.push_back(gtk.held);
        idle.push_back(pin.idle);
        touched.push_back(touch);
        faults.push_back(pin.faults);
        std::printf("run %d: mapped %.0f ms after the key; UI thread held at most %.1f ms; floors: web view %.1f ms, "
                    "GTK %.1f ms (idle %.1f ms; first write of a window-sized buffer %.1f ms); %.0f pages faulted in "
                    "on the UI thread (the floors': %.0f, %.0f; the window: %zu)\n",
                    run + 1, pin.mapped_ms, pin.held, web.held, gtk.held, pin.idle, touch, pin.faults, web.faults,
                    gtk.faults, pin.bytes / 4096);
        std::fflush(stdout);
      }
      if (!held.empty()) {
        const double ours = median(held), web_least = median(web_held), gtk_least = median(gtk_held);
        std::printf("median of %zu: UI thread held at most %.1f ms while a pin appeared; floors: web view %.1f ms "
                    "(ratio %.2f), GTK %.1f ms (ratio %.2f); idle %.1f ms; first write of a window-sized buffer %.1f "
                    "ms; %.0f pages faulted in on the UI thread; load %s\n",
                    held.size(), ours, web_least, web_least > 0 ? ours / web_least : 0.0, gtk_least,
                    gtk_least > 0 ? ours / gtk_least : 0.0, median(idle), median(touched), median(faults),
                    load_average().c_str());
        status = 0;
      }
    }
  }
  fs::remove(file);
  return status;
}
