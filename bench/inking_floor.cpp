// The ink bench's floor: a bare transparent web view set up as the overlay's (undecorated, kept
// above, not composited unless SCORVEL_WEBVIEW_GPU=1 asks for it) whose page draws a red dot in
// its press handler and each segment of a drag in its move handler, and nothing else. It writes
// "ready" to stderr once the page is loaded and has painted a frame; bench_inking_latency starts
// it, presses, drags and ends it.
#include "drawing/overlay_view.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The dot's radius and the segments' width match the bench's pen (9.2 px wide).
constexpr const char* kPage = R"(<!doctype html><body style="margin:0;overflow:hidden">
<canvas id="c" style="position:fixed;left:0;top:0"></canvas><script>
const c = document.getElementById("c"); c.width = innerWidth; c.height = innerHeight;
const g = c.getContext("2d");
g.fillStyle = g.strokeStyle = "red"; g.lineWidth = 9.2; g.lineCap = "round";
let last = null;
addEventListener("pointerdown", (e) => {
  last = [e.clientX, e.clientY];
  g.beginPath(); g.arc(e.clientX, e.clientY, 4.6, 0, 7); g.fill();
});
addEventListener("pointermove", (e) => {
  if (!last || !(e.buttons & 1)) return;
  g.beginPath(); g.moveTo(last[0], last[1]); g.lineTo(e.clientX, e.clientY); g.stroke();
  last = [e.clientX, e.clientY];
});
addEventListener("pointerup", () => { last = null; });
requestAnimationFrame(() => requestAnimationFrame(() => { document.title = "ready"; }));
</script>)";

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  if (std::string(webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "") == "ready") {
    std::fprintf(stderr, "ready\n");
    std::fflush(stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU");
  if (!gpu || std::string(gpu) != "1") setenv("SCORVEL_WEBVIEW_GPU", "0", 1);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_widget_set_size_request(window, 1920, 1079);
  WebKitWebView* view = overlay_view(window);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  g_autofree char* escaped = g_uri_escape_string(kPage, nullptr, FALSE);
  webkit_web_view_load_uri(view, (std::string("data:text/html,") + escaped).c_str());
  gtk_main();
  return 0;
}
