// Key -> capture UI on the screen, over a busy screen, side by side with `flameshot gui` in the
// same run (where flameshot is installed). The screen is filled with windows of noise (a bare
// desktop makes every frame cheap); the pointer rests on one of them. Scorvel: Alt+S through XTest,
// until a probe point on another window turns dim (the capture page's shade over the frozen
// frame); Esc, and the probe back. flameshot: `flameshot gui` started, until the same probe turns
// dim (its own process start included, as a user who binds it to a key meets it); Esc. The two
// alternate, SCORVEL_BENCH_SAMPLES times each (12), and the medians, their ratio and the load
// are printed. Goal: Scorvel <= 0.75 x flameshot.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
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
  int samples = 12;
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

  ProgramRun run("capture-ui", "scorvel_lib=info,scorvel_shell=debug");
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

  std::vector<double> scorvel, flameshot;
  const std::string load_before = load_average();
  for (int i = 0; i < samples; ++i) {
    XTestFakeMotionEvent(display, -1, rest_x, rest_y, CurrentTime);
    XSync(display, False);
    const auto pressed = Clock::now();
    press(display, {XK_Alt_L, XK_s});
    const double ms = until_dim(pressed);
    if (ms >= 0) scorvel.push_back(ms);
    else std::fprintf(stderr, "sample %d: the capture UI never showed\n", i);
    std::this_thread::sleep_for(300ms);
    press(display, {XK_Escape});
    if (!until_clear()) std::fprintf(stderr, "sample %d: the capture did not end\n", i);
    std::this_thread::sleep_for(300ms);

    if (!peer) continue;
    const auto started = Clock::now();
    scorvel::testing::x11::BackgroundProgram peer_run({"flameshot", "gui"});
    const double peer_ms = peer_run.pid() > 0 ? until_dim(started) : -1;
    if (peer_ms >= 0) flameshot.push_back(peer_ms);
    else std::fprintf(stderr, "sample %d: flameshot never dimmed the screen\n", i);
    std::this_thread::sleep_for(300ms);
    press(display, {XK_Escape});
    until_clear();
    // The process this bench started ends with its capture; otherwise it is stopped.
    if (!wait_for([&] { return peer_run.ended(); }, 3s, 10ms)) peer_run.stop();
    std::this_thread::sleep_for(300ms);
  }

  std::printf("capture_ui at %dx%d over %zu noise windows, load %s -> %s\n", width, height, windows.size(),
              load_before.c_str(), load_average().c_str());
  std::printf("  Scorvel   Alt+S -> capture UI on the screen   median %7.1f ms (%zu)\n", median(scorvel), scorvel.size());
  if (!peer) {
    std::printf("  flameshot: not installed, the peer is missing (apt-get install flameshot)\n");
  } else {
    std::printf("  flameshot `flameshot gui` -> dimmed screen     median %7.1f ms (%zu)\n", median(flameshot),
                flameshot.size());
    std::printf("  ratio Scorvel / flameshot %.2f (goal <= 0.75)\n", median(scorvel) / median(flameshot));
  }
  for (Window w : windows) XDestroyWindow(display, w);
  XCloseDisplay(display);
  return scorvel.empty() ? 1 : 0;
}
