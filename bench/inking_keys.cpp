// From the keys that take ink away or bring it back to the pixels on the screen, the program beside
// its floor in one run, over 0, 5,000 and 10,000 strokes:
//   - Ctrl+Z (undo) until the red stroke is gone from the root window's picture, and Ctrl+Y
//     (redo) until it shows again, in turn,
//   - Ctrl+Shift+C (clear, the global shortcut) until it is gone, then Ctrl+Z (the clear's undo)
//     until it shows again with the whole drawing. The floor clears on Ctrl+K (the program holds the
//     other) and puts its picture back on Ctrl+U.
// The floor is bench_inking_floor, a bare transparent view set up as the overlay whose keydown
// handler does the least each key needs: it clears the stroke's box and asks for a fresh backing
// store (undo), clears everything and asks for it (clear), draws the stroke (redo), or copies back
// a screen-sized picture kept off the screen (the clear's undo: all the ink comes back at once).
// The program (its test variant) gets a drawing of blue strokes over the whole screen, then a red
// stroke drawn with the mouse, which each key takes away or brings back. The drawing reaches it
// one of two ways (SCORVEL_BENCH_RESTORE): "channel" (the default) restores it into the shown
// overlay as the Snapshots tab does; "start" starts the program with keep drawings on and the
// drawing as its kept snapshot, which the overlay shows again at start. Each key waits the pointer's
// rest (150 ms) plus a share of a display frame, the shares spread over the frame and the same for
// both contenders. Contenders take turns round by round. Prints per key and size the medians per
// round, the median of the rounds, p90 over all samples and the ratio to the floor's, with the load.
// For a closer look: SCORVEL_BENCH_ONLY=clear or undo-redo times only those keys,
// SCORVEL_BENCH_SIZES=5000,10000 and SCORVEL_BENCH_ROUNDS=1 narrow the run, SCORVEL_BENCH_TRACE=1
// prints each sample with the wall-clock time of its press (to line it up with the journal or `perf
// -k CLOCK_REALTIME`), and SCORVEL_BENCH_LOG=FILE keeps the program's log there and its journal in
// FILE.journal.
// Reading the undo: an undo of the red stroke waits, as the floor's does, for the view's fresh
// store (the web process repaints the whole view, the program's own process takes it into a new
// screen-sized buffer). Over 5,000 and 10,000 strokes the redo before it asked for one too (the red
// stroke lies over blue ink) a quarter of a second earlier, and that buffer finds memory WebKit has
// just freed; over none, as on the floor, the last fresh store was half a second earlier, its memory
// has gone back to the system and is faulted in anew (30-40 ms more beside builds). The undo over
// none is the one to hold against the floor.
// Run it inside a private desktop (openbox and picom, 1920x1080):
//   source scripts/lib/desktop.sh; start_private_desktop
//   GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 dbus-run-session -- build/bench/bench_inking_keys
//   stop_private_desktop

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>
#include <nlohmann/json.hpp>

#include "program_harness.h"
#include "program_run.h"
#include "x_test_client.h"

namespace {

using namespace scorvel::testing::program;
using scorvel::testing::read_file;
using scorvel::testing::x11::Grab;
using scorvel::testing::x11::Rgb;
using Desk = scorvel::testing::x11::XTestClient;

constexpr int kDefaultRounds = 3;
constexpr int kSamples = 8;  // per key, contender, size and round
constexpr int kStrokeY = 540;
constexpr int kStrokeX1 = 860, kStrokeX2 = 1060;
constexpr int kDefaultSizes[] = {0, 5000, 10000};

// The drawing sizes to time: SCORVEL_BENCH_SIZES (comma-separated) or all three.
std::vector<int> sizes() {
  std::vector<int> out;
  if (const char* asked = std::getenv("SCORVEL_BENCH_SIZES")) {
    std::string text(asked);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t comma = std::min(text.find(',', at), text.size());
      out.push_back(std::atoi(text.substr(at, comma - at).c_str()));
      at = comma + 1;
    }
  }
  if (out.empty()) out.assign(std::begin(kDefaultSizes), std::end(kDefaultSizes));
  return out;
}
constexpr const char* kKeys[] = {"undo", "redo", "clear", "clear's undo"};

bool red(Rgb c) { return c.r > 150 && c.g < 80 && c.b < 80; }

// Red ink at any of the red stroke's spots.
bool red_shows(Desk& screen) {
  const Grab grab = screen.grab(kStrokeX1, kStrokeY - 3, kStrokeX2 - kStrokeX1, 7);
  for (int x = kStrokeX1 + 20; x < kStrokeX2 - 20; x += 20)
    if (grab.near(x, kStrokeY, 2, red)) return true;
  return false;
}

