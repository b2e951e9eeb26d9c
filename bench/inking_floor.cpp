// The ink benches' floor: a bare transparent web view set up as the overlay's (undecorated, kept
// above, not composited unless SCORVEL_WEBVIEW_GPU=1 asks for it, in the program's own helper
// that gives it a fresh backing store on request) whose page does the least each input needs:
//   - the press draws a red dot in its handler, each motion of a drag its segment;
//   - Ctrl+Y draws the key benches' red stroke (the least a step that adds ink does);
//   - Ctrl+Z clears the stroke's box and asks for the fresh store (the least an undo does);
//   - Ctrl+K clears everything and asks for it (the least a clear does; the program's clear key,
//     Ctrl+Shift+C, is its global shortcut, which the running program holds);
//   - Ctrl+U puts back the whole picture a clear took away, in one copy of a screen-sized canvas
//     kept off the screen (the least an undo of a clear does: the ink only comes back, so no fresh
//     store is asked for, and however many strokes the picture holds it is one copy).
// It writes "ready" to stderr once the page is loaded and has painted a frame; the benches start
// it, drive it and end it.
#include "drawing/overlay_view.h"
#include "platform/linux/clearable_view.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using scorvel::platform::linux_backend::ClearableView;

// The dot's radius and the segments' width match the benches' pen (9.2 px wide); the stroke is
// bench_inking_keys's, from (860, 540) to (1060, 540).
constexpr const char* kPage = R"(<!doctype html><body style="margin:0;overflow:hidden">
<canvas id="c" style="position:fixed;left:0;top:0"></canvas><script>
const c = document.getElementById("c"); c.width = innerWidth; c.height = innerHeight;
const g = c.getContext("2d");
g.fillStyle = g.strokeStyle = "red"; g.lineWidth = 9.2; g.lineCap = "round";
const reset = () => window.webkit.messageHandlers["reset-view"].postMessage("");
const kept = document.createElement("canvas"); kept.width = c.width; kept.height = c.height;
const k = kept.getContext("2d");
k.strokeStyle = "red"; k.lineWidth = 9.2; k.lineCap = "round";
k.beginPath(); k.moveTo(860, 540); k.lineTo(1060, 540); k.stroke();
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
addEventListener("keydown", (e) => {
  if (!e.ctrlKey) return;
  const key = e.key.toLowerCase();
  if (key === "y") { g.beginPath(); g.moveTo(860, 540); g.lineTo(1060, 540); g.stroke(); }
  else if (key === "z") { g.clearRect(850, 530, 220, 20); reset(); }
  else if (key === "k") { g.clearRect(0, 0, c.width, c.height); reset(); }
  else if (key === "u") { g.clearRect(0, 0, c.width, c.height); g.drawImage(kept, 0, 0); }
});
requestAnimationFrame(() => requestAnimationFrame(() => { document.title = "ready"; }));
</script>)";

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  if (std::string(webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "") == "ready") {
    std::fprintf(stderr, "ready\n");
    std::fflush(stderr);
  }
}

void on_reset(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  static_cast<ClearableView*>(data)->request_reset();
}

}  // namespace

int main(int argc, char** argv) {
  const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU");
  const bool composited = gpu && std::string(gpu) == "1";
  if (!composited) setenv("SCORVEL_WEBVIEW_GPU", "0", 1);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_widget_set_size_request(window, 1920, 1079);
  WebKitWebView* view = overlay_view(window, false);
  // Lives as long as the process: its widgets go with the window at the end.
  auto* clearable = new ClearableView(view, !composited);
  gtk_container_add(GTK_CONTAINER(window), clearable->widget());
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler(content, "reset-view");
  g_signal_connect(content, "script-message-received::reset-view", G_CALLBACK(on_reset), clearable);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  g_autofree char* escaped = g_uri_escape_string(kPage, nullptr, FALSE);
  webkit_web_view_load_uri(view, (std::string("data:text/html,") + escaped).c_str());
  gtk_main();
  return 0;
}
