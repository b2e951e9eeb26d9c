// Whether the program's memory grows with use: build/scorvel in a home of its own on the private
// desktop, set up as a user has it (drawing mode on with a stroke, so the overlay and the toolbar
// are on the screen, and three pins of the clipboard's image left open), then captured 20 times
// (odd captures ended with Esc, even ones pinned and the pin closed). The PSS of the program and
// every process under it is summed before the first capture and after the twentieth; each run is
// a fresh program, and the growth's median and 90th percentile over SCORVEL_BENCH_RUNS runs (3)
// are printed with the load (goal: below 20 MiB), beside the growth of the anonymous and shared
// memory alone (the processes' share of the libraries moves with every other process that maps
// them). SCORVEL_SOAK_FIRST=cancel or pin makes all 20 captures of that kind;
// SCORVEL_SOAK_SMAPS=DIR writes each process's /proc/PID/smaps there before the first capture,
// after the twentieth and 30 s later, to see which mappings grew; SCORVEL_SOAK_CURVE=1 prints
// the growth after each capture (the web process's garbage shows as a saw).
// SCORVEL_SOAK_CAPTURES=N makes N captures instead of 20; from 10 on, the growth of the anonymous
// and shared memory (all processes, and the web process alone) from the 5th capture to the last
// is printed per capture, with where it stands 30 s after the last against the 5th (goal at 60
// captures ended with Esc, SCORVEL_SOAK_FIRST=cancel: <= 128 KiB per capture, and within 2 MiB).
//
// SCORVEL_SOAK_SECONDS (default 0) then keeps the last run's program in use for that long, round
// after round: drawing mode on, a few strokes, the drawing cleared, drawing mode off; a capture
// (Alt+S) whose selection is pinned (Alt+D) and the pin closed; the clipboard's image pinned
// (Alt+D) and closed; the growth is still counted from before the first capture.
// SCORVEL_SOAK_ACTIONS picks some of the round's actions, to see which one grows ("draw",
// "capture", "clipboard", separated by commas; default all; "cancel" adds a capture ended with
// Esc, no pin, to tell the capture's share from the pin's). Needs the private desktop:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_memory_soak; stop_private_desktop

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <set>
#include <string>

#include "process_memory.h"
#include "program_run.h"
#include "util/png_codec.h"
#include "x_test_client.h"

#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using scorvel::bench::Clock;
using scorvel::bench::ProgramRun;
using scorvel::bench::wait_for;
namespace fs = std::filesystem;
using scorvel::testing::x11::ClipboardOwner;
using scorvel::testing::x11::XTestClient;

struct Counts {
  int strokes = 0, captures = 0, pins = 0, missed = 0;
};

struct Actions {
  bool draw = true, capture = true, clipboard = true, cancel = false;
};

Actions actions_from_environment() {
  const char* text = std::getenv("SCORVEL_SOAK_ACTIONS");
  if (!text || !*text) return {};
  const std::string list = std::string(",") + text + ",";
  const auto has = [&](const char* name) { return list.find(std::string(",") + name + ",") != std::string::npos; };
  return {has("draw"), has("capture"), has("clipboard"), has("cancel")};
}

long long summed_pss_kib(pid_t root) {
  long long sum = 0;
  for (int pid : scorvel::bench::process_tree(root)) sum += scorvel::bench::pss_kib(pid);
  return sum;
}

// The part of the PSS the processes hold themselves (anonymous and shared memory): their share of
// the libraries' pages moves with every other process that maps them, on a shared machine by tens
// of MiB while the program stands still.
long long summed_own_kib(pid_t root) {
  long long sum = 0;
  for (int pid : scorvel::bench::process_tree(root))
    sum += scorvel::bench::rollup_kib(pid, "Pss_Anon:") + scorvel::bench::rollup_kib(pid, "Pss_Shmem:");
  return sum;
}

std::set<Window> windows_of(XTestClient& x, ProgramRun& program) {
  std::set<Window> out;
  for (const auto& placed : x.mapped_windows_of(program.pid())) out.insert(placed.window);
  return out;
}