// `count` blue strokes of 12 points wandering over the screen, in the drawing's stored form.
std::string blue_strokes(int count) {
  std::mt19937 rnd(7);
  std::uniform_real_distribution<double> x(20, 1900), y(20, 1060), step(-14, 14);
  nlohmann::json records = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    double px = x(rnd), py = y(rnd);
    nlohmann::json points = nlohmann::json::array();
    for (int k = 0; k < 12; ++k) {
      points.push_back({{"x", px}, {"y", py}, {"pressure", 0.5}});
      px += step(rnd);
      py += step(rnd);
    }
    records.push_back({{"tool", "pen"}, {"color", "#2050E0"}, {"lineWidth", 3.25}, {"opacity", 1}, {"points", points},
                       {"pointerType", "mouse"}});
  }
  return records.dump();
}

// The share of a display frame the i-th key waits beyond the rest.
std::chrono::microseconds frame_share(int i) {
  constexpr int kFrameUs = 16667;
  return std::chrono::microseconds((i * 5 % kSamples) * kFrameUs / kSamples);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Seconds since 1970, as the journal and `perf -k CLOCK_REALTIME` count.
double wall_clock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Presses `chord` after the rest and waits until the red stroke shows (`shows`) or is gone; the
// time in ms, or -1 after 10 s. `pressed_at` gets the press's wall-clock time.
double timed(Desk& screen, std::initializer_list<KeySym> chord, bool shows, int i, double& pressed_at) {
  std::this_thread::sleep_for(std::chrono::milliseconds(150) + frame_share(i));
  const auto start = Clock::now();
  pressed_at = wall_clock();
  screen.keys(chord);
  // Polled every half millisecond: a tighter loop would keep the X server from the compositor.
  while (red_shows(screen) != shows) {
    if (Clock::now() - start > 10s) return -1;
    std::this_thread::sleep_for(500us);
  }
  return ms(Clock::now() - start);
}

// Untimed: presses `chord` and waits for the red stroke to show (or be gone).
bool settle(Desk& screen, std::initializer_list<KeySym> chord, bool shows) {
  screen.keys(chord);
  return eventually([&] { return red_shows(screen) == shows; }, 30s);
}

using Samples = std::array<std::vector<double>, 4>;  // undo, redo, clear, clear's undo

// kSamples undos and redos in turn, then kSamples clears, each brought back by `bring_back` (the
// program undoes the clear, the floor copies its picture back), timed too; after each the drawing is
// left `settle_ms` to rest. Empty after a failure.
Samples key_samples(Desk& screen, const char* who, std::initializer_list<KeySym> clear_key,
                    std::initializer_list<KeySym> bring_back, std::chrono::milliseconds settle_ms) {
  Samples samples;
  const char* only = std::getenv("SCORVEL_BENCH_ONLY");
  const bool clears_only = only && std::string(only) == "clear";
  const bool undo_redo_only = only && std::string(only) == "undo-redo";
  const bool trace = std::getenv("SCORVEL_BENCH_TRACE") != nullptr;
  double undo_at = 0, redo_at = 0, clear_at = 0, back_at = 0;
  for (int i = 0; i < (clears_only ? 0 : kSamples); ++i) {
    const double undo = timed(screen, {XK_Control_L, XK_z}, false, i, undo_at);
    const double redo = undo < 0 ? -1 : timed(screen, {XK_Control_L, XK_y}, true, i + 3, redo_at);
    if (redo < 0) {
      std::fprintf(stderr, "%s: sample %d: undo %.1f, redo %.1f ms: the screen never changed\n", who, i, undo, redo);
      return {};
    }
    samples[0].push_back(undo);
    samples[1].push_back(redo);
    if (trace)
      std::fprintf(stderr, "%s undo %d: %.1f ms (pressed at %.4f), redo %.1f ms (pressed at %.4f)\n", who, i, undo,
                   undo_at, redo, redo_at);
  }
  for (int i = 0; i < (undo_redo_only ? 0 : kSamples); ++i) {
    const double clear = timed(screen, clear_key, false, i + 5, clear_at);
    if (clear < 0) {
      std::fprintf(stderr, "%s: sample %d: the clear never left the screen\n", who, i);
      return {};
    }
    samples[2].push_back(clear);
    if (trace) std::fprintf(stderr, "%s clear %d: %.1f ms (pressed at %.4f)\n", who, i, clear, clear_at);
    std::this_thread::sleep_for(settle_ms);
    const double back = timed(screen, bring_back, true, i + 7, back_at);
    if (back < 0) {
      std::fprintf(stderr, "%s: the red stroke never came back after the clear\n", who);
      return {};
    }
    samples[3].push_back(back);
    if (trace) std::fprintf(stderr, "%s clear's undo %d: %.1f ms (pressed at %.4f)\n", who, i, back, back_at);
    std::this_thread::sleep_for(settle_ms);
  }
  return samples;
}

struct Figures {
  std::vector<double> medians, all;
  void add(const std::vector<double>& s) {
    medians.push_back(scorvel::bench::median(s));
    all.insert(all.end(), s.begin(), s.end());
  }
};

}  // namespace

