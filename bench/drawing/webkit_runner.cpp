// Loads a bench page in WebKitGTK (the program's own kind of web view) and prints what the page
// reports in its title as "RESULT:<json>". Built only by bench/drawing/run.mjs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  if (title == nullptr || std::strncmp(title, "RESULT:", 7) != 0) return;
  std::printf("%s\n", title + 7);
  std::fflush(stdout);
  gtk_main_quit();
}

gboolean on_timeout(gpointer) {
  std::fprintf(stderr, "bench page gave no result in time\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file:///path/bench.html\n", argv[0]);
    return 2;
  }
  // Set up as the overlay's view: a transparent window and page, composited with canvases drawn
  // in memory; SCORVEL_WEBVIEW_GPU=1 or 0 as for the program (canvases on the GPU, or nothing
  // composited).
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU");
  const bool gpu_asked = gpu && *gpu && std::string_view(gpu) != "0";
  const bool accelerated = !(gpu && std::string_view(gpu) == "0");
  webkit_settings_set_hardware_acceleration_policy(
      settings, accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, gpu_asked);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add_seconds(900, on_timeout, nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_main();
  return 0;
}
