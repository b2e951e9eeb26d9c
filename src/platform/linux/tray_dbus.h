#pragma once
// What the tray's D-Bus objects share: their interface read from its introspection XML, and
// exporting an object with it.

#include <gio/gio.h>

#include <expected>
#include <string>

namespace scorvel::platform::linux_backend {

// The interface `name` of `xml`; null when the XML does not parse. The caller keeps it for the
// life of the process.
GDBusInterfaceInfo* parse_dbus_interface(const char* xml, const char* name);

// Exports `data` at `path`; the registration id to unregister it with, or why it failed.
std::expected<guint, std::string> export_dbus_object(GDBusConnection* bus, const char* path,
                                                     GDBusInterfaceInfo* interface,
                                                     const GDBusInterfaceVTable& vtable, gpointer data);

}  // namespace scorvel::platform::linux_backend
