/*
 * Shows one tray icon through either of two protocols and moves it between them as the desktop
 * changes. LinuxTray stores icon, tooltip, menu and visibility in Impl's content, then passes
 * changes on to the live icon if there is one; a replacement icon is built from that same content.
 * The watcher's bus name drives the choice: its appearing or vanishing, or a failure of the
 * StatusNotifierItem, leads to follow_watcher or show_xembed. Events of the icon travel back
 * through Impl to the callbacks. The setters take effect only after create has succeeded.
 */
#include "platform/linux/tray.h"

#include <gtk/gtk.h>

#include "platform/linux/handles.h"
#include "platform/linux/tray_protocol.h"
#include "platform/linux/tray_sni.h"
#include "platform/linux/tray_xembed.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

bool gtk_available() {
  // GTK is initialised on the first call and the outcome kept, so a display that could not be
  // opened then is not tried again.
  static const bool ready = [] {
    if (!g_get_prgname()) g_set_prgname("scorvel");
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

// The watcher's unique name now, or empty when none owns the name (or the bus does not answer).
std::string watcher_owner(GDBusConnection* bus) {
  // The call blocks for at most 2000 ms. A name without an owner is answered with an error, which
  // also leaves reply null.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kStatusNotifierWatcher), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr);
  if (!reply) return {};
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  return owner ? owner : "";
}

}  // namespace

// Holds the content and the icon showing it. Its address is handed to the name watch, the idle
// source and the icon, so it must stay in place while those exist.
struct LinuxTray::Impl final : TrayEvents {
  enum class Shown { Nothing, XEmbed, StatusNotifier };

  bool created = false;
  TrayContent content;
  TrayCallbacks callbacks;
  GRef<GDBusConnection> bus;
  guint watch = 0;
  std::string watcher;  // the watcher's unique name; empty while there is none
  Shown shown = Shown::Nothing;
  std::unique_ptr<TrayProtocol> icon;
  guint fallback = 0;  // moves a failed StatusNotifierItem to XEmbed, from the main loop

  ~Impl() {
    // The watch goes first, so no report about the watcher can bring up an icon again after
    // drop_icon.
    stop_watching();
    drop_icon();
  }

  void stop_watching() {
    if (watch) g_bus_unwatch_name(watch);
    watch = 0;
  }

  // The icon shown so far goes before another is shown.
  void drop_icon() {
    // A pending move to XEmbed concerned the icon that goes now, and would otherwise run later
    // against its successor.
    if (fallback) g_source_remove(fallback);
    fallback = 0;
    icon.reset();
    shown = Shown::Nothing;
  }

  // Shows the icon the desktop takes now.
  void follow_watcher() {
    drop_icon();
    if (!watcher.empty()) {
      // During this call shown is still Nothing, so protocol_failed ignores a failure reported
      // from inside it; the returned error leads to XEmbed instead.
      auto item = StatusNotifierItem::create(bus.get(), content, *this);
      if (item) {
        icon = std::move(*item);
        shown = Shown::StatusNotifier;
        log::info(log::target::lib, "Tray icon in use: StatusNotifierItem (watcher {})", watcher);
        return;
      }
      log::warn(log::target::lib, "Cannot show the tray icon as a StatusNotifierItem: {}", item.error());
    }
    show_xembed();
  }

  // On failure no icon is left and shown stays Nothing. In a tray already created the watch goes
  // on, so a watcher appearing later can still bring the icon back from content.
  void show_xembed() {
    drop_icon();
    auto made = XEmbedTrayIcon::create(content, *this);
    if (!made) {
      log::warn(log::target::lib, "Cannot show the tray icon in an XEmbed tray: {}", made.error());
      return;
    }
    icon = std::move(*made);
    shown = Shown::XEmbed;
    log::info(log::target::lib, "Tray icon in use: XEmbed system tray");
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The first report repeats what the start found; a new watcher always has a new unique name.
    if (self->watcher == owner) return;
    self->watcher = owner;
    self->follow_watcher();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The first report may only confirm that there was no watcher at the start.
    if (self->watcher.empty()) return;
    self->watcher.clear();
    // Already in the XEmbed tray when the item had failed.
    if (self->shown != Shown::XEmbed) self->follow_watcher();
  }

  void watch_the_watcher() {
    g_autoptr(GError) error = nullptr;
    bus = adopt_ref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
      log::info(log::target::lib, "No session bus for a StatusNotifierItem tray: {}",
                error ? error->message : "unknown error");
      return;
    }
    // Asked synchronously, since the watch reports from the main loop and follow_watcher needs the
    // answer right after this.
    watcher = watcher_owner(bus.get());
    watch = g_bus_watch_name_on_connection(bus.get(), kStatusNotifierWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_watcher_appeared, on_watcher_vanished, this, nullptr);
  }

  // TrayEvents. Callbacks are copied: a handler may replace the menu while it runs.
  void menu_chosen(const std::string& id) override {
    auto on_menu = callbacks.on_menu;
    if (on_menu) on_menu(id);
  }
  void icon_event(const TrayIconEvent& event) override {
    auto on_event = callbacks.on_icon_event;
    if (on_event) on_event(event);
  }
  void activated() override {
    auto activate = callbacks.on_activate;
    if (activate) activate();
  }
  void protocol_failed(const std::string& reason) override {
    if (shown != Shown::StatusNotifier || fallback) return;
    log::warn(log::target::lib, "The StatusNotifierItem tray icon failed: {}", reason);
    // The move waits for the main loop because the failing icon may be the caller, and show_xembed
    // destroys it. Further failures are ignored while it is pending.
    fallback = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          // Cleared before show_xembed, whose drop_icon would otherwise remove the source that is
          // running now.
          self->fallback = 0;
          if (self->shown == Shown::StatusNotifier) self->show_xembed();
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

LinuxTray::LinuxTray() : impl_(std::make_unique<Impl>()) {}

LinuxTray::~LinuxTray() = default;

std::expected<void, std::string> LinuxTray::create(const TrayIconImage& icon, std::string tooltip,
                                                   std::vector<TrayMenuItem> menu, TrayCallbacks callbacks) {
  if (!gtk_available()) return std::unexpected(std::string("cannot open the display"));
  if (impl_->created) return std::unexpected(std::string("the tray icon exists already"));
  if (!tray_image_valid(icon)) return std::unexpected(std::string("invalid tray icon image"));
  impl_->content = {.icon = icon, .tooltip = std::move(tooltip), .menu = std::move(menu), .visible = true};
  impl_->callbacks = std::move(callbacks);
  impl_->watch_the_watcher();
  impl_->follow_watcher();
  // Without a first icon the watch is ended and created stays false, so create may be called
  // again.
  if (!impl_->icon) {
    impl_->stop_watching();
    return std::unexpected(std::string("cannot create the tray icon"));
  }
  impl_->created = true;
  return {};
}

std::expected<void, std::string> LinuxTray::set_menu(std::vector<TrayMenuItem> menu) {
  if (!impl_->created) return std::unexpected(std::string("no tray icon"));
  // Stored even when no icon is up, so the next one made starts with this menu.
  impl_->content.menu = std::move(menu);
  if (impl_->icon) impl_->icon->set_menu(impl_->content.menu);
  return {};
}

std::expected<void, std::string> LinuxTray::set_tooltip(std::string tooltip) {
  if (!impl_->created) return std::unexpected(std::string("no tray icon"));
  impl_->content.tooltip = std::move(tooltip);
  if (impl_->icon) impl_->icon->set_tooltip(impl_->content.tooltip);
  return {};
}

void LinuxTray::set_visible(bool visible) {
  if (!impl_->created) return;
  impl_->content.visible = visible;
  if (impl_->icon) impl_->icon->set_visible(visible);
}

std::expected<void, std::string> LinuxTray::set_icon(const TrayIconImage& icon) {
  if (!impl_->created) return std::unexpected(std::string("no tray icon"));
  if (!tray_image_valid(icon)) return std::unexpected(std::string("invalid tray icon image"));
  // The same picture again (the settings window sets it on every focus): hosts need not reload it.
  const TrayIconImage& now = impl_->content.icon;
  if (icon.width == now.width && icon.height == now.height && icon.rgba == now.rgba) return {};
  impl_->content.icon = icon;
  if (impl_->icon) impl_->icon->set_icon(icon);
  return {};
}

bool LinuxTray::embedded() const { return impl_->icon && impl_->icon->embedded(); }

void LinuxTray::activate_menu_item(const std::string& id) {
  if (impl_->icon) impl_->icon->activate_menu_item(id);
}

}  // namespace scorvel::platform::linux_backend
