#pragma once
// Routes GLib's (and so GTK's and WebKitGTK's) log records into the program's log, through the
// same filter as the program's own records. The target is the record's log domain ("Gtk",
// "GLib-GIO"), or "glib" when it has none.

namespace scorvel::platform::linux_backend {

// Installs the writer once per process; later calls do nothing.
void install_glib_log_bridge();

}  // namespace scorvel::platform::linux_backend
