/*
 * Reads the desktop's light or dark preference from two sources, the settings portal over D-Bus
 * and GNOME's GSettings key, and reduces them to one flag. A source that cannot be read yields an
 * empty optional, so a caller can pass both results on as they are.
 */
#include "platform/linux/color_scheme.h"

#include <gio/gio.h>

namespace scorvel::platform::linux_backend {

namespace {

// The call runs on the UI thread: a portal that is not running is not started for it, and one
// that hangs is given up quickly.
constexpr int kPortalTimeoutMs = 300;

// Peels variants until a plain value is left: one layer for ReadOne(), two for Read(). Each inner
// value holds its own reference, so the outer one can be dropped first. Anything but a uint32
// gives nullopt.
std::optional<std::uint32_t> unwrap_u32(GVariant* value) {
  // Read() of older portals wraps the value once more than ReadOne().
  g_autoptr(GVariant) inner = g_variant_ref(value);
  while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (!inner || !g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner);
}

std::optional<std::uint32_t> portal_read(GDBusConnection* bus, const char* method) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      method, g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, nullptr, &error);
  if (!reply) return std::nullopt;
  g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
  return unwrap_u32(value);
}

}  // namespace

// Read is tried whenever ReadOne gives no value, so an unresponsive portal can cost two timeouts,
// about 600 ms.
std::optional<std::uint32_t> portal_color_scheme() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return std::nullopt;
  if (auto value = portal_read(bus, "ReadOne")) return value;
  return portal_read(bus, "Read");
}

std::optional<std::string> gsettings_color_scheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  g_autoptr(GSettingsSchema) schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  // GLib aborts the program on a missing schema or key, so both are checked before the settings
  // object is made.
  if (!schema || !g_settings_schema_has_key(schema, "color-scheme")) return std::nullopt;
  g_autoptr(GSettings) settings = g_settings_new_full(schema, nullptr, nullptr);
  g_autofree char* value = g_settings_get_string(settings, "color-scheme");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// 0 means dark and 1 light. The portal wins when it states a preference; with portal 0 or empty,
// GSettings decides, so 0 with "prefer-dark" gives 0.
std::optional<std::uint32_t> light_theme_flag(std::optional<std::uint32_t> portal, std::optional<std::string> gsettings) {
  if (portal == 1u) return 0u;
  if (portal == 2u) return 1u;
  if (gsettings == "prefer-dark") return 0u;
  if (gsettings == "prefer-light") return 1u;
  return std::nullopt;
}

}  // namespace scorvel::platform::linux_backend
