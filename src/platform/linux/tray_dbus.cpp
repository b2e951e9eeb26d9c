/*
 * Turns introspection XML into an interface description and registers objects on the bus with it,
 * reporting failures as null or as text.
 */
#include "platform/linux/tray_dbus.h"

namespace scorvel::platform::linux_backend {

GDBusInterfaceInfo* parse_dbus_interface(const char* xml, const char* name) {
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, nullptr);
  if (!node) return nullptr;
  // The lookup only borrows from node, which is freed on return; the added reference keeps the
  // interface alive. A name the XML lacks gives null too.
  GDBusInterfaceInfo* found = g_dbus_node_info_lookup_interface(node, name);
  return found ? g_dbus_interface_info_ref(found) : nullptr;
}

std::expected<guint, std::string> export_dbus_object(GDBusConnection* bus, const char* path,
                                                     GDBusInterfaceInfo* interface,
                                                     const GDBusInterfaceVTable& vtable, gpointer data) {
  if (!interface) return std::unexpected(std::string("the interface does not parse"));
  g_autoptr(GError) error = nullptr;
  // No free function is passed for data, so the caller must unregister the id before data goes
  // away. An id of 0 means failure.
  const guint id = g_dbus_connection_register_object(bus, path, interface, &vtable, data, nullptr, &error);
  if (!id) return std::unexpected(error ? std::string(error->message) : "cannot export " + std::string(path));
  return id;
}

}  // namespace scorvel::platform::linux_backend
