// Screenshot latency of the real program on the current X display (run it under the private
// desktop, at 1920x1080 and at 3840x2160 through SCORVEL_SCREEN). 20 times from the desktop (the
// overlay hidden), then 20 times while drawing (a stroke on the overlay, baked into each capture),
// it presses the screenshot shortcut through XTest and reads the program's own "capture timing"
// debug line of that capture: each step's time from the start of the capture (the shortcut's
// handler) to the preview written and announced; "covered" is the frozen frame handed to the
// window as its native picture, in the same main-loop turn that shows the window (the frozen
// picture on the screen one compositor frame later). The capture page journals "capture frame
// shown" (its frameReady) and "capture frame painted" (its own picture of the frozen frame on the
// screen, the native one then goes: the page is ready) with its steps since it took the capture
// over; while drawing, the overlay page journals "capture ink handed over" with its steps since
// it was asked for its drawing. Prints medians; the wall time from the press to the line in the
// log is printed too (it includes the log's own delay). Last, 20 copies: Ctrl+C on a dragged
// selection to the clipboard owned with the PNG, from the time stamp of the program's "capture
// copy" line, with the copy command's own steps.
//
// Meanwhile a second connection pings the overlay window (_NET_WM_PING, answered by the program's
// UI thread) every few milliseconds: the answer times tell how long the UI thread was held.

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "program_run.h"

#include "ui_pinger.h"

