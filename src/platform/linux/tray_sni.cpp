/*
 * Serves a tray icon's state as D-Bus properties and follows its registration with the watcher.
 * The object and its menu are exported first; then the bus name is requested, and once it is
 * acquired the watcher is called, whose answer sets `registered_`. Setters store the new state and
 * emit a signal, after which hosts read the properties again. Hiding gives up the name but leaves
 * the objects exported, so showing the icon again repeats only the name and registration steps.
 * The GLib callbacks carry a raw pointer to the item, so they must be stopped before it is
 * destroyed.
 */
#include "platform/linux/tray_sni.h"

#include <unistd.h>

#include <atomic>

#include "platform/linux/tray_dbus.h"
#include "platform/linux/tray_pixmap.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Properties and methods must match on_get_property and on_method_call: what is declared here is
// what hosts may ask for, and each declared property has a branch there.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process, so successive items share one
// description.
GDBusInterfaceInfo* interface_info() {
  static GDBusInterfaceInfo* info = parse_dbus_interface(kIntrospection, kInterface);
  return info;
}

// Each size is resampled from the original picture, not from another size. A whole picture gives
// four pixmaps, 16272 bytes together; one that is not whole gives an empty list.
std::vector<TrayPixmap> pixmaps_of(const TrayIconImage& icon) {
  std::vector<TrayPixmap> pixmaps;
  for (int size : kTrayPixmapSizes)
    if (TrayPixmap pixmap = tray_pixmap(icon, size); !pixmap.argb.empty()) pixmaps.push_back(std::move(pixmap));
  return pixmaps;
}

// The builder is given the full array type, so an empty list still yields a valid empty array. The
// result is a floating reference for the caller to pass on.
GVariant* pixmap_array(const std::vector<TrayPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const TrayPixmap& pixmap : pixmaps) {
    // The bytes are copied into the variant, so `pixmaps_` may be replaced while a reply is still
    // on its way. The "@ay" below takes over the floating reference.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.size, pixmap.size, bytes);
  }
  return g_variant_builder_end(&builder);
}

// With no children to infer it from, the element type has to be given.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Each item takes a bus name of its own, as the protocol asks: "org.kde.StatusNotifierItem-PID-N".
std::string next_bus_name() {
  // Counting up without reuse keeps a new item from clashing with the name of one just withdrawn:
  // process 4242 takes "org.kde.StatusNotifierItem-4242-1", then "-2".
  static std::atomic<int> count{0};
  return std::string(kInterface) + "-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, const TrayContent& content, TrayEvents& events)
    : bus_(retain_ref(bus)),
      events_(events),
      tooltip_(content.tooltip),
      pixmaps_(pixmaps_of(content.icon)),
      visible_(content.visible),
      menu_(bus, events),
      bus_name_(next_bus_name()) {
  menu_.set_items(content.menu);
}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(
    GDBusConnection* bus, const TrayContent& content, TrayEvents& events) {
  // Everything is exported before the name is taken, because a host may read the properties as
  // soon as the watcher knows the item. If exporting fails, the item is destroyed here and its
  // destructor undoes what was done.
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(bus, content, events));
  if (auto published = item->publish(); !published) return std::unexpected(published.error());
  if (item->visible_) item->take_name();
  return item;
}

// The name callbacks, the registration call and the exported object all hold `this`, so all three
// end before the members are released.
StatusNotifierItem::~StatusNotifierItem() {
  withdraw();
  if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

std::expected<void, std::string> StatusNotifierItem::publish() {
  // There is no setter because every property is read-only.
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  auto exported = export_dbus_object(bus_.get(), kItemPath, interface_info(), vtable, this);
  if (!exported) return std::unexpected(exported.error());
  // Stored before the menu is published, so that a failure there still leaves the destructor an id
  // to unregister.
  registration_ = *exported;
  return menu_.publish(kMenuPath);
}

// Only starts the request: the outcome arrives later in on_name_acquired or on_name_lost. Without
// queueing, a name held by someone else is reported as lost at once instead of being waited for.
void StatusNotifierItem::take_name() {
  if (name_owner_) return;
  name_owner_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             on_name_acquired, on_name_lost, this, nullptr);
}

