// What the program weighs with the overlay and three pins open: build/scorvel started in a home of
// its own, drawing mode on (Ctrl+Shift+A), then the clipboard's image (a 640 × 360 PNG served by
// xclip) pinned three times with Alt+D at three pointer positions. Once four windows are mapped
// and their pages have settled, the PSS of the program and every process under it (the shared
// web process, the network process) is summed. Prints the median of five starts against the
// 250 MiB target, and beside it the anonymous and shared-memory part alone. The web views'
// rendering knobs set for the benchmark (SCORVEL_WEBVIEW_*, WEBKIT_*, Mesa's LP_*, GALLIUM_*,
// MESA_*, LIBGL_*, glibc's MALLOC_* and JavaScriptCore's JSC_*) reach the program.
// SCORVEL_BENCH_SMAPS_DIR names a folder that receives each process's smaps and thread names of
// the last start, to see what holds the memory. Needs the private desktop:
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
using scorvel::bench::rollup_kib;
using scorvel::testing::x11::ClipboardOwner;
using scorvel::testing::x11::XTestClient;

constexpr int kRuns = 5;
constexpr double kTargetMiB = 250;

// The rendering knobs of this environment, to compare their footprints.
std::vector<std::string> rendering_env() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    for (std::string_view prefix : {"SCORVEL_WEBVIEW_", "WEBKIT_", "LP_", "GALLIUM_", "MESA_", "LIBGL_", "MALLOC_", "JSC_"})
      if (entry.starts_with(prefix)) env.emplace_back(entry);
  }
  return env;
}

struct Footprint {
  long long pss_kib = 0;
  // Anonymous and shared-memory PSS only: the file-backed part (the WebKit, JavaScriptCore and
  // Mesa libraries) is divided among every process on the machine that maps the same files, so
  // it shrinks and grows with whatever else runs; this part does not.
  long long own_kib = 0;
};

// One start: the summed footprint, or none when the windows did not appear.
std::optional<Footprint> measure(XTestClient& x, const fs::path& png) {
  ProgramHome home;
  ClipboardOwner owner(png);
  Program program = home.start(SCORVEL_PROGRAM, "bench", rendering_env());
  const auto mapped = [&] { return x.mapped_windows_of(program.pid()).size(); };
  std::optional<Footprint> total;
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
      Footprint sum;
      std::string parts;
      for (int pid : process_tree(program.pid())) {
        sum.pss_kib += pss_kib(pid);
        sum.own_kib += rollup_kib(pid, "Pss_Anon:") + rollup_kib(pid, "Pss_Shmem:");
        parts += "\n    " + scorvel::bench::process_name(pid) + " " + scorvel::bench::pss_split(pid);
        if (const char* keep = std::getenv("SCORVEL_BENCH_SMAPS_DIR"))
          std::ofstream(fs::path(keep) / (scorvel::bench::process_name(pid) + ".smaps"))
              << std::ifstream("/proc/" + std::to_string(pid) + "/smaps").rdbuf();
        if (const char* keep = std::getenv("SCORVEL_BENCH_SMAPS_DIR")) {
          std::ofstream threads(fs::path(keep) / (scorvel::bench::process_name(pid) + ".threads"));
          for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
            threads << std::ifstream(task.path() / "comm").rdbuf();
        }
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

  std::vector<double> mib, own_mib;
  for (int run = 0; run < kRuns; ++run) {
    if (auto footprint = measure(x, file)) {
      mib.push_back(footprint->pss_kib / 1024.0);
      own_mib.push_back(footprint->own_kib / 1024.0);
      std::printf("run %d: %.1f MiB (anonymous and shared memory %.1f MiB)\n", run + 1, mib.back(), own_mib.back());
    }
  }
  fs::remove(file);
  if (mib.empty()) return 1;
  const auto median_of = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double median = median_of(mib);
  std::printf("overlay + 3 pins, summed PSS: median %.1f MiB of %zu runs (target <= %.0f MiB): %s; "
              "anonymous and shared memory alone: median %.1f MiB\n",
              median, mib.size(), kTargetMiB, median <= kTargetMiB ? "met" : "missed",
              median_of(own_mib));
  return 0;
}
