// How long a drawing of 10,001 strokes (10.4 MB of records, a 13 MB page message) holds the
// program's UI thread when the user restores it, clears it, restores it again as the Snapshots tab
// does (the snapshot read back, then sent to the pages), leaves drawing (which keeps it) and quits
// (which keeps it too). A connection of its own pings one of the program's windows every few
// milliseconds while each step runs; the longest answer is the longest the UI thread was held
// (goal: 50 ms). The floor is the longest answer over a stretch with the program idle; beside each
// step, the longest answer over that same step of a bare answerer of the bench's own (a thread
// that only answers pings) is the desktop's share, which no program can go below. Each
// run starts the program afresh (the quit ends it); prints the median and p90 over the runs per
// step, with the load.
// Run it inside a private desktop (openbox and picom, 1920x1080):
//   source scripts/lib/desktop.sh; start_private_desktop
//   GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 dbus-run-session -- build/bench/bench_large_drawing_hold
//   stop_private_desktop

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>
#include <nlohmann/json.hpp>

#include "program_harness.h"
#include "program_run.h"
#include "ui_pinger.h"
#include "x_test_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace scorvel::testing::program;
using scorvel::bench::UiPinger;
using scorvel::testing::read_file;
using Desk = scorvel::testing::x11::XTestClient;

// SCORVEL_BENCH_RUNS sets the number of runs; SCORVEL_BENCH_TRACE=1 prints every answer over 20 ms
// with its time (the monotonic clock, as `perf record -k CLOCK_MONOTONIC` stamps its samples).
const int kRuns = std::getenv("SCORVEL_BENCH_RUNS") ? std::max(1, std::atoi(std::getenv("SCORVEL_BENCH_RUNS"))) : 5;
constexpr int kStrokes = 10'000;
const char* const kSteps[] = {"idle (floor)", "restore", "clear", "restore from a snapshot", "leave", "quit"};

std::pair<double, double> point_of(int stroke, int p) {
  return {100.25 + (stroke % 80) * 9 + p, 100.5 + (stroke / 80) * 4 + p % 7};
}

// 10,000 red pen strokes of 42 points each in rows of 80.
std::string drawing() {
  nlohmann::json records = nlohmann::json::array();
  for (int i = 0; i < kStrokes; ++i) {
    nlohmann::json points = nlohmann::json::array();
    for (int p = 0; p < 42; ++p) points.push_back({{"x", point_of(i, p).first}, {"y", point_of(i, p).second}});
    records.push_back({{"tool", "pen"}, {"color", "#FF0000"}, {"lineWidth", 3}, {"opacity", 1}, {"points", points}});
  }
  return records.dump();
}

// Strokes of the drawing's middle and end on the screen, or none of them.
bool drawing_shows(Desk& screen, bool shown) {
  for (const int stroke : {4'000, 9'999}) {
    const auto [x, y] = point_of(stroke, 20);
    const auto grab = screen.grab(static_cast<int>(x) - 4, static_cast<int>(y) - 4, 9, 9);
    const bool red = grab.near(static_cast<int>(x), static_cast<int>(y), 4,
                               [](scorvel::testing::x11::Rgb c) { return c.near({255, 0, 0}, 60); });
    if (red != shown) return false;
  }
  return true;
}

// The snapshots in the folder, newest id last.
std::vector<fs::path> kept(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("snap-") && name.ends_with(".json")) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

