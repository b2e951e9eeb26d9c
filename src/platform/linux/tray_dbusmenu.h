#pragma once
// The tray menu as a com.canonical.dbusmenu object, which StatusNotifierItem hosts read and show
// themselves. Every rebuild gives the items new ids and announces the new layout, so a host still
// showing the old menu cannot choose an item of the new one.

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/linux/handles.h"
#include "platform/linux/tray_protocol.h"

namespace scorvel::platform::linux_backend {

class DbusMenu {
 public:
  DbusMenu(GDBusConnection* bus, TrayEvents& events);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  std::expected<void, std::string> publish(const char* object_path);
  void set_items(const std::vector<TrayMenuItem>& items);
  // The user choosing `id` of the current menu, for checks.
  void choose(const std::string& id);

 private:
  struct Entry {
    std::int32_t dbus_id;
    TrayMenuItem item;
  };

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer data);

  const Entry* find(std::int32_t dbus_id) const;
  GVariant* properties(std::int32_t dbus_id, GVariant* wanted) const;  // floating a{sv}; null when unknown
  GVariant* layout(std::int32_t parent, std::int32_t depth, GVariant* wanted) const;
  // Runs a host's event; false when the item is unknown.
  bool handle_event(std::int32_t dbus_id, const char* event_id);

  GRef<GDBusConnection> bus_;
  TrayEvents& events_;
  std::string path_;
  guint registration_ = 0;
  std::uint32_t revision_ = 0;
  std::int32_t next_id_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace scorvel::platform::linux_backend
