// The capture bench's floor: the least a web view capture layer built the program's way can do.
// A window set up as the overlay's (transparent, undecorated, kept above, its view not composited
// unless SCORVEL_WEBVIEW_GPU=1 asks for it) covering the screen, created hidden with its page
// loaded; the page paints only the dim (black at 36 %). Alt+W, grabbed on the root window as the
// program's shortcuts are, grabs the screen into a kept shared-memory segment on the UI thread,
// paints it natively beneath the page (from the segment's memory, no copy) and maps the window;
// Alt+W again hides it. It creates the file READY once its page has loaded. bench_capture_ui
// starts it beside the program. Usage: bench_capture_floor READY.
#include "drawing/overlay_view.h"

#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kPage = R"html(<!doctype html>
<body style="margin:0;width:100vw;height:100vh;background:rgba(0,0,0,0.36)"></body>)html";

struct Floor {
  GtkWidget* window = nullptr;
  std::string ready;
  int width = 0, height = 0;
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = 0;
  xcb_shm_seg_t segment = 0;
  unsigned char* memory = nullptr;
  cairo_surface_t* frame = nullptr;  // over the segment while shown
  KeyCode key = 0;
};

bool attach_segment(Floor& f) {
  f.xcb = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(f.xcb)) return false;
  f.root = xcb_setup_roots_iterator(xcb_get_setup(f.xcb)).data->root;
  const int id = shmget(IPC_PRIVATE, std::size_t(f.width) * f.height * 4, IPC_CREAT | 0600);
  if (id < 0) return false;
  f.memory = static_cast<unsigned char*>(shmat(id, nullptr, 0));
  f.segment = xcb_generate_id(f.xcb);
  xcb_generic_error_t* error = xcb_request_check(f.xcb, xcb_shm_attach_checked(f.xcb, f.segment, id, 0));
  shmctl(id, IPC_RMID, nullptr);
  return error == nullptr && f.memory != reinterpret_cast<unsigned char*>(-1);
}

gboolean paint_beneath(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* f = static_cast<Floor*>(data);
  if (!f->frame) return FALSE;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
  cairo_set_source_surface(cr, f->frame, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void toggle(Floor& f) {
  if (gtk_widget_get_visible(f.window)) {
    gtk_widget_hide(f.window);
    cairo_surface_destroy(f.frame);
    f.frame = nullptr;
    return;
  }
  free(xcb_shm_get_image_reply(f.xcb,
                               xcb_shm_get_image(f.xcb, f.root, 0, 0, std::uint16_t(f.width), std::uint16_t(f.height),
                                                 ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, f.segment, 0),
                               nullptr));
  f.frame = cairo_image_surface_create_for_data(f.memory, CAIRO_FORMAT_RGB24, f.width, f.height, f.width * 4);
  gtk_widget_show_all(f.window);
  gtk_window_present(GTK_WINDOW(f.window));
}

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* f = static_cast<Floor*>(data);
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress || event->xkey.keycode != f->key) return GDK_FILTER_CONTINUE;
  toggle(*f);
  return GDK_FILTER_REMOVE;
}

void on_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::ofstream(static_cast<Floor*>(data)->ready) << "ready\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_capture_floor READY\n");
    return 2;
  }
  const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU");
  if (!gpu || std::string(gpu) != "1") setenv("SCORVEL_WEBVIEW_GPU", "0", 1);
  gtk_init(&argc, &argv);
  static Floor f;
  f.ready = argv[1];
  GdkScreen* screen = gdk_screen_get_default();
  f.width = gdk_screen_get_width(screen);
  f.height = gdk_screen_get_height(screen);
  if (!attach_segment(f)) {
    std::fprintf(stderr, "no shared memory with the X server\n");
    return 1;
  }
  f.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(f.window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(f.window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(f.window), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(f.window), TRUE);
  gtk_window_move(GTK_WINDOW(f.window), 0, 0);
  gtk_widget_set_size_request(f.window, f.width, f.height);
  WebKitWebView* view = overlay_view(f.window);
  g_signal_connect_after(view, "draw", G_CALLBACK(paint_beneath), &f);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_loaded), &f);
  gtk_widget_realize(f.window);
  gtk_widget_realize(GTK_WIDGET(view));
  webkit_web_view_load_html(view, kPage, "about:blank");

  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  f.key = XKeysymToKeycode(display, XK_w);
  for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    XGrabKey(display, f.key, Mod1Mask | locks, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, &f);
  gtk_main();
  return 0;
}
