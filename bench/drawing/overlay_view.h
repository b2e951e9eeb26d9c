#pragma once
// A web view set up as the program's overlay view (src/platform/linux/host.cpp), for the
// WebKitGTK benchmarks built on the spot: a transparent window and page, composited with
// canvases drawn in memory; SCORVEL_WEBVIEW_GPU=1 puts the canvases on the GPU too, =0 composites
// nothing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>

// The view is put in `window` unless `add` is false (the caller places it itself).
inline WebKitWebView* overlay_view(GtkWidget* window, bool add = true) {
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU");
  const bool gpu_asked = gpu && *gpu && std::string_view(gpu) != "0";
  const bool accelerated = !(gpu && std::string_view(gpu) == "0");
  webkit_settings_set_hardware_acceleration_policy(
      settings, accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, gpu_asked);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  if (add) gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  return view;
}