// Closes the program's windows that were not there before: the pins.
void close_new(XTestClient& x, ProgramRun& program, const std::set<Window>& before) {
  for (Window window : windows_of(x, program))
    if (!before.contains(window)) scorvel::bench::close_window(x.display(), window);
}

void stroke(XTestClient& x, int x0, int y0, int x1, int y1) {
  x.move_to(x0, y0);
  x.button(1, true);
  for (int i = 1; i <= 30; ++i) {
    x.move_to(x0 + (x1 - x0) * i / 30, y0 + (y1 - y0) * i / 30);
    std::this_thread::sleep_for(8ms);
  }
  x.button(1, false);
}

std::size_t window_count(XTestClient& x, ProgramRun& program) { return x.mapped_windows_of(program.pid()).size(); }

// Drawing: a few strokes, then the clear shortcut (which keeps a snapshot).
void draw_and_clear(XTestClient& x, int width, int height, Counts& counts) {
  x.move_to(width / 3, height / 3);
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  std::this_thread::sleep_for(400ms);
  for (int i = 0; i < 5; ++i) {
    stroke(x, width / 4, height / 4 + i * 40, width * 3 / 4, height / 3 + i * 40);
    ++counts.strokes;
  }
  x.keys({XK_Control_L, XK_Shift_L, XK_c});
  std::this_thread::sleep_for(300ms);
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  std::this_thread::sleep_for(300ms);
}

// Closes the pin the step opened and waits until only the windows shown before are left.
void close_pin(XTestClient& x, ProgramRun& program, const std::set<Window>& shown) {
  std::this_thread::sleep_for(500ms);
  close_new(x, program, shown);
  wait_for([&] { return window_count(x, program) <= shown.size(); }, 10s, 20ms);
}

// A capture, its selection pinned, the pin closed.
void capture_and_pin(XTestClient& x, ProgramRun& program, int width, int height, Counts& counts) {
  const std::set<Window> shown = windows_of(x, program);
  x.move_to(width / 2, height / 2);
  x.keys({XK_Alt_L, XK_s});
  std::this_thread::sleep_for(1200ms);
  x.drag(width / 3, height / 3, width / 3 + 300, height / 3 + 200);
  std::this_thread::sleep_for(300ms);
  x.keys({XK_Alt_L, XK_d});
  if (wait_for([&] { return window_count(x, program) > shown.size(); }, 10s, 20ms)) {
    ++counts.captures;
  } else {
    ++counts.missed;
    x.keys({XK_Escape});
  }
  close_pin(x, program, shown);
}

// A capture with a selection, ended with Esc.
// The capture layer reuses the overlay's window, shown for drawing already: the journal tells when
// a capture's frozen frame is on the screen. One that never shows (the shortcut ended a capture
// still running instead) is missed.
void capture_and_cancel(XTestClient& x, ProgramRun& program, int width, int height, Counts& counts) {
  constexpr const char* kFrameShown = R"("message":"capture frame shown")";
  const std::size_t frames = scorvel::bench::count_of(program.journal(), kFrameShown);
  x.move_to(width / 2, height / 2);
  x.keys({XK_Alt_L, XK_s});
  const bool shown =
      wait_for([&] { return scorvel::bench::count_of(program.journal(), kFrameShown) > frames; }, 10s, 20ms);
  std::this_thread::sleep_for(shown ? 900ms : 0ms);
  x.drag(width / 3, height / 3, width / 3 + 300, height / 3 + 200);
  std::this_thread::sleep_for(300ms);
  x.keys({XK_Escape});
  if (shown)
    ++counts.captures;
  else
    ++counts.missed;
  std::this_thread::sleep_for(300ms);
}

// The clipboard's image pinned and closed.
void pin_clipboard(XTestClient& x, ProgramRun& program, int width, int height, Counts& counts) {
  const std::set<Window> shown = windows_of(x, program);
  x.move_to(width / 2, height / 2);
  x.keys({XK_Alt_L, XK_d});
  if (wait_for([&] { return window_count(x, program) > shown.size(); }, 10s, 20ms)) {
    ++counts.pins;
  } else {
    ++counts.missed;
  }
  close_pin(x, program, shown);
}