int main() {
  // A window of the program that goes as it quits must not end the benchmark.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Desk screen;
  if (!screen.display()) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  const std::string data = drawing();
  std::map<std::string, std::vector<double>> holds;
  std::map<std::string, std::vector<double>> desk_floor;
  for (int run = 0; run < kRuns; ++run) {
    ProgramHome home;
    const auto channel = home.home() / "channel";
    fs::create_directories(channel);
    Program program = home.start(SCORVEL_TEST_PROGRAM, "hold",
                                 {"SCORVEL_TEST_CHANNEL=" + channel.string(), "SCORVEL_TEST_QUIT_LIMIT_MS=60000"});
    const fs::path snapshots = home.config_dir() / "snapshots";
    const auto fail = [&](const char* what) {
      std::fprintf(stderr, "run %d: %s\n%s", run + 1, what, program.err().c_str());
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(snapshots, ec))
        std::fprintf(stderr, "  %s\n", entry.path().filename().c_str());
      for (const std::string& text : {read_file(home.log_dir() / "diagnostics.jsonl"), home.day_log()})
        std::fprintf(stderr, "%zu bytes:\n%s\n", text.size(), text.substr(text.size() > 3000 ? text.size() - 3000 : 0).c_str());
      return 1;
    };
    if (!eventually([&] { return home.day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
      return fail("the program did not register its shortcuts");
    const Window window = scorvel::bench::pingable_window_of(screen.display(), program.pid());
    if (!window) return fail("no window of the program answers pings");
    auto journal_count = [&](const std::string& part) {
      return scorvel::bench::count_of(read_file(home.log_dir() / "diagnostics.jsonl"), part);
    };
    auto enter_drawing = [&] {
      const std::size_t before = journal_count(R"("to":"drawing")");
      screen.keys({XK_Control_L, XK_Shift_L, XK_a});
      return eventually([&] { return journal_count(R"("to":"drawing")") > before; }, 30s);
    };
    int calls = 0;
    auto send = [&](const nlohmann::json& call) {
      const auto file = channel / (std::to_string(++calls) + ".call");
      std::ofstream(fs::path(file).concat(".part")) << call.dump();
      fs::rename(fs::path(file).concat(".part"), file);
      const auto reply = channel / (std::to_string(calls) + ".reply");
      if (!eventually([&] { return fs::exists(reply); }, 60s)) return nlohmann::json();
      return nlohmann::json::parse(read_file(reply), nullptr, false);
    };
    // A drawing brought back unchanged is already kept; the user adds a stroke, as the one
    // drawing of 10,001 strokes did, so that a clear, a leave and a quit keep it again.
    auto restore = [&](const std::string& records) {
      const std::size_t before = journal_count("snapshot restored");
      send({{"emit", "scorvel:restore-snapshot"}, {"payload", {{"data", records}}}});
      if (!eventually([&] { return journal_count("snapshot restored") > before; }, 60s) ||
          !eventually([&] { return drawing_shows(screen, true); }, 60s))
        return false;
      const std::size_t strokes = journal_count(R"("stroke end")");
      screen.move_to(1300, 900);
      screen.button(1, true);
      for (int x = 1300; x <= 1500; x += 10) {
        screen.move_to(x, 900);
        std::this_thread::sleep_for(8ms);
      }
      screen.button(1, false);
      return eventually([&] { return journal_count(R"("stroke end")") > strokes; }, 60s);
    };
    screen.move_to(1500, 900);
    if (!eventually([&] { return screen.input_focus() != None; }, 20s) || !enter_drawing())
      return fail("the overlay page never entered drawing mode");

    UiPinger pinger(window);
    // The desktop's own floor over the same stretches: a bare answerer pinged the same way.
    scorvel::bench::PingAnswerer answerer;
    UiPinger desk_pinger(answerer.window());
    std::this_thread::sleep_for(3s);
    // The program's longest answer over the step; the bare answerer's goes to the step's floor.
    auto diag = [&](const char* step) {
      const bool trace = std::getenv("SCORVEL_BENCH_TRACE") != nullptr;
      std::vector<double> answers;
      for (const auto& ping : pinger.take_timed()) {
        answers.push_back(ping.ms);
        if (trace && ping.ms > 20)
          std::printf("  %s: at %.3f s held %.1f ms\n", step,
                      std::chrono::duration<double>(ping.sent.time_since_epoch()).count(), ping.ms);
      }
      desk_floor[step].push_back(scorvel::bench::longest(desk_pinger.take()));
      std::fflush(stdout);
      return scorvel::bench::longest(answers);
    };
    holds["idle (floor)"].push_back(diag("idle (floor)"));

    if (!restore(data)) return fail("the drawing was not restored");
    holds["restore"].push_back(diag("restore"));

    // Clear: the page keeps the drawing as a snapshot, written once the page has sent it.
    std::size_t count = kept(snapshots).size();
    screen.keys({XK_Control_L, XK_Shift_L, XK_c});
    if (!eventually([&] { return kept(snapshots).size() > count && drawing_shows(screen, false); }, 60s))
      return fail("the clear kept no snapshot");
    std::this_thread::sleep_for(500ms);
    holds["clear"].push_back(diag("clear"));

    // As the Snapshots tab restores: the snapshot read back, its drawing sent to the pages.
    const auto id = std::stoll(kept(snapshots).back().filename().string().substr(5));
    const auto record = send({{"command", "read_snapshot"}, {"args", {{"id", id}}}, {"window", "overlay"}});
    if (!record.is_object() || !record.value("ok", false)) return fail("the snapshot could not be read");
    if (!restore(record["value"]["data"].get<std::string>())) return fail("the snapshot was not restored");
    holds["restore from a snapshot"].push_back(diag("restore from a snapshot"));

    // Leaving drawing (keep drawings off) keeps the drawing as a snapshot.
    count = kept(snapshots).size();
    screen.keys({XK_Control_L, XK_Shift_L, XK_a});
    if (!eventually([&] { return kept(snapshots).size() > count; }, 60s)) return fail("leaving kept no snapshot");
    std::this_thread::sleep_for(500ms);
    holds["leave"].push_back(diag("leave"));

    // The quit keeps the drawing on the screen as a snapshot before the program ends.
    if (!enter_drawing() || !restore(data)) return fail("the drawing was not restored before the quit");
    pinger.take();
    desk_pinger.take();
    count = kept(snapshots).size();
    program.signal(SIGINT);
    if (!eventually([&] { return kept(snapshots).size() > count; }, 60s)) return fail("the quit kept no snapshot");
    holds["quit"].push_back(diag("quit"));
    if (!program.wait(60s)) return fail("the program did not end");
    std::printf("large_drawing_hold: run %d:", run + 1);
    for (const char* step : kSteps) std::printf(" %s %.1f ms (desk %.1f);", step, holds[step].back(), desk_floor[step].back());
    std::printf("\n");
  }
  std::printf("large_drawing_hold: longest UI-thread hold per step over %d runs of a %d-stroke drawing "
              "(median, p90; goal <= 50 ms), load %s\n",
              kRuns, kStrokes + 1, scorvel::bench::load_average().c_str());
  for (const char* step : kSteps)
    std::printf("  %-24s %7.1f ms  p90 %7.1f ms   a bare answerer over the same time %7.1f ms  p90 %7.1f ms\n", step,
                scorvel::bench::median(holds[step]), scorvel::bench::p90(holds[step]),
                scorvel::bench::median(desk_floor[step]), scorvel::bench::p90(desk_floor[step]));
  return 0;
}
