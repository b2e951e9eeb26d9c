/*
 * Serves a flat menu over D-Bus: a root with id 0 and one child per entry. Replacing the entries
 * with set_items raises the revision and, once publish has registered the object, signals the
 * change; hosts then read the menu back through on_method_call, which builds its answers with
 * layout and properties. Clicks arrive as Event or EventGroup, go through handle_event and end in
 * TrayEvents::menu_chosen. That handler may replace entries_ while it runs, so host requests are
 * answered and the chosen id copied before it is called.
 */
#include "platform/linux/tray_dbusmenu.h"

#include <algorithm>

#include "platform/linux/tray_dbus.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";
constexpr std::int32_t kRoot = 0;

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed once and kept. Should parsing fail, null is kept as well and publish reports the error.
  static GDBusInterfaceInfo* info = parse_dbus_interface(kIntrospection, kInterface);
  return info;
}

// dbusmenu labels mark the mnemonic with "_"; ours have none, so a "_" of the text is doubled.
std::string label_text(const std::string& text) {
  std::string out;
  // "save_as" becomes "save__as", which a host shows with a single underscore. No byte of a
  // multi-byte UTF-8 character equals '_', so the text can be walked byte by byte.
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Whether a host asked for `name` (an empty list asks for every property).
bool wanted_property(GVariant* wanted, const char* name) {
  // A null list, as GetProperty passes, also means every property.
  if (!wanted || g_variant_n_children(wanted) == 0) return true;
  GVariantIter iter;
  const gchar* each = nullptr;
  g_variant_iter_init(&iter, wanted);
  while (g_variant_iter_next(&iter, "&s", &each))
    if (g_strcmp0(each, name) == 0) return true;
  return false;
}

void add_property(GVariantBuilder& builder, GVariant* wanted, const char* name, GVariant* value) {
  // The value arrives floating. Sinking it gives this function a reference of its own, so a value
  // that was not asked for is freed too; the builder keeps its own when the value is added.
  g_variant_ref_sink(value);
  if (wanted_property(wanted, name)) g_variant_builder_add(&builder, "{sv}", name, value);
  g_variant_unref(value);
}

}  // namespace

DbusMenu::DbusMenu(GDBusConnection* bus, TrayEvents& events) : bus_(retain_ref(bus)), events_(events) {}

DbusMenu::~DbusMenu() {
  // The registration holds a bare pointer to this object, so it must end before the object does.
  if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

std::expected<void, std::string> DbusMenu::publish(const char* object_path) {
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  auto exported = export_dbus_object(bus_.get(), object_path, interface_info(), vtable, this);
  if (!exported) return std::unexpected(exported.error());
  // A second publish would overwrite the id the destructor needs, so publish at most once per
  // object.
  registration_ = *exported;
  path_ = object_path;
  return {};
}

void DbusMenu::set_items(const std::vector<TrayMenuItem>& items) {
  entries_.clear();
  // Ids go on counting across rebuilds: three items get 1 to 3, and the next three 4 to 6. A late
  // click on id 2 then finds nothing. Counting starts at 1 because 0 is the root.
  for (const auto& item : items) entries_.push_back({next_id_++, item});
  // Raised before the signal, so the announced number matches what GetLayout returns next. Before
  // publish the items are only stored.
  ++revision_;
  if (registration_)
    g_dbus_connection_emit_signal(bus_.get(), nullptr, path_.c_str(), kInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, kRoot), nullptr);
}

// Takes the same way as a host's click, so choosing a disabled item has no effect. Only the first
// item with this id is considered.
void DbusMenu::choose(const std::string& id) {
  for (const auto& entry : entries_)
    if (!entry.item.separator() && entry.item.id == id) {
      handle_event(entry.dbus_id, "clicked");
      return;
    }
}

// The pointer leads into entries_ and must not be used after the next set_items.
const DbusMenu::Entry* DbusMenu::find(std::int32_t dbus_id) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.dbus_id == dbus_id; });
  return it == entries_.end() ? nullptr : &*it;
}