int main() {
  Desk screen;
  if (!screen.display()) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  const char* asked = std::getenv("SCORVEL_BENCH_RESTORE");
  const bool at_start = asked && std::string(asked) == "start";
  screen.open_window(0, 0, 1920, 1080, 0xf0f0f0);
  ProgramHome home;
  const auto channel = home.home() / "channel";
  std::filesystem::create_directories(channel);
  std::filesystem::create_directories(home.config_dir() / "snapshots");
  std::ofstream(home.config_dir() / "config.json")
      << (at_start ? R"({"general":{"inkTaper":false,"preserveDrawings":true,"lineWidths":{"stroke":920}}})"
                   : R"({"general":{"inkTaper":false,"lineWidths":{"stroke":920}}})");
  std::vector<std::string> env = {"SCORVEL_TEST_CHANNEL=" + channel.string()};
  if (const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU")) env.push_back(std::string("SCORVEL_WEBVIEW_GPU=") + gpu);
  auto journal = [&] { return read_file(home.log_dir() / "diagnostics.jsonl"); };
  // The program's log and journal where SCORVEL_BENCH_LOG says, on every way out (a failed
  // preparation too, which is when they are wanted most).
  struct KeptLog {
    std::function<void()> keep;
    ~KeptLog() { keep(); }
  } kept_log{[&] {
    if (const char* keep = std::getenv("SCORVEL_BENCH_LOG"); keep && *keep) {
      std::ofstream(keep) << home.day_log();
      std::ofstream(std::string(keep) + ".journal") << journal();
    }
  }};
  auto journalled = [&](const std::string& part, const std::function<void()>& act) {
    const std::size_t before = scorvel::bench::count_of(journal(), part);
    act();
    return eventually([&] { return scorvel::bench::count_of(journal(), part) > before; }, 60s);
  };
  int calls = 0;
  auto emit = [&](const std::string& event, const nlohmann::json& payload) {
    const auto file = channel / (std::to_string(++calls) + ".call");
    {
      std::ofstream out(std::filesystem::path(file).concat(".part"));
      out << nlohmann::json{{"emit", event}, {"payload", payload}}.dump();
    }
    std::filesystem::rename(std::filesystem::path(file).concat(".part"), file);
    return eventually([&] { return std::filesystem::exists(channel / (std::to_string(calls) + ".reply")); }, 30s);
  };
  std::map<int, std::string> drawings;
  for (int size : sizes())
    if (size > 0) drawings[size] = blue_strokes(size);

  std::optional<Program> program;
  auto start_program = [&](const std::string& name) {
    const std::size_t before = scorvel::bench::count_of(home.day_log(), "Registered toggle_drawing shortcut");
    program.emplace(home.start(SCORVEL_TEST_PROGRAM, name, env));
    return eventually([&] { return scorvel::bench::count_of(home.day_log(), "Registered toggle_drawing shortcut") > before; });
  };
  auto stop_program = [&] {
    if (!program) return;
    program->signal(SIGINT);
    program->wait(60s);
    program.reset();
  };
  auto enter_drawing = [&] {
    screen.move_to(200, 200);
    return eventually([&] { return screen.input_focus() != None; }, 20s) &&
           journalled(R"("to":"drawing")", [&] { screen.keys({XK_Control_L, XK_Shift_L, XK_a}); });
  };
  // The drawing of `size` blue strokes on the shown overlay, and the red stroke over it.
  auto prepare = [&](int size, const std::string& name) -> bool {
    if (at_start) {
      stop_program();
      // The kept snapshot the next start shows again.
      const auto folder = home.config_dir() / "snapshots";
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      if (size > 0) {
        const long id = 1700000000L + size;
        std::ofstream(folder / ("snap-" + std::to_string(id) + "-" + std::to_string(size) + ".json")) << drawings[size];
        std::ofstream(folder / ("snap-" + std::to_string(id) + "-" + std::to_string(size) + ".png")) << "";
        std::ofstream(folder / ".autosave") << id;
      }
      const std::size_t restored = scorvel::bench::count_of(journal(), "snapshot restored");
      if (!start_program(name)) return false;
      if (size > 0 && !eventually([&] { return scorvel::bench::count_of(journal(), "snapshot restored") > restored; }, 60s))
        return false;
      if (!enter_drawing()) return false;
    } else if (size > 0) {
      if (!journalled("snapshot restored", [&] { emit("scorvel:restore-snapshot", {{"data", drawings[size]}}); })) return false;
    } else {
      // An empty drawing: whatever the last size left is cleared (an empty one journals nothing).
      emit("clear-drawing", true);
      std::this_thread::sleep_for(500ms);
    }
    const bool drawn = journalled("stroke end", [&] {
      screen.move_to(kStrokeX1, kStrokeY);
      screen.button(1, true);
      for (int x = kStrokeX1; x <= kStrokeX2; x += 8) {
        screen.move_to(x, kStrokeY);
        std::this_thread::sleep_for(8ms);
      }
      screen.button(1, false);
    });
    screen.move_to(200, 200);
    // Whatever the restore and the stroke started (a snapshot kept, a thumbnail) is over.
    std::this_thread::sleep_for(size > 0 ? 1500ms : 500ms);
    return drawn && eventually([&] { return red_shows(screen); }, 30s);
  };

  if (!at_start && !start_program("keys")) {
    std::fprintf(stderr, "the program did not register its shortcuts\n%s", program ? program->err().c_str() : "");
    return 1;
  }
  std::map<int, std::array<Figures, 4>> overlay;
  std::array<Figures, 4> floor;
  const char* rounds_asked = std::getenv("SCORVEL_BENCH_ROUNDS");
  const int rounds = rounds_asked ? std::max(1, std::atoi(rounds_asked)) : kDefaultRounds;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((round + turn) % 2 == 0) {
        // The floor: a window of its own above everything, the keyboard's once it is mapped.
        Program bare = home.start(INKING_FLOOR, "floor-" + std::to_string(round), env);
        if (!eventually([&] { return bare.err().find("ready") != std::string::npos; }, 30s)) {
          std::fprintf(stderr, "the floor's page never loaded\n%s", bare.err().c_str());
          return 1;
        }
        const bool focused = eventually([&] {
          const auto windows = screen.mapped_windows_of(bare.pid());
          return !windows.empty() && screen.has_keyboard_focus(windows.back().window);
        }, 20s);
        std::this_thread::sleep_for(500ms);  // mapped, raised and drawn by the compositor
        if (!focused || !settle(screen, {XK_Control_L, XK_y}, true)) {
          std::fprintf(stderr, "the floor never drew its stroke (focused: %d)\n", focused);
          return 1;
        }
        const Samples samples = key_samples(screen, "floor", {XK_Control_L, XK_k}, {XK_Control_L, XK_u}, 300ms);
        bare.signal(SIGTERM);
        bare.wait(10s);
        if (samples[0].empty() && samples[2].empty()) return 1;
        for (int k = 0; k < 4; ++k)
          if (!samples[k].empty()) floor[k].add(samples[k]);
        std::this_thread::sleep_for(300ms);
      } else {
        if (!at_start && !enter_drawing()) {
          std::fprintf(stderr, "the overlay page never entered drawing mode\n");
          return 1;
        }
        for (int size : sizes()) {
          if (!prepare(size, "keys-" + std::to_string(round) + "-" + std::to_string(size))) {
            std::fprintf(stderr, "the drawing of %d strokes and the red stroke never showed\n%s", size,
                         program ? program->err().c_str() : "");
            return 1;
          }
          const Samples samples = key_samples(screen, "overlay", {XK_Control_L, XK_Shift_L, XK_c}, {XK_Control_L, XK_z},
                                                std::chrono::milliseconds(300 + size / 10));
          if (samples[0].empty() && samples[2].empty()) return 1;
          for (int k = 0; k < 4; ++k)
            if (!samples[k].empty()) overlay[size][k].add(samples[k]);
        }
        // The floor's window comes next: the overlay leaves the screen to it.
        if (!at_start) journalled(R"("from":"drawing")", [&] { screen.keys({XK_Control_L, XK_Shift_L, XK_a}); });
        else stop_program();
        std::this_thread::sleep_for(500ms);
      }
    }
  }
  stop_program();
  const std::string load = scorvel::bench::load_average();
  const char* path = at_start ? "restored at start" : "restored into the shown overlay";
  for (int k = 0; k < 4; ++k) {
    if (floor[k].medians.empty()) continue;
    const double f = scorvel::bench::median(floor[k].medians);
    std::printf("inking_keys: %s, floor: medians per round of %d (ms):", kKeys[k], kSamples);
    for (double m : floor[k].medians) std::printf(" %.1f", m);
    std::printf(", median %.1f, p90 %.1f\n", f, scorvel::bench::p90(floor[k].all));
    for (int size : sizes()) {
      const Figures& o = overlay[size][k];
      const double m = scorvel::bench::median(o.medians);
      std::printf("inking_keys: %s, %d strokes (%s): medians per round of %d (ms):", kKeys[k], size, path, kSamples);
      for (double v : o.medians) std::printf(" %.1f", v);
      std::printf(", median %.1f, p90 %.1f, ratio to the floor %.2f, load %s\n", m, scorvel::bench::p90(o.all),
                  f > 0 ? m / f : 0.0, load.c_str());
    }
  }
  return 0;
}
