// What a large clipboard pin leaves behind: build/scorvel in a home of its own, the clipboard's
// image (a SIDE x SIDE PNG served by xclip, default the largest side a pin may have: 16384)
// pinned with Alt+D and closed again. Prints the PSS of the program and of each process under it
// (the shared web process holds the page's copy of the image) before the pin, with it shown, and
// 3 s and 20 s after it closed, and how long the pin took to show after the shortcut. Meanwhile
// the program's UI thread is pinged (_NET_WM_PING) from the shortcut until 3 s after the pin
// showed: the longest answer is the longest the UI thread was held (target: one frame). Usage:
// bench_clipboard_pin_memory [SIDE]. Needs the private desktop:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_clipboard_pin_memory 16384; stop_private_desktop

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "process_memory.h"
#include "ui_pinger.h"
#include "gradient_png.h"
#include "program_run.h"
#include "x_test_client.h"

#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using scorvel::bench::ProgramRun;
using scorvel::bench::wait_for;
namespace fs = std::filesystem;
using scorvel::testing::x11::ClipboardOwner;
using scorvel::testing::x11::XTestClient;

void report(const char* when, ProgramRun& program) {
  long long sum = 0;
  std::printf("%s:\n", when);
  for (int pid : scorvel::bench::process_tree(program.pid())) {
    sum += scorvel::bench::pss_kib(pid);
    std::printf("  %-16s %s\n", scorvel::bench::process_name(pid).c_str(), scorvel::bench::pss_split(pid).c_str());
  }
  std::printf("  summed PSS %.1f MiB\n", sum / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  XTestClient x;
  if (!x.display()) {
    std::fprintf(stderr, "no X display: start the private desktop first\n");
    return 1;
  }
  const int side = argc > 1 ? std::atoi(argv[1]) : 16384;
  if (side <= 0 || side > 16384) {
    std::fprintf(stderr, "usage: bench_clipboard_pin_memory [SIDE, 1 to 16384]\n");
    return 2;
  }
  const auto gradient = scorvel::bench::write_gradient_png(side, "pin-memory");
  const fs::path& file = gradient.file;
  std::printf("%dx%d image: %.1f MiB decoded, %.1f MiB as PNG\n", side, side,
              static_cast<double>(side) * side * 4 / (1 << 20), gradient.bytes / double(1 << 20));

  int status = 1;
  {
    ClipboardOwner clipboard(file);
    ProgramRun program("pin-memory", "info");
    const auto windows = [&] { return x.mapped_windows_of(program.pid()).size(); };
    if (!program.started() || !wait_for([&] {
          return program.day_log().find("Registered pin_from_clipboard shortcut") != std::string::npos;
        }, 90s, 50ms)) {
      std::fprintf(stderr, "the program did not come up\n%s\n", program.day_log().c_str());
    } else {
      std::this_thread::sleep_for(3s);
      report("before the pin", program);
      std::set<Window> before;
      for (const auto& placed : x.mapped_windows_of(program.pid())) before.insert(placed.window);
      const std::size_t count = windows();
      x.move_to(200, 200);
      std::optional<scorvel::bench::UiPinger> pinger;
      if (Window pinged = scorvel::bench::pingable_window_of(x.display(), program.pid())) pinger.emplace(pinged);
      x.keys({XK_Alt_L, XK_d});
      const auto pressed = std::chrono::steady_clock::now();
      std::fprintf(stderr, "shortcut at %.3f s on the monotonic clock\n", std::chrono::duration<double>(pressed.time_since_epoch()).count());
      if (!wait_for([&] { return windows() > count; }, 120s, 50ms)) {
        std::fprintf(stderr, "no pin appeared\n%s\n", program.day_log().c_str());
      } else {
        std::printf("pin mapped %.2f s after the shortcut\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count());
        std::this_thread::sleep_for(3s);
        if (pinger) {
          auto timed = pinger->take_timed();
          pinger.reset();
          std::vector<double> pings;
          for (const auto& ping : timed) pings.push_back(ping.ms);
          std::sort(pings.begin(), pings.end());
          const auto over = std::count_if(pings.begin(), pings.end(), [](double ms) { return ms > 16.7; });
          std::printf("UI thread from the shortcut to 3 s after the pin showed: %zu pings, longest held %.0f ms, %zd over a frame (16.7 ms)\n",
                      pings.size(), pings.empty() ? 0.0 : pings.back(), over);
          // Where the longest holds lie, against the shortcut and the map.
          std::sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
          for (std::size_t i = 0; i < std::min<std::size_t>(3, timed.size()) && timed[i].ms > 16.7; ++i)
            std::printf("  held %.0f ms from %.2f s after the shortcut\n", timed[i].ms,
                        std::chrono::duration<double>(timed[i].sent - pressed).count());
        } else {
          std::printf("UI thread: no window of the program answers pings\n");
        }
        report("with the pin shown", program);
        for (const auto& placed : x.mapped_windows_of(program.pid()))
          if (!before.contains(placed.window)) scorvel::bench::close_window(x.display(), placed.window);
        wait_for([&] { return windows() <= count; }, 30s, 50ms);
        std::this_thread::sleep_for(3s);
        report("3 s after it closed", program);
        std::this_thread::sleep_for(17s);
        report("20 s after it closed", program);
        status = 0;
      }
    }
  }
  fs::remove(file);
  return status;
}