namespace {

using namespace std::chrono_literals;
using namespace scorvel::bench;

constexpr int kSamples = 20;
// The capture page's steps in its "capture frame shown" event, in order.
constexpr const char* kPageSteps[] = {"acknowledged", "buffer", "preview", "fetched", "shown", "painted"};

long long wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The journal line `message` of the page's frozen frame for `generation`, empty when there is
// none yet.
std::string frame_line(const std::string& journal, std::uint64_t generation, std::string_view message) {
  const std::string gen = "\"generation\":" + std::to_string(generation) + ",";
  const std::string wanted = "\"message\":\"" + std::string(message) + "\"";
  std::size_t begin = 0;
  std::string found;
  while (begin < journal.size()) {
    const auto end = std::min(journal.find('\n', begin), journal.size());
    const std::string_view line(journal.data() + begin, end - begin);
    if (line.find(wanted) != std::string_view::npos && line.find(gen) != std::string_view::npos)
      found = line;
    begin = end + 1;
  }
  return found;
}
// The steps of the timing line, in order.
constexpr const char* kSteps[] = {"returned", "prepared", "hidden", "flushed", "grabbed", "ink", "revealed", "covered",
                                  "acked", "ready", "encoded", "preview_written", "preview_announced"};

void press(Display* display, std::initializer_list<KeySym> chord) {
  for (KeySym sym : chord) XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
  for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
  XSync(display, False);
}

void drag(Display* display, int x0, int y0, int x1, int y1) {
  XTestFakeMotionEvent(display, -1, x0, y0, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  for (int i = 1; i <= 20; ++i) {
    XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * i / 20, y0 + (y1 - y0) * i / 20, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(10ms);
  }
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

using scorvel::bench::UiPinger;

// The brightest pixel of a short row of the screen (the selection's light border lies there
// once the capture page has taken the drag).
int brightest(Display* display, int x, int y, int span) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, span, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  int best = 0;
  for (int i = 0; i < span; ++i) {
    const unsigned long p = XGetPixel(image, i, 0);
    best = std::max(best, int(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3);
  }
  XDestroyImage(image);
  return best;
}

// The size of the PNG another program (xclip) pastes from the clipboard; none without one.
std::optional<std::pair<int, int>> pasted_png_size() {
  FILE* pipe = ::popen("timeout 5 xclip -selection clipboard -t image/png -o 2>/dev/null", "r");
  if (!pipe) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
  ::pclose(pipe);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return int((std::uint8_t(bytes[at]) << 24) | (std::uint8_t(bytes[at + 1]) << 16) |
               (std::uint8_t(bytes[at + 2]) << 8) | std::uint8_t(bytes[at + 3]));
  };
  return std::pair{be32(16), be32(20)};
}

}  // namespace

// The captures of one mode and what they took.
struct CaptureFigures {
  std::map<std::string, std::vector<double>> steps;
  std::vector<double> wall, pings, shown, painted, asked;
  int status = 0;
};

CaptureFigures measure_captures(Display* display, ProgramRun& run, Window pinged, int samples = kSamples) {
  const std::string timing = "capture timing gen=";
  CaptureFigures out;
  auto& steps = out.steps;
  std::optional<UiPinger> pinger;
  if (pinged) pinger.emplace(pinged);
  const std::regex field(R"((\w+)_us=(-?\d+))");
  for (int i = 0; i < samples; ++i) {
    const std::size_t before = count_of(run.day_log(), timing);
    if (pinger) pinger->take();
    const auto start = Clock::now();
    const long long pressed_ms = wall_ms();
    press(display, {XK_Alt_L, XK_s});
    if (!wait_for([&] { return count_of(run.day_log(), timing) > before; }, 10s)) {
      std::fprintf(stderr, "sample %d: no preview announced\n", i);
      out.status = 1;
      break;
    }
    out.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The generation of this capture, from its timing line; then the page's frozen frame.
    std::uint64_t generation = 0;
    {
      const std::string log = run.day_log();
      const auto at = log.rfind(timing);
      generation = std::stoull(log.substr(at + timing.size()));
    }
    static const std::regex ts(R"re("ts":(\d+))re"), page_step(R"re("(\w+)":(\d+))re");
    std::string shown_line, painted_line;
    if (!wait_for([&] { return !(painted_line = frame_line(run.journal(), generation, "capture frame painted")).empty(); },
                  10s, 5ms))
      std::fprintf(stderr, "sample %d: the capture page did not paint its frozen frame within 10 s\n", i);
    shown_line = frame_line(run.journal(), generation, "capture frame shown");
    std::smatch m;
    if (std::regex_search(shown_line, m, ts)) out.shown.push_back(double(std::stoll(m[1]) - pressed_ms));
    if (std::regex_search(painted_line, m, ts)) out.painted.push_back(double(std::stoll(m[1]) - pressed_ms));
    // The overlay page's hand-off of its drawing, while drawing: its steps since it was asked.
    if (const std::string ink_line = frame_line(run.journal(), generation, "capture ink handed over"); !ink_line.empty()) {
      static const std::regex asked(R"re("askedAt":(\d+))re");
      if (std::regex_search(ink_line, m, asked)) out.asked.push_back(double(std::stoll(m[1]) - pressed_ms));
      const auto ms = ink_line.find("\"ms\":{");
      const std::string steps_text =
          ms == std::string::npos ? "" : ink_line.substr(ms + 6, ink_line.find('}', ms) - ms - 6);
      for (std::sregex_iterator it(steps_text.begin(), steps_text.end(), page_step), end; it != end; ++it)
        steps[std::string("ink ") + std::string((*it)[1])].push_back(std::stod((*it)[2]));
    }
    if (!painted_line.empty()) {
      const auto ms = painted_line.find("\"ms\":{");
      const std::string steps_text =
          ms == std::string::npos ? "" : painted_line.substr(ms + 6, painted_line.find('}', ms) - ms - 6);
      for (std::sregex_iterator it(steps_text.begin(), steps_text.end(), page_step), end; it != end; ++it)
        steps[std::string("page ") + std::string((*it)[1])].push_back(std::stod((*it)[2]));
    }
    if (pinger) {
      auto taken = pinger->take();
      out.pings.insert(out.pings.end(), taken.begin(), taken.end());
    }
    const std::string log = run.day_log();
    const auto at = log.rfind(timing);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it)
      if (const double us = std::stod((*it)[2]); us >= 0) steps[(*it)[1]].push_back(us / 1000.0);
    // The key again ends the capture; the overlay comes back as it was.
    press(display, {XK_Alt_L, XK_s});
    std::this_thread::sleep_for(400ms);
  }
  return out;
}

