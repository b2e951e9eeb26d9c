// What the program weighs with the overlay and three pins open: build/scorvel started in a home of
// its own, drawing mode on (Ctrl+Shift+A), then the clipboard's image (a 640 × 360 PNG served by
// xclip) pinned three times with Alt+D at three pointer positions. Once four windows are mapped
// and their pages have settled, the PSS of the program and every process under it (the shared
// web process, the network process) is summed. Prints the median of five starts against the
// 220 MiB target. The web views' rendering knobs set for the benchmark (SCORVEL_WEBVIEW_*, WEBKIT_*,
// and Mesa's LP_*, GALLIUM_*, MESA_*, LIBGL_*) reach the program. Needs the private desktop:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_pin_footprint; stop_private_desktop

#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>
#include <unistd.h>

#include "process_memory.h"
#include "program_harness.h"
#include "util/png_codec.h"
#include "x_test_client.h"

#include <X11/keysym.h>

namespace {

using namespace scorvel::testing::program;
using scorvel::bench::process_tree;
using scorvel::bench::pss_kib;
using scorvel::testing::x11::ClipboardOwner;
using scorvel::testing::x11::XTestClient;

constexpr int kRuns = 5;
constexpr double kTargetMiB = 220;

// The rendering knobs of this environment, to compare their footprints.
std::vector<std::string> rendering_env() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    for (std::string_view prefix : {"SCORVEL_WEBVIEW_", "WEBKIT_", "LP_", "GALLIUM_", "MESA_", "LIBGL_"})
      if (entry.starts_with(prefix)) env.emplace_back(entry);
  }
  return env;
}

// One start: the summed PSS in KiB, or none when the windows did not appear.
std::optional<long long> measure(XTestClient& x, const fs::path& png) {
  ProgramHome home;
  ClipboardOwner owner(png);
  Program program = home.start(SCORVEL_PROGRAM, "bench", rendering_env());
  const auto mapped = [&] { return x.mapped_windows_of(program.pid()).size(); };
  std::optional<long long> total;
  if (eventually([&] {
        return home.day_log().find("Registered pin_from_clipboard shortcut") != std::string::npos;
      })) {
    x.move_to(960, 540);
    x.keys({XK_Control_L, XK_Shift_L, XK_a});
    const int points[3][2] = {{400, 300}, {1000, 500}, {1500, 800}};
    for (std::size_t i = 0; i < 3; ++i) {
      x.move_to(points[i][0], points[i][1]);
      x.keys({XK_Alt_L, XK_d});
      if (!eventually([&] { return mapped() >= 2 + i; }, 30s)) break;
    }
    if (mapped() == 4) {
      std::this_thread::sleep_for(2s);  // pages settle
      long long sum = 0;
      std::string parts;
      for (int pid : process_tree(program.pid())) {
        const long long kib = pss_kib(pid);
        sum += kib;
        parts += " " + scorvel::bench::process_name(pid) + " " + std::to_string(kib / 1024) + " MiB;";
      }
      std::printf("  by process:%s\n", parts.c_str());
      total = sum;
    } else {
      std::fprintf(stderr, "only %zu windows mapped\n%s\n", mapped(), home.day_log().c_str());
    }
  }
  program.signal(SIGINT);
  program.wait(10s);
  return total;
}

}  // namespace

int main() {
  XTestClient x;
  if (!x.display()) {
    std::fprintf(stderr, "no X display: start the private desktop first\n");
    return 1;
  }
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 640 * 360; ++i) rgba.insert(rgba.end(), {std::uint8_t(i % 251), 90, 160, 255});
  auto png = scorvel::png::encode_rgba(rgba, 640, 360);
  const fs::path file = fs::temp_directory_path() / ("scorvel-pin-bench-" + std::to_string(getpid()) + ".png");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());

  std::vector<double> mib;
  for (int run = 0; run < kRuns; ++run) {
    if (auto kib = measure(x, file)) {
      mib.push_back(*kib / 1024.0);
      std::printf("run %d: %.1f MiB\n", run + 1, mib.back());
    }
  }
  fs::remove(file);
  if (mib.empty()) return 1;
  std::sort(mib.begin(), mib.end());
  const double median = mib[mib.size() / 2];
  std::printf("overlay + 3 pins, summed PSS: median %.1f MiB of %zu runs (target <= %.0f MiB): %s\n", median,
              mib.size(), kTargetMiB, median <= kTargetMiB ? "met" : "missed");
  return 0;
}