void round_of_use(XTestClient& x, ProgramRun& program, int width, int height, const Actions& actions,
                  Counts& counts) {
  if (actions.draw) draw_and_clear(x, width, height, counts);
  if (actions.capture) capture_and_pin(x, program, width, height, counts);
  if (actions.clipboard) pin_clipboard(x, program, width, height, counts);
  if (actions.cancel) capture_and_cancel(x, program, width, height, counts);
}

// The value below which `share` of `values` lie (nearest rank).
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * values.size()));
  return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void print_split(ProgramRun& program) {
  for (int pid : scorvel::bench::process_tree(program.pid()))
    std::printf("    %s %s; anonymous: %s\n", scorvel::bench::process_name(pid).c_str(),
                scorvel::bench::pss_split(pid).c_str(), scorvel::bench::anon_split(pid).c_str());
}

// As a user has it before a capture: the overlay in drawing mode with a stroke on it (the toolbar
// with it), and three pins of the clipboard's image open; what did not happen, if a step failed.
std::optional<std::string> set_up(XTestClient& x, ProgramRun& program, int width, int height) {
  x.move_to(width / 3, height / 3);
  // While no window has the keyboard the server drops keys before any grab sees them.
  if (!wait_for([&] { return x.input_focus() != None; }, 20s, 20ms)) return "no window ever had the keyboard";
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  if (!wait_for([&] { return program.journal().find(R"("to":"drawing")") != std::string::npos; }, 20s, 20ms))
    return "drawing mode never came";
  const std::size_t strokes = scorvel::bench::count_of(program.journal(), R"("message":"stroke end")");
  stroke(x, width / 4, height / 5, width * 3 / 4, height / 4);
  if (!wait_for([&] { return scorvel::bench::count_of(program.journal(), R"("message":"stroke end")") > strokes; },
                20s, 20ms))
    return "the page never took the stroke";
  for (int i = 0; i < 3; ++i) {
    const std::size_t shown = window_count(x, program);
    x.move_to(width / 2, height / 2);
    x.keys({XK_Alt_L, XK_d});
    if (!wait_for([&] { return window_count(x, program) > shown; }, 10s, 20ms))
      return "pin " + std::to_string(i + 1) + " of the clipboard's image never came";
  }
  return std::nullopt;
}

// The anonymous and shared memory of the program's web process (the one that runs the pages;
// the system keeps 15 bytes of its name).
long long web_own_kib(pid_t root) {
  long long sum = 0;
  for (int pid : scorvel::bench::process_tree(root))
    if (scorvel::bench::process_name(pid).find("WebProces") != std::string::npos)
      sum += scorvel::bench::rollup_kib(pid, "Pss_Anon:") + scorvel::bench::rollup_kib(pid, "Pss_Shmem:");
  return sum;
}

// The memory after the 5th capture, after the last and 30 s later: all processes' anonymous and
// shared memory, and the web process's alone.
struct Later {
  long long own_fifth = 0, web_fifth = 0, own_last = 0, web_last = 0, own_late = 0, web_late = 0;
};

void dump_smaps(ProgramRun& program, int run, const char* when) {
  const char* dir = std::getenv("SCORVEL_SOAK_SMAPS");
  if (!dir || !*dir) return;
  for (int pid : scorvel::bench::process_tree(program.pid())) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::ofstream out(std::string(dir) + "/" + std::to_string(run) + "-" + scorvel::bench::process_name(pid) + "-" + when);
    out << in.rdbuf();
  }
}

}  // namespace