void print_captures(const char* mode, CaptureFigures& f) {
  auto& steps = f.steps;
  std::printf("  %s: %zu captures\n", mode, f.wall.size());
  std::printf("    shortcut -> frozen picture handed to the window (covered)   median %7.1f ms (%zu)\n",
              median(steps["covered"]), steps["covered"].size());
  std::printf("    press -> page painted its frozen frame: page ready (wall)  median %7.1f ms (%zu)\n",
              median(f.painted), f.painted.size());
  std::printf("    press -> frozen frame shown by the page (frameReady, wall)  median %7.1f ms (%zu)\n",
              median(f.shown), f.shown.size());
  for (const char* name : kPageSteps) {
    const auto& values = steps[std::string("page ") + name];
    std::printf("    page: capture taken over -> %-12s median %7.1f ms (%zu)\n", name, median(values), values.size());
  }
  if (!f.asked.empty())
    std::printf("    press -> overlay page asked for its drawing (wall)  median %7.1f ms (%zu)\n", median(f.asked),
                f.asked.size());
  // Whatever steps the page journals, in the order of their medians.
  std::vector<std::pair<double, std::string>> ink_steps;
  for (auto& [name, values] : steps)
    if (name.starts_with("ink ") && !values.empty()) ink_steps.emplace_back(median(values), name.substr(4));
  std::sort(ink_steps.begin(), ink_steps.end());
  for (const auto& [at, name] : ink_steps)
    std::printf("    overlay page: asked for its drawing -> %-11s median %7.1f ms (%zu)\n", name.c_str(), at,
                steps["ink " + name].size());
  for (const char* name : kSteps)
    std::printf("    start -> %-18s median %7.1f ms (%zu)\n", name, median(steps[name]), steps[name].size());
  std::vector<double> grab;
  for (std::size_t i = 0; i < steps["grabbed"].size() && i < steps["flushed"].size(); ++i)
    grab.push_back(steps["grabbed"][i] - steps["flushed"][i]);
  std::printf("    grab alone                          median %7.1f ms\n", median(grab));
  std::printf("    press -> line in the log (wall)      median %7.1f ms\n", median(f.wall));
  if (!f.pings.empty()) {
    auto& pings = f.pings;
    std::sort(pings.begin(), pings.end());
    const auto over = std::count_if(pings.begin(), pings.end(), [](double ms) { return ms > 16; });
    std::printf("    UI thread ping during captures: %zu pings, median %.1f ms, p99 %.1f ms, max %.1f ms, %zd over 16 ms\n",
                pings.size(), median(pings), pings[std::min(pings.size() - 1, pings.size() * 99 / 100)], pings.back(),
                over);
  } else {
    std::printf("    UI thread ping: the overlay window was not found\n");
  }
}

// Waits until the program has registered its shortcuts and its overlay page runs: presses before
// that would be lost to it.
bool wait_until_ready(ProgramRun& run) {
  return wait_for([&] {
        const std::string log = run.day_log();
        return log.find("Registered screenshot shortcut") != std::string::npos &&
               log.find("First call from the page of window overlay") != std::string::npos;
      }, 120s, 20ms);
}

