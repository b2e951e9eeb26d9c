// Key -> capture layer on the screen, over a busy screen, beside its floor in the same run, and
// beside flameshot where it is installed. The screen is filled with windows of noise (a bare
// desktop makes every frame cheap); the pointer rests on one of them. Scorvel: Alt+S through
// XTest, until a probe point on another window turns dim (the capture page's shade over the frozen
// frame, drawn with the selection and its bar); Esc, and the probe back. The floor
// (bench_capture_floor): a bare web view window built the program's way, created hidden with its
// page loaded, that on Alt+W grabs the screen with shared memory, paints it natively beneath its
// transparent page (which paints the dim) and maps; Alt+W again hides it. Scorvel and the floor
// alternate, SCORVEL_BENCH_SAMPLES rounds (20), each going first every other round; the runs,
// medians, 90th percentiles, their ratio and the load are printed. Goal: Scorvel <= 1.2 x the floor.
//
// The first capture after the start has a row of its own: a fresh program for each sample, up
// and then left idle for SCORVEL_BENCH_FIRST_REST ms (2000), its first Alt+S timed as above, beside
// a fresh floor's first map after the same rest; SCORVEL_BENCH_FIRST_SAMPLES pairs (7), alternating
// which goes first. SCORVEL_BENCH_FIRST_ONLY=1 measures only this row. Goal: <= 1.2 x the floor.
//
// flameshot is measured both ways a user meets it: started cold for each capture (`flameshot
// gui`, its own process start included), and with its daemon running (`flameshot` started once,
// as a tray user has it), until the same probe turns dim; Esc. Scorvel alternates with each.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "program_run.h"
#include "x_test_client.h"

namespace {

using namespace std::chrono_literals;
using namespace scorvel::bench;
namespace fs = std::filesystem;

void press(Display* display, std::initializer_list<KeySym> chord) {
  for (KeySym sym : chord) XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
  for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
  XSync(display, False);
}

int brightness(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return int(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff));
}

// A window of coloured noise at `x, y`, its background a pixmap (the server paints it itself).
Window noise_window(Display* display, int x, int y, int w, int h, unsigned seed) {
  const int screen = DefaultScreen(display);
  std::mt19937 random(seed);
  Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), w, h, DefaultDepth(display, screen));
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                               static_cast<char*>(std::malloc(std::size_t(w) * h * 4)), w, h, 32, 0);
  // Light noise: the shade of a capture over it is plain to see.
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) XPutPixel(image, i, j, 0x808080 | (random() & 0x7f7f7f));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, w, h);
  XFreeGC(display, gc);
  XDestroyImage(image);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = pixmap;
  Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixmap, &attributes);
  XMapWindow(display, window);
  XFreePixmap(display, pixmap);
  return window;
}