GVariant* DbusMenu::properties(std::int32_t dbus_id, GVariant* wanted) const {
  GVariantBuilder builder;
  if (dbus_id == kRoot) {
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    add_property(builder, wanted, "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&builder);
  }
  const Entry* entry = find(dbus_id);
  // Checked before the builder is set up, so an unknown id leaves nothing to release.
  if (!entry) return nullptr;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (entry->item.separator()) {
    add_property(builder, wanted, "type", g_variant_new_string("separator"));
  } else {
    add_property(builder, wanted, "label", g_variant_new_string(label_text(entry->item.text).c_str()));
    add_property(builder, wanted, "enabled", g_variant_new_boolean(entry->item.enabled));
  }
  return g_variant_builder_end(&builder);
}

// Builds (id, properties, children) by calling itself once per entry. A depth of 1 on the root
// gives the entries depth 0; -1 is passed down as it is. An entry has no children whatever the
// depth, so the recursion ends after one level. The result is floating; null means the parent is
// unknown.
GVariant* DbusMenu::layout(std::int32_t parent, std::int32_t depth, GVariant* wanted) const {
  GVariant* props = properties(parent, wanted);
  if (!props) return nullptr;
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children; a depth of -1 means all levels.
  if (parent == kRoot && depth != 0)
    for (const auto& entry : entries_)
      g_variant_builder_add(&children, "v", layout(entry.dbus_id, depth > 0 ? depth - 1 : depth, wanted));
  return g_variant_new("(i@a{sv}av)", parent, props, &children);
}

bool DbusMenu::handle_event(std::int32_t dbus_id, const char* event_id) {
  const Entry* entry = find(dbus_id);
  if (!entry) return dbus_id == kRoot;
  // Other event names, separators and disabled items count as handled without reaching the tray.
  if (g_strcmp0(event_id, "clicked") == 0 && !entry->item.separator() && entry->item.enabled) {
    // Copied: the handler may rebuild the menu.
    const std::string id = entry->item.id;
    events_.menu_chosen(id);
  }
  return true;
}

void DbusMenu::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<DbusMenu*>(data);
  const auto unknown = [&](std::int32_t id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item %d", id);
  };
  if (g_strcmp0(method, "GetLayout") == 0) {
    std::int32_t parent = 0, depth = 0;
    g_autoptr(GVariant) wanted = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &wanted);
    GVariant* tree = self->layout(parent, depth, wanted);
    if (!tree) return unknown(parent);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, tree));
  } else if (g_strcmp0(method, "GetGroupProperties") == 0) {
    g_autoptr(GVariant) ids = nullptr;
    g_autoptr(GVariant) wanted = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &wanted);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    std::vector<std::int32_t> asked;
    // An empty list asks for all items, the root included. Unknown ids in a given list are left
    // out of the answer below.
    if (g_variant_n_children(ids) == 0) {
      asked.push_back(kRoot);
      for (const auto& entry : self->entries_) asked.push_back(entry.dbus_id);
    } else {
      gsize count = 0;
      const auto* raw = static_cast<const std::int32_t*>(g_variant_get_fixed_array(ids, &count, sizeof(std::int32_t)));
      asked.assign(raw, raw + count);
    }
    for (std::int32_t id : asked)
      if (GVariant* props = self->properties(id, wanted)) g_variant_builder_add(&out, "(i@a{sv})", id, props);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (g_strcmp0(method, "GetProperty") == 0) {
    std::int32_t id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    g_autoptr(GVariant) props = self->properties(id, nullptr);
    // The variant from properties is floating; sinking it makes the reference a real one, which
    // g_autoptr later drops.
    if (props) g_variant_ref_sink(props);
    g_autoptr(GVariant) value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    if (!value) return unknown(id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  } else if (g_strcmp0(method, "Event") == 0) {
    std::int32_t id = 0;
    const gchar* event_id = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    // Ids of a replaced menu get an error here; the root is accepted, though events on it do
    // nothing.
    if (!self->find(id) && id != kRoot) return unknown(id);
    // Answered first: the handler may end the program.
    std::string event(event_id);
    // Replying gives up the invocation and with it the parameters that event_id points into, hence
    // the copy above.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->handle_event(id, event.c_str());
  } else if (g_strcmp0(method, "EventGroup") == 0) {
    g_autoptr(GVariant) events = nullptr;
    g_variant_get(parameters, "(@a(isvu))", &events);
    // Events are split before the reply: known ones are copied to run after it, unknown ids are
    // returned in idErrors. With ids 2, 99 and 0, where 99 is unknown, the reply holds 99 alone.
    std::vector<std::pair<std::int32_t, std::string>> known;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    std::int32_t id = 0;
    const gchar* event_id = nullptr;
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      if (self->find(id) || id == kRoot)
        known.emplace_back(id, event_id);
      else
        g_variant_builder_add(&errors, "i", id);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    // A handler may rebuild the menu between two events; later item ids then find no entry and
    // handle_event does nothing with them.
    for (const auto& [each, name] : known) self->handle_event(each, name.c_str());
  } else if (g_strcmp0(method, "AboutToShow") == 0) {
    // FALSE tells the host that the layout it has is current, since set_items signals changes
    // itself.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (g_strcmp0(method, "AboutToShowGroup") == 0) {
    // Nothing to refresh: the layout is sent whole whenever it changes.
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none, none));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
  }
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GError** error, gpointer) {
  if (g_strcmp0(name, "Version") == 0) return g_variant_new_uint32(3);
  if (g_strcmp0(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (g_strcmp0(name, "Status") == 0) return g_variant_new_string("normal");
  if (g_strcmp0(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  // GDBus expects error to be set whenever null is returned.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace scorvel::platform::linux_backend
