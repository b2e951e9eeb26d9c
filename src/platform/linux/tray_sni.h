#pragma once
// The tray icon as a StatusNotifierItem: an org.kde.StatusNotifierItem object on the session bus
// under a bus name of its own, registered with the org.kde.StatusNotifierWatcher, its menu a
// com.canonical.dbusmenu object. The host draws the icon from our pixmaps and shows the menu
// itself; a left click reaches us as Activate.

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/handles.h"
#include "platform/linux/tray_dbusmenu.h"
#include "platform/linux/tray_pixmap.h"
#include "platform/linux/tray_protocol.h"

namespace scorvel::platform::linux_backend {

inline constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

class StatusNotifierItem final : public TrayProtocol {
 public:
  // Exports the objects and, while visible, takes the bus name and registers with the watcher;
  // a refused registration reaches `events` as protocol_failed.
  static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> create(GDBusConnection* bus,
                                                                                const TrayContent& content,
                                                                                TrayEvents& events);
  ~StatusNotifierItem() override;
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_menu(const std::vector<TrayMenuItem>& menu) override;
  void set_tooltip(const std::string& tooltip) override;
  void set_icon(const TrayIconImage& icon) override;
  void set_visible(bool visible) override;
  bool embedded() const override { return registered_; }
  void activate_menu_item(const std::string& id) override { menu_.choose(id); }

 private:
  StatusNotifierItem(GDBusConnection* bus, const TrayContent& content, TrayEvents& events);

  std::expected<void, std::string> publish();
  void take_name();
  void withdraw();
  void emit(const char* signal, GVariant* parameters = nullptr);

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer data);
  static void on_name_acquired(GDBusConnection*, const gchar* name, gpointer data);
  static void on_name_lost(GDBusConnection* bus, const gchar* name, gpointer data);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data);

  GRef<GDBusConnection> bus_;
  TrayEvents& events_;
  std::string tooltip_;
  std::vector<TrayPixmap> pixmaps_;
  bool visible_ = true;
  DbusMenu menu_;
  std::string bus_name_;
  guint registration_ = 0;
  guint name_owner_ = 0;
  bool registered_ = false;
  GRef<GCancellable> pending_;  // the registration call under way
};

}  // namespace scorvel::platform::linux_backend