bool installed(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  int samples = 20;
  if (const char* n = std::getenv("SCORVEL_BENCH_SAMPLES"); n && std::atoi(n) > 0) samples = std::atoi(n);
  const int width = DisplayWidth(display, DefaultScreen(display)), height = DisplayHeight(display, DefaultScreen(display));

  // The busy screen: a grid of noise windows over the whole monitor.
  std::vector<Window> windows;
  const int cols = 4, rows = 3;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      windows.push_back(noise_window(display, c * width / cols, r * height / rows, width / cols - 8, height / rows - 8,
                                     unsigned(r * cols + c + 1)));
  XSync(display, False);
  std::this_thread::sleep_for(1s);
  // The pointer rests on one window; the probe lies on another, shaded by both programs.
  const int rest_x = width / cols / 2, rest_y = height / rows / 2;
  const int probe_x = width * 5 / 8 + 17, probe_y = height / 2 + 11;
  XTestFakeMotionEvent(display, -1, rest_x, rest_y, CurrentTime);
  XSync(display, False);

  const auto env_int = [](const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
  };
  const bool first_only = std::getenv("SCORVEL_BENCH_FIRST_ONLY") && std::string(std::getenv("SCORVEL_BENCH_FIRST_ONLY")) == "1";
  const int first_samples = env_int("SCORVEL_BENCH_FIRST_SAMPLES", 7);
  const auto first_rest = std::chrono::milliseconds(env_int("SCORVEL_BENCH_FIRST_REST", 2000));
  const int first_clear = brightness(display, probe_x, probe_y);
  const auto first_dim = [&](Clock::time_point from) -> double {
    for (const auto deadline = from + 10s; Clock::now() < deadline;) {
      const int b = brightness(display, probe_x, probe_y);
      if (b >= 0 && b < first_clear * 8 / 10) return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    }
    return -1;
  };
  const auto first_cleared = [&] {
    return wait_for([&] { return brightness(display, probe_x, probe_y) >= first_clear * 95 / 100; }, 10s, 5ms);
  };
  // One key, once, on a process started for it and left idle: the ms until the probe dims.
  const auto first_press = [&](KeySym key) {
    XTestFakeMotionEvent(display, -1, rest_x, rest_y, CurrentTime);
    XSync(display, False);
    const auto pressed = Clock::now();
    press(display, {XK_Alt_L, key});
    return first_dim(pressed);
  };
  std::vector<double> first_scorvel, first_floor;
  const std::string load_first_before = load_average();
  const auto first_scorvel_sample = [&](int i) {
    ProgramRun fresh("capture-first-" + std::to_string(i), "scorvel_lib=info,scorvel_shell=debug");
    if (!fresh.started() || !wait_for([&] {
          const std::string log = fresh.day_log();
          return log.find("Registered screenshot shortcut") != std::string::npos &&
                 log.find("First call from the page of window overlay") != std::string::npos;
        }, 120s, 20ms)) {
      std::fprintf(stderr, "first capture %d: the program did not get ready\n", i);
      return;
    }
    std::this_thread::sleep_for(first_rest);
    const double ms = first_press(XK_s);
    if (ms >= 0) first_scorvel.push_back(ms);
    else std::fprintf(stderr, "first capture %d: the capture UI never showed\n", i);
    std::this_thread::sleep_for(300ms);
    press(display, {XK_Escape});
    if (!first_cleared()) std::fprintf(stderr, "first capture %d: the capture did not end\n", i);
  };
  const auto first_floor_sample = [&](int i) {
    const fs::path ready = fs::temp_directory_path() / ("scorvel-capture-floor-first-" + std::to_string(getpid()));
    fs::remove(ready);
    scorvel::testing::x11::BackgroundProgram fresh({CAPTURE_FLOOR, ready.string()});
    if (fresh.pid() <= 0 || !wait_for([&] { return fs::exists(ready); }, 60s, 20ms)) {
      std::fprintf(stderr, "first map %d: the floor's page never loaded\n", i);
      return;
    }
    std::this_thread::sleep_for(first_rest);
    const double ms = first_press(XK_w);
    if (ms >= 0) first_floor.push_back(ms);
    else std::fprintf(stderr, "first map %d: the floor never showed\n", i);
    std::this_thread::sleep_for(300ms);
    press(display, {XK_Alt_L, XK_w});
    if (!first_cleared()) std::fprintf(stderr, "first map %d: the floor did not hide\n", i);
    fs::remove(ready);
  };
  for (int i = 0; i < first_samples; ++i) {
    if (i % 2 == 0) first_scorvel_sample(i), first_floor_sample(i);
    else first_floor_sample(i), first_scorvel_sample(i);
    std::this_thread::sleep_for(300ms);
  }
  const std::string load_first_after = load_average();
  const auto first_line = [](const char* what, const std::vector<double>& v) {
    std::printf("  %-52s runs %2zu  median %7.1f ms  p90 %7.1f ms\n", what, v.size(), median(v), p90(v));
  };
  std::printf("capture_ui at %dx%d, the first capture after the start (a fresh process each, idle %lld ms)\n",
              width, height, static_cast<long long>(first_rest.count()));
  std::printf(" beside the floor's first map, alternating, load %s -> %s\n", load_first_before.c_str(),
              load_first_after.c_str());
  first_line("Scorvel   first Alt+S -> capture layer on the screen", first_scorvel);
  first_line("floor     first Alt+W -> bare web view layer on the screen", first_floor);
  std::printf("  ratio Scorvel / floor: median %.2f, p90 %.2f (goal <= 1.2)\n", median(first_scorvel) / median(first_floor),
              p90(first_scorvel) / p90(first_floor));
  std::fflush(stdout);
  if (first_only) {
    for (Window w : windows) XDestroyWindow(display, w);
    XCloseDisplay(display);
    return first_scorvel.empty() || first_floor.empty() ? 1 : 0;
  }

  ProgramRun run("capture-ui", "scorvel_lib=info,scorvel_lib::capture=debug,scorvel_shell=debug");
  if (!run.started() || !wait_for([&] {
        const std::string log = run.day_log();
        return log.find("Registered screenshot shortcut") != std::string::npos &&
               log.find("First call from the page of window overlay") != std::string::npos;
      }, 120s, 20ms)) {
    std::fprintf(stderr, "the program did not get ready\n%s\n", run.day_log().c_str());
    return 1;
  }
  std::this_thread::sleep_for(1s);
  const bool peer = installed("flameshot");
  const int clear = brightness(display, probe_x, probe_y);

  // Until the probe is at most `share` of its clear brightness: the capture UI is on the screen.
  const auto until_dim = [&](Clock::time_point from) -> double {
    const auto deadline = from + 10s;
    while (Clock::now() < deadline) {
      const int b = brightness(display, probe_x, probe_y);
      if (b >= 0 && b < clear * 8 / 10) return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    }
    return -1;
  };
  const auto until_clear = [&] {
    return wait_for([&] { return brightness(display, probe_x, probe_y) >= clear * 95 / 100; }, 10s, 5ms);
  };

  std::vector<double> scorvel_floor, floor, scorvel_cold, scorvel_daemon, cold, daemon;
  const std::string load_before = load_average();
  const auto scorvel_sample = [&](int i, std::vector<double>& into) {
    XTestFakeMotionEvent(display, -1, rest_x, rest_y, CurrentTime);
    XSync(display, False);
    const auto pressed = Clock::now();
    press(display, {XK_Alt_L, XK_s});
    const double ms = until_dim(pressed);
    if (ms >= 0) into.push_back(ms);
    else std::fprintf(stderr, "sample %d: the capture UI never showed\n", i);
    std::this_thread::sleep_for(300ms);
    press(display, {XK_Escape});
    if (!until_clear()) std::fprintf(stderr, "sample %d: the capture did not end\n", i);
    std::this_thread::sleep_for(300ms);
  };
  // `flameshot gui`: with the daemon running, a client that hands the request over and ends.
  const auto flameshot_sample = [&](int i, std::vector<double>& into, const char* how) {
    const auto started = Clock::now();
    scorvel::testing::x11::BackgroundProgram peer_run({"flameshot", "gui"});
    const double peer_ms = peer_run.pid() > 0 ? until_dim(started) : -1;
    if (peer_ms >= 0) into.push_back(peer_ms);
    else std::fprintf(stderr, "sample %d: flameshot (%s) never dimmed the screen\n", i, how);
    std::this_thread::sleep_for(300ms);
    press(display, {XK_Escape});
    until_clear();
    // The process this bench started ends with its capture (or at once, as a daemon's client);
    // otherwise it is stopped.
    if (!wait_for([&] { return peer_run.ended(); }, 3s, 10ms)) peer_run.stop();
    std::this_thread::sleep_for(300ms);
  };
  // The floor: Alt+W maps it, Alt+W again hides it.
  const auto floor_sample = [&](int i) {
    XTestFakeMotionEvent(display, -1, rest_x, rest_y, CurrentTime);
    XSync(display, False);
    const auto pressed = Clock::now();
    press(display, {XK_Alt_L, XK_w});
    const double ms = until_dim(pressed);
    if (ms >= 0) floor.push_back(ms);
    else std::fprintf(stderr, "sample %d: the floor never showed\n", i);
    std::this_thread::sleep_for(300ms);
    press(display, {XK_Alt_L, XK_w});
    if (!until_clear()) std::fprintf(stderr, "sample %d: the floor did not hide\n", i);
    std::this_thread::sleep_for(300ms);
  };
  {
    const fs::path ready = fs::temp_directory_path() / ("scorvel-capture-floor-" + std::to_string(getpid()));
    fs::remove(ready);
    scorvel::testing::x11::BackgroundProgram floor_run({CAPTURE_FLOOR, ready.string()});
    if (floor_run.pid() <= 0 || !wait_for([&] { return fs::exists(ready); }, 60s, 20ms)) {
      std::fprintf(stderr, "the floor's page never loaded\n");
      return 1;
    }
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < samples; ++i) {
      if (i % 2 == 0) scorvel_sample(i, scorvel_floor), floor_sample(i);
      else floor_sample(i), scorvel_sample(i, scorvel_floor);
    }
    fs::remove(ready);
  }
  const std::string load_floor = load_average();
  if (peer)
    for (int i = 0; i < samples; ++i) {
      scorvel_sample(i, scorvel_cold);
      flameshot_sample(i, cold, "cold");
    }
  const std::string load_middle = load_average();
  if (peer) {
    // The daemon as a tray user has it, started once; its first capture loads what it keeps.
    scorvel::testing::x11::BackgroundProgram flameshot_daemon({"flameshot"});
    std::this_thread::sleep_for(2s);
    std::vector<double> warm_up;
    flameshot_sample(-1, warm_up, "daemon, first");
    for (int i = 0; i < samples; ++i) {
      scorvel_sample(i, scorvel_daemon);
      flameshot_sample(i, daemon, "daemon");
    }
  }

  const auto line = [](const char* what, const std::vector<double>& v) {
    std::printf("  %-52s runs %2zu  median %7.1f ms  p90 %7.1f ms\n", what, v.size(), median(v), p90(v));
  };
  std::printf("capture_ui at %dx%d over %zu noise windows\n", width, height, windows.size());
  std::printf(" beside the floor, alternating, load %s -> %s\n", load_before.c_str(), load_floor.c_str());
  line("Scorvel   Alt+S -> capture layer on the screen", scorvel_floor);
  line("floor     Alt+W -> bare web view layer on the screen", floor);
  std::printf("  ratio Scorvel / floor: median %.2f, p90 %.2f (goal <= 1.2)\n", median(scorvel_floor) / median(floor),
              p90(scorvel_floor) / p90(floor));
  if (!peer) {
    std::printf("  flameshot: not installed, the peer is missing (apt-get install flameshot)\n");
  } else {
    std::printf(" with flameshot cold, load %s -> %s\n", load_floor.c_str(), load_middle.c_str());
    line("Scorvel   Alt+S -> capture UI on the screen", scorvel_cold);
    line("flameshot `flameshot gui`, cold -> dimmed screen", cold);
    std::printf("  ratio Scorvel / flameshot cold %.2f\n", median(scorvel_cold) / median(cold));
    std::printf(" with flameshot's daemon running, load %s -> %s\n", load_middle.c_str(), load_average().c_str());
    line("Scorvel   Alt+S -> capture UI on the screen", scorvel_daemon);
    line("flameshot `flameshot gui` to its daemon -> dimmed screen", daemon);
    std::printf("  ratio Scorvel / flameshot with its daemon %.2f (goal <= 0.75)\n",
                median(scorvel_daemon) / median(daemon));
  }
  // The program's log, with each capture's steps, kept where SCORVEL_BENCH_LOG says, and its
  // journal (the capture page's own steps) beside it, with ".journal" added to the name.
  if (const char* keep = std::getenv("SCORVEL_BENCH_LOG"); keep && *keep) {
    for (const auto& [path, text] : {std::pair{std::string(keep), run.day_log()},
                                     std::pair{std::string(keep) + ".journal", run.journal()}}) {
      if (FILE* out = std::fopen(path.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
      }
    }
  }
  for (Window w : windows) XDestroyWindow(display, w);
  XCloseDisplay(display);
  return scorvel_floor.empty() || floor.empty() ? 1 : 0;
}
