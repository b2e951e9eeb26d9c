// What the program weighs with the overlay and three pins open: build/scorvel started in a home of
// its own, drawing mode on (Ctrl+Shift+A), then the clipboard's image (a 640 × 360 PNG served by
// xclip) pinned three times with Alt+D at three pointer positions. Once four windows are mapped
// and their pages have settled, the PSS of the program and every process under it (the shared
// web process, the network process) is summed. Prints the median of five starts against the
// 220 MiB target. Needs the private desktop:
//
//   source scripts/lib/desktop.sh; start_private_desktop
//   build/bench/bench_pin_footprint; stop_private_desktop

#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>

#include "program_harness.h"
#include "util/png.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace scorvel::testing::program;
using scorvel::testing::read_file;

constexpr int kRuns = 5;
constexpr double kTargetMiB = 220;

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

void keys(Display* display, std::initializer_list<KeySym> chord) {
  for (KeySym sym : chord) XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
  for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
  XSync(display, False);
}

std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

int mapped_windows_of(Display* display, pid_t pid) {
  int n = 0;
  for (Window window : property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
    auto owner = property(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (owner.size() != 1 || owner[0] != static_cast<unsigned long>(pid)) continue;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) ++n;
  }
  return n;
}

std::set<int> process_tree(int root) {
  std::set<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (tree.contains(pid)) continue;
      std::string stat = read_file(entry.path() / "stat");
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state;
      int ppid = 0;
      rest >> state >> ppid;
      if (tree.contains(ppid)) {
        tree.insert(pid);
        grew = true;
      }
    }
  }
  return tree;
}

long long pss_kib(int pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string key;
  while (in >> key) {
    long long value = 0;
    if (key == "Pss:" && in >> value) return value;
    std::string rest;
    std::getline(in, rest);
  }
  return 0;
}

// One start: the summed PSS in KiB, or none when the windows did not appear.
std::optional<long long> measure(Display* display, const fs::path& png) {
  ProgramHome home;
  pid_t xclip = -1;
  {
    std::vector<std::string> args = {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i",
                                     png.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&xclip, argv[0], &actions, nullptr, argv.data(), environ) != 0) xclip = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Program program = home.start(SCORVEL_PROGRAM, "bench");
  std::optional<long long> total;
  if (eventually([&] {
        return home.day_log().find("Registered pin_from_clipboard shortcut") != std::string::npos;
      })) {
    XTestFakeMotionEvent(display, -1, 960, 540, CurrentTime);
    keys(display, {XK_Control_L, XK_Shift_L, XK_a});
    const int points[3][2] = {{400, 300}, {1000, 500}, {1500, 800}};
    for (int i = 0; i < 3; ++i) {
      XTestFakeMotionEvent(display, -1, points[i][0], points[i][1], CurrentTime);
      keys(display, {XK_Alt_L, XK_d});
      if (!eventually([&] { return mapped_windows_of(display, program.pid()) >= 2 + i; }, 30s)) break;
    }
    if (mapped_windows_of(display, program.pid()) == 4) {
      std::this_thread::sleep_for(2s);  // pages settle
      long long sum = 0;
      for (int pid : process_tree(program.pid())) sum += pss_kib(pid);
      total = sum;
    } else {
      std::fprintf(stderr, "only %d windows mapped\n%s\n", mapped_windows_of(display, program.pid()),
                   home.day_log().c_str());
    }
  }
  program.signal(SIGINT);
  program.wait(10s);
  if (xclip > 0) {
    kill(xclip, SIGTERM);
    waitpid(xclip, nullptr, 0);
  }
  return total;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display: start the private desktop first\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 640 * 360; ++i) rgba.insert(rgba.end(), {std::uint8_t(i % 251), 90, 160, 255});
  auto png = scorvel::png::encode_png(640, 360, rgba);
  const fs::path file = fs::temp_directory_path() / ("scorvel-pin-bench-" + std::to_string(getpid()) + ".png");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());

  std::vector<double> mib;
  for (int run = 0; run < kRuns; ++run) {
    if (auto kib = measure(display, file)) {
      mib.push_back(*kib / 1024.0);
      std::printf("run %d: %.1f MiB\n", run + 1, mib.back());
    }
  }
  fs::remove(file);
  XCloseDisplay(display);
  if (mib.empty()) return 1;
  std::sort(mib.begin(), mib.end());
  const double median = mib[mib.size() / 2];
  std::printf("overlay + 3 pins, summed PSS: median %.1f MiB of %zu runs (target <= %.0f MiB): %s\n", median,
              mib.size(), kTargetMiB, median <= kTargetMiB ? "met" : "missed");
  return 0;
}
