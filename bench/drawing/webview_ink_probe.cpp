// The ink latency of a bare web view, without Scorvel: a transparent, undecorated 1920 x 1079
// WebKitGTK view (set up as the overlay's, overlay_view.h) whose page paints a red dot at each press. A second
// thread presses the button through XTest 20 times and reads the root window's picture until the
// red shows, as bench/inking_latency.cpp does against the program. The difference between the two
// is what the program and its page add; this figure is what WebKitGTK and the X server cost alone.
// Build and run inside a private desktop (see bench/inking_latency.cpp):
//   g++ -std=c++2b -O2 bench/drawing/webview_ink_probe.cpp -o /tmp/webview_ink_probe $(pkg-config
//     --cflags --libs webkit2gtk-4.1 gtk+-3.0 x11 xtst)    (on one line)
//   /tmp/webview_ink_probe                      composited, as the overlay's view
//   SCORVEL_WEBVIEW_GPU=0 /tmp/webview_ink_probe  without accelerated compositing
//   add SCORVEL_PROBE_FULL=1 to clear the whole canvas before each dot (a whole-window update)
#include "overlay_view.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPage = R"(<!doctype html><body style="margin:0;overflow:hidden">
<canvas id="c" style="position:fixed;left:0;top:0"></canvas><script>
const c = document.getElementById("c"); c.width = innerWidth; c.height = innerHeight;
const g = c.getContext("2d"), full = location.hash === "#full";
addEventListener("pointerdown", (e) => requestAnimationFrame(() => {
  if (full) g.clearRect(0, 0, c.width, c.height);
  g.fillStyle = "red"; g.beginPath(); g.arc(e.clientX, e.clientY, 6, 0, 7); g.fill();
}));
addEventListener("pointerup", () => requestAnimationFrame(() => g.clearRect(0, 0, c.width, c.height)));
</script>)";

bool red(unsigned long p) { return ((p >> 16) & 0xff) > 190 && ((p >> 8) & 0xff) < 70 && (p & 0xff) < 70; }

void measure() {
  Display* display = XOpenDisplay(nullptr);
  const Window root = DefaultRootWindow(display);
  std::this_thread::sleep_for(3s);  // the page loads
  std::vector<double> samples;
  for (int i = 0; i < 20; ++i) {
    const int x = 200 + (i % 5) * 180, y = 180 + (i / 5) * 130;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    bool inked = false;
    while (!inked && Clock::now() - start < 5s) {
      XImage* image = XGetImage(display, root, x - 2, y - 2, 5, 5, AllPlanes, ZPixmap);
      for (int py = 0; image && py < 5 && !inked; ++py)
        for (int px = 0; px < 5 && !inked; ++px) inked = red(XGetPixel(image, px, py));
      if (image) XDestroyImage(image);
      if (!inked) std::this_thread::sleep_for(500us);
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(300ms);
  }
  std::sort(samples.begin(), samples.end());
  std::printf("webview_ink_probe: 20 presses, press to first ink on screen: median %.1f ms, min %.1f ms, max %.1f ms\n",
              (samples[9] + samples[10]) / 2, samples.front(), samples.back());
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_widget_set_size_request(window, 1920, 1079);
  WebKitWebView* view = overlay_view(window);
  gtk_widget_show_all(window);
  g_autofree char* escaped = g_uri_escape_string(kPage, nullptr, FALSE);
  std::string uri = std::string("data:text/html,") + escaped;
  if (const char* full = std::getenv("SCORVEL_PROBE_FULL"); full && std::string_view(full) == "1") uri += "#full";
  webkit_web_view_load_uri(view, uri.c_str());
  std::thread(measure).detach();
  gtk_main();
  return 0;
}