// The watcher forgets an item whose name goes away.
void StatusNotifierItem::withdraw() {
  // Cancelling makes on_registered end with a cancelled error, the one case in which it leaves its
  // data pointer alone. Both hiding and destruction depend on this.
  if (pending_) {
    g_cancellable_cancel(pending_.get());
    pending_.reset();
  }
  if (name_owner_) g_bus_unown_name(name_owner_);
  name_owner_ = 0;
  registered_ = false;
}

// Broadcast to all listeners, with the send error ignored. A floating `parameters` is consumed by
// the call.
void StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kInterface, signal, parameters, nullptr);
}

void StatusNotifierItem::set_menu(const std::vector<TrayMenuItem>& menu) { menu_.set_items(menu); }

void StatusNotifierItem::set_tooltip(const std::string& tooltip) {
  tooltip_ = tooltip;
  // The tooltip text is served both as Title and inside ToolTip, so both have to be announced.
  emit("NewTitle");
  emit("NewToolTip");
}

void StatusNotifierItem::set_icon(const TrayIconImage& icon) {
  pixmaps_ = pixmaps_of(icon);
  emit("NewIcon");
}

// The Status property stays "Active" throughout; visibility is expressed by holding the bus name
// or not.
void StatusNotifierItem::set_visible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible)
    take_name();
  else
    withdraw();
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const gchar* name, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->pending_ = adopt_ref(g_cancellable_new());
  g_dbus_connection_call(self->bus_.get(), kStatusNotifierWatcher, kWatcherPath, kStatusNotifierWatcher,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, self->pending_.get(), on_registered, self);
}

// `name_owner_` stays set here, so take_name does nothing until withdraw has cleared it.
void StatusNotifierItem::on_name_lost(GDBusConnection* bus, const gchar* name, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->registered_ = false;
  self->events_.protocol_failed(bus ? std::string("the bus name ") + name + " is taken"
                                    : std::string("the session bus closed"));
}

void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Cancelled: the item was withdrawn and may be gone.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Cleared before the outcome is reported, since the call is over and withdraw has nothing left
  // to cancel. After a refusal the bus name is still held, but embedded() stays false.
  self->pending_.reset();
  if (!reply) {
    self->events_.protocol_failed(std::string("the watcher did not take the item: ") +
                                  (error ? error->message : "no answer"));
    return;
  }
  self->registered_ = true;
  log::info(log::target::lib, "Tray icon registered with the StatusNotifierItem watcher as {}", self->bus_name_);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                                        gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Every declared method returns nothing, so one empty reply fits them all. It is sent before the
  // events, so the host does not wait for their handlers.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // A host's left click: the whole click, as a pointer on the icon makes it. ContextMenu,
  // SecondaryActivate and Scroll mean nothing to this program.
  if (g_strcmp0(method, "Activate") == 0) {
    // The three calls go through this local reference, so `self` is not read again once a handler
    // has run.
    TrayEvents& events = self->events_;
    events.icon_event({.kind = TrayIconEvent::Kind::Click,
                       .button = TrayMouseButton::Left,
                       .state = TrayButtonState::Down});
    events.icon_event({.kind = TrayIconEvent::Kind::Click,
                       .button = TrayMouseButton::Left,
                       .state = TrayButtonState::Up});
    events.activated();
  }
}

// Values are returned floating and GDBus takes them over.
GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* name, GError** error, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string_view property(name);
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string("scorvel");
  if (property == "Title") return g_variant_new_string(self->tooltip_.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "Menu") return g_variant_new_object_path(kMenuPath);
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "IconPixmap") return pixmap_array(self->pixmaps_);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
      property == "AttentionIconName" || property == "AttentionMovieName")
    return g_variant_new_string("");
  // The four fields are icon name, icon pixmaps, title and text; only the title is filled.
  if (property == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), self->tooltip_.c_str(), "");
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace scorvel::platform::linux_backend
