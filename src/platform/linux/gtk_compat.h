#pragma once
// Every deprecated GTK and WebKitGTK call the backend still makes, in one place. Each has no
// replacement on GTK 3 that does the same job: GtkStatusIcon is the only XEmbed tray icon GTK 3
// offers, and WebKitGTK 4.1 hands script messages over as WebKitJavascriptResult.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace scorvel::platform::linux_backend::compat {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// --- tray icon (GtkStatusIcon)

inline GtkStatusIcon* status_icon_new(GdkPixbuf* pixbuf) { return gtk_status_icon_new_from_pixbuf(pixbuf); }
// The tooltip, and the title that accessibility tools read.
inline void status_icon_set_tooltip(GtkStatusIcon* icon, const char* text) {
  gtk_status_icon_set_tooltip_text(icon, text);
  gtk_status_icon_set_title(icon, text);
}
inline void status_icon_set_visible(GtkStatusIcon* icon, bool visible) {
  gtk_status_icon_set_visible(icon, visible ? TRUE : FALSE);
}
inline void status_icon_set_pixbuf(GtkStatusIcon* icon, GdkPixbuf* pixbuf) { gtk_status_icon_set_from_pixbuf(icon, pixbuf); }
inline bool status_icon_embedded(GtkStatusIcon* icon) { return gtk_status_icon_is_embedded(icon) != FALSE; }
// Pops the menu up at the icon, for the button press that asked for it.
inline void status_icon_popup_menu(GtkStatusIcon* icon, GtkMenu* menu, guint button, guint time) {
  gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

// --- script messages

inline JSCValue* javascript_result_value(WebKitJavascriptResult* result) {
  return webkit_javascript_result_get_js_value(result);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace scorvel::platform::linux_backend::compat
