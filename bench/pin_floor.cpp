// The pin bench's floors: what a window showing an image costs at least as it appears. A hidden
// web view is made at the start (the web process up, as the program's is) and its window answers
// pings; each SIGUSR1 makes a new window of SIDE x SIDE (at most the monitor's height, as a pin
// fits the monitor) set up like a pin's (transparent, undecorated, kept above, never focused)
// showing PNG, and maps it; SIGUSR2 destroys it. KIND "web": a web view sharing that web process
// shows the PNG, and the window maps once the page is loaded (a bare WebKitGTK pin). KIND "gtk": a
// GtkImage shows the PNG, read and scaled at the start (no web view: what GTK and the X server take
// for a window that size). bench_pin_appearance starts both, signals them and ends them. Usage:
// bench_pin_floor SIDE PNG KIND.
#include "drawing/overlay_view.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Floor {
  int side = 0;
  GdkPixbuf* image = nullptr;  // KIND "gtk"
  std::string page;
  WebKitWebView* hidden = nullptr;
  GtkWidget* pin = nullptr;
};

void on_pin_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* floor = static_cast<Floor*>(data);
  if (floor->pin && gtk_widget_get_toplevel(GTK_WIDGET(view)) == floor->pin) gtk_widget_show_all(floor->pin);
}

gboolean on_show(gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  if (floor->pin) gtk_widget_destroy(floor->pin);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 200, 40);
  gtk_widget_set_size_request(window, floor->side, floor->side);
  if (floor->image) {
    gtk_container_add(GTK_CONTAINER(window), gtk_image_new_from_pixbuf(floor->image));
    floor->pin = window;
    gtk_widget_show_all(window);
    return G_SOURCE_CONTINUE;
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", floor->hidden, "settings",
                                            webkit_web_view_get_settings(floor->hidden), nullptr));
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_realize(window);
  floor->pin = window;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_pin_loaded), floor);
  webkit_web_view_load_html(view, floor->page.c_str(), "file:///");
  return G_SOURCE_CONTINUE;
}

gboolean on_close(gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  if (floor->pin) gtk_widget_destroy(floor->pin);
  floor->pin = nullptr;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::atoi(argv[1]) <= 0 || (std::string(argv[3]) != "web" && std::string(argv[3]) != "gtk")) {
    std::fprintf(stderr, "usage: bench_pin_floor SIDE PNG web|gtk\n");
    return 2;
  }
  const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU");
  if (!gpu || std::string(gpu) != "1") setenv("SCORVEL_WEBVIEW_GPU", "0", 1);
  gtk_init(&argc, &argv);
  Floor floor;
  GdkRectangle screen{0, 0, 0, 0};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  floor.side = std::min({std::atoi(argv[1]), screen.width, screen.height});
  if (std::string(argv[3]) == "gtk") {
    floor.image = gdk_pixbuf_new_from_file_at_scale(argv[2], floor.side, floor.side, FALSE, nullptr);
    if (!floor.image) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 1;
    }
  }
  g_autofree char* uri = g_filename_to_uri(argv[2], nullptr, nullptr);
  floor.page = std::string("<!doctype html><body style=\"margin:0;overflow:hidden\"><img src=\"") + (uri ? uri : "") +
               "\" style=\"display:block;width:100vw;height:100vh\">";
  GtkWidget* anchor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  floor.hidden = overlay_view(anchor);
  gtk_widget_realize(anchor);
  webkit_web_view_load_html(floor.hidden, "<!doctype html><body>", "file:///");
  g_unix_signal_add(SIGUSR1, on_show, &floor);
  g_unix_signal_add(SIGUSR2, on_close, &floor);
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_main();
  return 0;
}