int main() {
  XTestClient x;
  if (!x.display()) {
    std::fprintf(stderr, "no X display: start the private desktop first\n");
    return 1;
  }
  const char* seconds_text = std::getenv("SCORVEL_SOAK_SECONDS");
  const auto length = std::chrono::seconds(seconds_text ? std::max(0, std::atoi(seconds_text)) : 0);
  const char* runs_text = std::getenv("SCORVEL_BENCH_RUNS");
  const int runs = runs_text ? std::max(1, std::atoi(runs_text)) : 3;
  const char* captures_text = std::getenv("SCORVEL_SOAK_CAPTURES");
  const int kFirstCaptures = captures_text ? std::max(1, std::atoi(captures_text)) : 20;
  constexpr int kSettled = 5;
  const bool later = kFirstCaptures >= 2 * kSettled;
  std::vector<double> own_slope, web_slope, own_late, web_late;
  const int width = DisplayWidth(x.display(), DefaultScreen(x.display()));
  const int height = DisplayHeight(x.display(), DefaultScreen(x.display()));
  const Window backdrop = x.open_window(0, 0, width, height, 0xf0f0f0);

  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 640 * 360; ++i) rgba.insert(rgba.end(), {std::uint8_t(i % 251), 90, 160, 255});
  const auto png = scorvel::png::encode_rgba(rgba, 640, 360);
  const fs::path file = fs::temp_directory_path() / ("scorvel-soak-" + std::to_string(getpid()) + ".png");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  ClipboardOwner clipboard(file);

  const std::string load_before = scorvel::bench::load_average();
  std::vector<double> growth, own_growth;
  int status = 0;
  for (int run = 1; run <= runs && status == 0; ++run) {
    ProgramRun program("soak", "info");
    if (!program.started() || !wait_for([&] {
          const auto log = program.day_log();
          return log.find("Registered screenshot shortcut") != std::string::npos &&
                 log.find("Registered pin_from_clipboard shortcut") != std::string::npos;
        }, 90s, 50ms)) {
      std::fprintf(stderr, "the program did not come up\n%s\n", program.day_log().c_str());
      status = 1;
      break;
    }
    if (auto missed = set_up(x, program, width, height)) {
      std::fprintf(stderr, "run %d: %s\n", run, missed->c_str());
      status = 1;
      break;
    }
    std::this_thread::sleep_for(2s);
    const long long before = summed_pss_kib(program.pid());
    const long long own_before = summed_own_kib(program.pid());
    std::printf("run %d before the first capture:\n", run);
    print_split(program);
    Counts counts;
    dump_smaps(program, run, "before");
    Later fifth;
    const char* first_kind = std::getenv("SCORVEL_SOAK_FIRST");
    const std::string kind = first_kind ? first_kind : "";
    for (int capture = 1; capture <= kFirstCaptures; ++capture) {
      if (kind == "cancel" || (kind != "pin" && capture % 2))
        capture_and_cancel(x, program, width, height, counts);
      else
        capture_and_pin(x, program, width, height, counts);
      if (later && capture == kSettled) {
        std::this_thread::sleep_for(2s);
        fifth.own_fifth = summed_own_kib(program.pid());
        fifth.web_fifth = web_own_kib(program.pid());
      }
      if (std::getenv("SCORVEL_SOAK_CURVE")) {
        std::printf("  after capture %d: %+.1f MiB\n", capture, (summed_pss_kib(program.pid()) - before) / 1024.0);
        std::fflush(stdout);
      }
    }
    std::this_thread::sleep_for(2s);
    const long long after = summed_pss_kib(program.pid());
    const long long own_after = summed_own_kib(program.pid());
    own_growth.push_back((own_after - own_before) / 1024.0);
    dump_smaps(program, run, "after");
    fifth.own_last = own_after;
    fifth.web_last = web_own_kib(program.pid());
    if (std::getenv("SCORVEL_SOAK_SMAPS") || later) {
      std::this_thread::sleep_for(28s);
      dump_smaps(program, run, "late");
      std::printf("run %d 30 s after: %+.1f MiB\n", run, (summed_pss_kib(program.pid()) - before) / 1024.0);
      print_split(program);
    }
    if (later) {
      fifth.own_late = summed_own_kib(program.pid());
      fifth.web_late = web_own_kib(program.pid());
      const double per = kFirstCaptures - kSettled;
      own_slope.push_back((fifth.own_last - fifth.own_fifth) / per);
      web_slope.push_back((fifth.web_last - fifth.web_fifth) / per);
      own_late.push_back((fifth.own_late - fifth.own_fifth) / 1024.0);
      web_late.push_back((fifth.web_late - fifth.web_fifth) / 1024.0);
      std::printf("run %d from capture %d to %d: anonymous and shared %+.0f KiB per capture (web process %+.0f); "
                  "30 s after the last against the %dth: %+.2f MiB (web process %+.2f)\n",
                  run, kSettled, kFirstCaptures, own_slope.back(), web_slope.back(), kSettled, own_late.back(),
                  web_late.back());
    }
    growth.push_back((after - before) / 1024.0);
    std::printf("run %d: %.1f MiB before the first capture, %.1f MiB after %d (%d missed): %+.1f MiB (anonymous and "
                "shared: %+.1f); load %s\n", run, before / 1024.0, after / 1024.0, kFirstCaptures, counts.missed,
                (after - before) / 1024.0, own_growth.back(), scorvel::bench::load_average().c_str());
    print_split(program);
    std::fflush(stdout);

    if (run < runs || length.count() == 0) continue;
    const Actions actions = actions_from_environment();
    const auto start = Clock::now();
    auto next_report = start + 60s;
    int rounds = 0;
    while (Clock::now() - start < length) {
      round_of_use(x, program, width, height, actions, counts);
      ++rounds;
      if (Clock::now() >= next_report) {
        std::printf("after %lld s (%d rounds): %.1f MiB; the program's own anonymous memory: %s\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()),
                    rounds, summed_pss_kib(program.pid()) / 1024.0, scorvel::bench::anon_split(program.pid()).c_str());
        std::fflush(stdout);
        next_report += 60s;
      }
    }
    std::this_thread::sleep_for(2s);
    const long long last = summed_pss_kib(program.pid());
    std::printf("by process at the end:\n");
    print_split(program);
    std::printf("summed PSS: %.1f MiB before the first capture, %.1f MiB after %d more rounds (%d strokes, %d captures "
                "(pinned or ended with Esc), %d clipboard pins, %d steps missed): %+.1f MiB\n",
                before / 1024.0, last / 1024.0, rounds, counts.strokes, counts.captures, counts.pins, counts.missed,
                (last - before) / 1024.0);
  }
  if (!growth.empty())
    std::printf("first %d captures with overlay, toolbar and 3 pins: runs %zu, median %+.1f MiB, p90 %+.1f MiB "
                "(anonymous and shared: median %+.1f, p90 %+.1f), load %s -> %s (goal < 20 MiB)\n",
                kFirstCaptures, growth.size(), scorvel::bench::median(growth), percentile(growth, 0.9),
                scorvel::bench::median(own_growth), percentile(own_growth, 0.9), load_before.c_str(),
                scorvel::bench::load_average().c_str());
  if (!own_slope.empty())
    std::printf("captures %d to %d: runs %zu; anonymous and shared per capture median %+.0f KiB, p90 %+.0f (web process "
                "median %+.0f, p90 %+.0f); 30 s after the last against the %dth median %+.2f MiB, p90 %+.2f (web process "
                "median %+.2f, p90 %+.2f); load %s (goal <= 128 KiB per capture, within 2 MiB)\n",
                kSettled, kFirstCaptures, own_slope.size(), scorvel::bench::median(own_slope), percentile(own_slope, 0.9),
                scorvel::bench::median(web_slope), percentile(web_slope, 0.9), kSettled, scorvel::bench::median(own_late),
                percentile(own_late, 0.9), scorvel::bench::median(web_late), percentile(web_late, 0.9),
                scorvel::bench::load_average().c_str());
  fs::remove(file);
  XDestroyWindow(x.display(), backdrop);
  XSync(x.display(), False);
  return status;
}
