// From Ctrl+Z to the undone stroke leaving the screen, with a nearly empty drawing and with 5,000
// strokes, side by side in one run. The program (its test variant, whose channel sends the page
// the settings window's "restore snapshot" event) gets a drawing of 1 or 5,000 blue strokes over
// the whole screen, then a red stroke drawn with the mouse; each sample redoes the red stroke,
// waits until it shows, presses Ctrl+Z and reads the root window's picture until no red is left
// at its spots. The conditions take turns round by round. Prints the medians per round, the
// median of the rounds, p90 over all samples and the ratio (target: at most 1.5), with the load.
// Run it inside a private desktop (openbox and picom, 1920x1080):
//   source scripts/lib/desktop.sh; start_private_desktop
//   GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 dbus-run-session -- build/bench/bench_inking_undo
//   stop_private_desktop

#include <algorithm>
#include <cstdio>
#include <fstream>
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

constexpr int kRounds = 3;
constexpr int kSamples = 10;  // per condition and round
constexpr int kStrokeY = 540;
constexpr int kStrokeX1 = 860, kStrokeX2 = 1060;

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
    double px = count == 1 ? 40 : x(rnd), py = count == 1 ? 40 : y(rnd);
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

}  // namespace

int main() {
  Desk screen;
  if (!screen.display()) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  screen.open_window(0, 0, 1920, 1080, 0xf0f0f0);
  ProgramHome home;
  const auto channel = home.home() / "channel";
  std::filesystem::create_directories(channel);
  std::filesystem::create_directories(home.config_dir());
  std::ofstream(home.config_dir() / "config.json") << R"({"general":{"lineWidths":{"stroke":920}}})";
  Program program = home.start(SCORVEL_TEST_PROGRAM, "undo", {"SCORVEL_TEST_CHANNEL=" + channel.string()});
  if (!eventually([&] { return home.day_log().find("Registered toggle_drawing shortcut") != std::string::npos; })) {
    std::fprintf(stderr, "the program did not register its shortcuts\n%s", program.err().c_str());
    return 1;
  }
  auto journal = [&] { return read_file(home.log_dir() / "diagnostics.jsonl"); };
  auto journalled = [&](const std::string& part, const std::function<void()>& act) {
    const std::size_t before = scorvel::bench::count_of(journal(), part);
    act();
    return eventually([&] { return scorvel::bench::count_of(journal(), part) > before; }, 30s);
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

  screen.move_to(200, 200);
  if (!eventually([&] { return screen.input_focus() != None; }, 20s) ||
      !journalled(R"("to":"drawing")", [&] { screen.keys({XK_Control_L, XK_Shift_L, XK_a}); })) {
    std::fprintf(stderr, "the overlay page never entered drawing mode\n");
    return 1;
  }
  const std::string drawings[] = {blue_strokes(1), blue_strokes(5000)};
  const int sizes[] = {1, 5000};
  std::vector<double> medians[2], all[2];
  for (int round = 0; round < kRounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const int c = (round + turn) % 2;
      if (!journalled("snapshot restored", [&] { emit("scorvel:restore-snapshot", {{"data", drawings[c]}}); })) {
        std::fprintf(stderr, "the drawing of %d strokes was not restored\n", sizes[c]);
        return 1;
      }
      // The red stroke, drawn with the mouse: the one each Ctrl+Z takes away.
      if (!journalled("stroke end", [&] {
            screen.move_to(kStrokeX1, kStrokeY);
            screen.button(1, true);
            for (int x = kStrokeX1; x <= kStrokeX2; x += 8) {
              screen.move_to(x, kStrokeY);
              std::this_thread::sleep_for(8ms);
            }
            screen.button(1, false);
          }) ||
          !eventually([&] { return red_shows(screen); }, 30s)) {
        std::fprintf(stderr, "the red stroke never showed over %d strokes\n", sizes[c]);
        return 1;
      }
      screen.move_to(200, 200);
      std::vector<double> samples;
      for (int i = 0; i < kSamples; ++i) {
        if (i > 0 && (!journalled(R"("redo")", [&] { screen.keys({XK_Control_L, XK_y}); }) ||
                      !eventually([&] { return red_shows(screen); }, 30s))) {
          std::fprintf(stderr, "the redone stroke never showed over %d strokes\n", sizes[c]);
          return 1;
        }
        std::this_thread::sleep_for(150ms);
        const auto start = Clock::now();
        screen.keys({XK_Control_L, XK_z});
        bool gone = false;
        while (!(gone = !red_shows(screen)) && Clock::now() - start < 10s) std::this_thread::sleep_for(500us);
        if (!gone) {
          std::fprintf(stderr, "the undone stroke stayed on the screen over %d strokes\n", sizes[c]);
          return 1;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      medians[c].push_back(scorvel::bench::median(samples));
      all[c].insert(all[c].end(), samples.begin(), samples.end());
    }
  }
  program.signal(SIGINT);
  program.wait(20s);
  for (int c = 0; c < 2; ++c) {
    std::printf("inking_undo: %d strokes, medians per round of %d undos (ms):", sizes[c], kSamples);
    for (double m : medians[c]) std::printf(" %.1f", m);
    std::printf("\n");
  }
  const double empty = scorvel::bench::median(medians[0]), full = scorvel::bench::median(medians[1]);
  std::printf("inking_undo: Ctrl+Z to the stroke gone from the screen, median of %d rounds: empty canvas %.1f ms "
              "(p90 %.1f), 5,000 strokes %.1f ms (p90 %.1f), ratio %.2f (target <= 1.5), load %s\n",
              kRounds, empty, scorvel::bench::p90(all[0]), full, scorvel::bench::p90(all[1]), empty > 0 ? full / empty : 0.0,
              scorvel::bench::load_average().c_str());
  return 0;
}
