// Loads a bench page in WebKitGTK (the program's own kind of web view) and prints what the page
// reports in its title as "RESULT:<json>". Built only by bench/drawing/run.mjs.
#include "overlay_view.h"

#include <cstdio>
#include <cstring>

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
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitWebView* view = overlay_view(window);
  webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view), TRUE);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add_seconds(900, on_timeout, nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_main();
  return 0;
}
