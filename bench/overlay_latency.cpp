// How fast the overlay answers its shortcut. Starts build/scorvel with folders of its own, then 20
// times presses Ctrl+Shift+A through XTest and measures until the overlay window is mapped, on
// top of the window manager's stacking order, and its page has journalled the change to
// "drawing"; a second press hides it again between samples (each press waits until the program
// has taken the one before). Prints the median and the 95th
// percentile. Needs an X display of 1920x1080 with a window manager:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_overlay_latency; stop_private_desktop

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "program_run.h"

namespace {

using namespace std::chrono_literals;
using namespace scorvel::bench;

constexpr int kSamples = 20;

Window top_of_stacking(Display* display) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  Window top = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False),
                         0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && count > 0)
    top = reinterpret_cast<Window*>(data)[count - 1];
  if (data) XFree(data);
  return top;
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

void press_toggle(Display* display) {
  const KeySym chord[] = {XK_Control_L, XK_Shift_L, XK_a};
  for (KeySym sym : chord) XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
  for (int i = 2; i >= 0; --i) XTestFakeKeyEvent(display, XKeysymToKeycode(display, chord[i]), False, CurrentTime);
  XFlush(display);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  // The shell's debug lines say when the overlay's page first calls in.
  ProgramRun run("overlay", "info,scorvel_shell=debug");
  if (!run.started()) {
    std::fprintf(stderr, "cannot start %s\n", SCORVEL_PROGRAM);
    return 1;
  }
  const pid_t pid = run.pid();
  auto day_log = [&] { return run.day_log(); };
  auto journal = [&] { return run.journal(); };
  const std::string to_drawing = R"("to":"drawing")";

  int status = 0;
  std::vector<double> samples, mapped_samples, handled_samples;
  // Presses before the page runs would be handled by the window alone: wait for the page.
  if (!wait_for([&] {
        const std::string log = day_log();
        return log.find("Registered toggle_drawing shortcut") != std::string::npos &&
               log.find("First call from the page of window overlay") != std::string::npos;
      }, 120s, 20ms)) {
    std::fprintf(stderr, "the program did not register its shortcuts or its overlay page never ran\n");
    status = 1;
  }
  // The page journals each mode change; the last one says where the overlay stands.
  auto last_mode = [&] {
    const std::string text = journal();
    const auto at = text.rfind(R"("to":")");
    return at == std::string::npos ? std::string("hidden") : text.substr(at + 6, text.find('"', at + 6) - at - 6);
  };
  // A press the program has taken journals a request: the next press waits for it, so that two
  // presses never reach the program as one.
  const std::string requested = "toggle drawing requested";
  auto press = [&] {
    const std::size_t before = count_of(journal(), requested);
    press_toggle(display);
    return before;
  };
  auto taken = [&](std::size_t before) {
    return wait_for([&] { return count_of(journal(), requested) > before; }, 10s);
  };
  // Unmeasured toggles find the overlay's window. The page may still be registering its
  // listeners and miss a change: toggle back and again until it has handled one.
  Window overlay = 0;
  bool page_ready = false;
  for (int attempt = 0; status == 0 && !page_ready && attempt < 20; ++attempt) {
    taken(press());
    page_ready = wait_for([&] {
      if (!overlay) overlay = window_of(display, pid);
      return overlay && last_mode() == "drawing";
    }, 3s, 5ms);
    if (!page_ready) {
      taken(press());
      wait_for([&] { return overlay && !viewable(display, overlay); }, 10s);
    }
  }
  if (status == 0 && !page_ready) {
    std::fprintf(stderr, "the overlay page never handled a mode change\n");
    status = 1;
  }
  for (int i = 0; status == 0 && i < kSamples; ++i) {
    if (last_mode() != "hidden") {
      taken(press());
      wait_for([&] { return last_mode() == "hidden" && !viewable(display, overlay); }, 10s);
    }
    std::this_thread::sleep_for(200ms);  // let the hidden overlay settle
    const std::size_t before = count_of(journal(), to_drawing);
    const auto start = Clock::now();
    press();
    std::optional<Clock::time_point> mapped_at, handled_at;
    if (!wait_for([&] {
          const bool mapped = viewable(display, overlay) && top_of_stacking(display) == overlay;
          const bool handled = count_of(journal(), to_drawing) > before;
          if (mapped && !mapped_at) mapped_at = Clock::now();
          if (handled && !handled_at) handled_at = Clock::now();
          return mapped && handled;
        }, 10s)) {
      std::fprintf(stderr, "sample %d: the overlay did not come up (mapped %d, on top %d, page %d)\n", i,
                   viewable(display, overlay), top_of_stacking(display) == overlay,
                   count_of(journal(), to_drawing) > before);
      status = 1;
      break;
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    mapped_samples.push_back(std::chrono::duration<double, std::milli>(*mapped_at - start).count());
    handled_samples.push_back(std::chrono::duration<double, std::milli>(*handled_at - start).count());
  }

  if (status != 0) std::fprintf(stderr, "the program's log:\n%s\njournal:\n%s\n", day_log().c_str(), journal().c_str());
  XCloseDisplay(display);
  if (samples.empty()) return status == 0 ? 1 : status;

  const auto p95 = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.95))];
  };
  std::printf("overlay_latency: %zu presses, median %.1f ms, p95 %.1f ms (target: median <= 40 ms)\n",
              samples.size(), median(samples), p95(samples));
  std::printf("  mapped and on top: median %.1f ms; page handled the change: median %.1f ms\n",
              median(mapped_samples), median(handled_samples));
  return status;
}