// SCORVEL_BENCH_RUNS=N: the program started N times, a few captures from the desktop in each
// run, one line of medians per run. A fault that lasts a whole program run shows as runs apart.
int per_run_captures(Display* display, int runs) {
  constexpr int kPerRun = 8;
  std::vector<double> covered_all;
  std::printf("capture from the desktop, %d program runs of %d captures (medians per run, ms)\n", runs, kPerRun);
  for (int r = 0; r < runs; ++r) {
    ProgramRun run("capture-runs", "scorvel_lib=info,scorvel_lib::capture=debug,scorvel_shell=debug");
    if (!run.started() || !wait_until_ready(run)) {
      std::fprintf(stderr, "run %d: the program did not get ready\n", r);
      return 1;
    }
    CaptureFigures f = measure_captures(display, run, 0, kPerRun);
    if (f.status != 0) return f.status;
    auto& st = f.steps;
    std::vector<double> grab;
    for (std::size_t i = 0; i < st["grabbed"].size() && i < st["flushed"].size(); ++i)
      grab.push_back(st["grabbed"][i] - st["flushed"][i]);
    std::printf("  run %2d: prepared %6.1f hidden %6.1f flushed %6.1f grabbed %6.1f covered %6.1f grab alone %5.1f", r,
                median(st["prepared"]), median(st["hidden"]), median(st["flushed"]), median(st["grabbed"]), median(st["covered"]),
                median(grab));
    std::printf("\n");
    std::fflush(stdout);
    covered_all.insert(covered_all.end(), st["covered"].begin(), st["covered"].end());
  }
  std::printf("  all runs: shortcut -> frozen picture handed to the window median %.1f ms (%zu)\n", median(covered_all),
              covered_all.size());
  return 0;
}

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  if (const char* runs = std::getenv("SCORVEL_BENCH_RUNS"); runs && std::atoi(runs) > 0)
    return per_run_captures(display, std::atoi(runs));
  const int width = DisplayWidth(display, DefaultScreen(display)), height = DisplayHeight(display, DefaultScreen(display));
  ProgramRun run("capture", "scorvel_lib=info,scorvel_lib::capture=debug,scorvel_shell=debug");
  if (!run.started()) {
    std::fprintf(stderr, "cannot start %s\n", SCORVEL_PROGRAM);
    return 1;
  }
  const std::string timing = "capture timing gen=";
  std::map<std::string, std::vector<double>> steps;
  const std::regex field(R"((\w+)_us=(-?\d+))");

  int status = 0;
  if (!wait_until_ready(run)) {
    std::fprintf(stderr, "the program did not register its shortcuts or its overlay page never ran\n");
    status = 1;
  }
  // From the desktop: the overlay hidden, nothing to bake in.
  CaptureFigures desktop;
  if (status == 0) {
    desktop = measure_captures(display, run, window_of(display, run.pid()));
    status = desktop.status;
  }

  // Drawing with a stroke on it, so every capture bakes the page's drawing in.
  bool drawing = false;
  for (int attempt = 0; status == 0 && !drawing && attempt < 30; ++attempt) {
    const auto before = count_of(run.journal(), R"("to":"drawing")");
    press(display, {XK_Control_L, XK_Shift_L, XK_a});
    drawing = wait_for([&] { return count_of(run.journal(), R"("to":"drawing")") > before; }, 3s, 5ms);
    if (!drawing) press(display, {XK_Control_L, XK_Shift_L, XK_a}), std::this_thread::sleep_for(500ms);
  }
  if (status == 0 && !drawing) {
    std::fprintf(stderr, "the overlay page never started drawing\n");
    status = 1;
  }
  Window overlay = 0;
  if (status == 0) {
    drag(display, width / 4, height / 4, width / 2, height / 2);
    wait_for([&] { return (overlay = window_of(display, run.pid())) != 0; }, 5s, 5ms);
    std::this_thread::sleep_for(500ms);
  }

  CaptureFigures drawn;
  if (status == 0) {
    drawn = measure_captures(display, run, overlay);
    status = drawn.status;
  }

  // The copy: a selection dragged over the frozen screen, then Ctrl+C, until the clipboard holds
  // its PNG for another program; the program's own "capture copy" line gives its steps.
  const std::string copy_line = "capture copy gen=";
  const int x0 = width / 4, y0 = height / 4, x1 = width * 3 / 4, y1 = height * 3 / 4;
  std::vector<double> copy_wall, copy_owned;
  for (int i = 0; status == 0 && i < kSamples; ++i) {
    const std::size_t before = count_of(run.day_log(), timing), copies = count_of(run.day_log(), copy_line);
    press(display, {XK_Alt_L, XK_s});
    if (!wait_for([&] { return count_of(run.day_log(), timing) > before; }, 10s)) break;
    // Dragged once (a drag before the page is ready counts once it is); then the selection's border.
    drag(display, x0, y0, x1, y1);
    const bool selected = wait_for([&] { return brightest(display, x0 - 2, (y0 + y1) / 2, 5) > 200; }, 5s, 10ms);
    if (!selected) {
      std::fprintf(stderr, "copy sample %d: the capture page shows no selection (a page without copy?)\n", i);
      press(display, {XK_Escape});
      break;
    }
    const auto start = Clock::now();
    const long long pressed_us = wall_us();
    press(display, {XK_Control_L, XK_c});
    if (!wait_for([&] {
          auto size = pasted_png_size();
          return size && size->first == x1 - x0 && size->second == y1 - y0 && count_of(run.day_log(), copy_line) > copies;
        }, 10s, 0ms)) {
      std::fprintf(stderr, "copy sample %d: no copy on the clipboard\n", i);
      press(display, {XK_Escape});
      std::this_thread::sleep_for(400ms);
      continue;
    }
    copy_wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    const std::string log = run.day_log();
    const auto at = log.rfind(copy_line);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // The line is written once the clipboard is owned with the PNG, and carries its time.
    if (const long long owned_us = last_line_wall_us(log, copy_line); owned_us >= 0)
      copy_owned.push_back(double(owned_us - pressed_us) / 1000.0);
    std::map<std::string, double> copy;
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it) {
      copy[(*it)[1]] = std::stod((*it)[2]) / 1000.0;
      steps[std::string("copy ") + std::string((*it)[1])].push_back(copy[(*it)[1]]);
    }
    // The copy crops, encodes the PNG, then takes the clipboard with it: owned with the PNG once
    // all three are done.
    steps["copy total"].push_back(copy["crop"] + copy["encode"] + copy["clipboard"]);
    // The copy ended the capture; drawing is back before the next one.
    std::this_thread::sleep_for(400ms);
  }

  if (status != 0) std::fprintf(stderr, "the program's log:\n%s\n", run.day_log().c_str());
  XCloseDisplay(display);
  if (desktop.wall.empty() && drawn.wall.empty()) return status == 0 ? 1 : status;

  std::printf("capture_latency at %dx%d (targets at 1920x1080: shortcut -> frozen picture <= 100 ms, page ready <= 600 ms,"
              " the same while drawing; grab <= 5 ms, UI thread never held > 16 ms)\n",
              width, height);
  print_captures("from the desktop", desktop);
  print_captures("while drawing", drawn);
  std::printf("copy of a %dx%d selection: %zu copies (target at 1920x1080: clipboard owned with the PNG <= 60 ms)\n",
              x1 - x0, y1 - y0, copy_wall.size());
  for (const char* name : {"crop", "encode", "clipboard"})
    std::printf("  copy %-10s                   median %7.1f ms\n", name, median(steps[std::string("copy ") + name]));
  if (!copy_wall.empty()) {
    std::printf("  Ctrl+C -> clipboard owned with the PNG (line's time)  median %7.1f ms (%zu)\n", median(copy_owned),
                copy_owned.size());
    std::printf("  copy command -> clipboard owned with the PNG  median %7.1f ms\n", median(steps["copy total"]));
    std::printf("  Ctrl+C -> xclip pasted the PNG (wall)   median %7.1f ms (includes xclip's start and reads)\n",
                median(copy_wall));
  }
  return status;
}
