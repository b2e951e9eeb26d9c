#include "platform/linux/opener.h"

#include <gio/gio.h>

#include <memory>

namespace scorvel::platform::linux_backend {

namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return {};
  std::string out(uri);
  g_free(uri);
  return out;
}

std::expected<void, std::string> launch_default(const std::string& uri) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  ErrorPtr error(raw);
  return std::unexpected(error ? std::string(error->message) : "Failed to open " + uri);
}

// Asks the file manager to show the item selected; false when none answers on the session bus.
bool show_items(const std::string& uri, std::chrono::milliseconds timeout) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr bus_error(raw);
  if (!bus) return false;
  const gchar* uris[] = {uri.c_str(), nullptr};
  raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(timeout.count()), nullptr, &raw);
  ErrorPtr call_error(raw);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

std::expected<void, std::string> LinuxOpener::open_url(const std::string& url) { return launch_default(url); }

std::expected<void, std::string> LinuxOpener::reveal(const std::filesystem::path& file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  if (ec) return std::unexpected(ec.message());
  absolute = absolute.lexically_normal();
  if (absolute.has_filename() == false && absolute.has_parent_path()) absolute = absolute.parent_path();
  if (!std::filesystem::exists(absolute, ec)) {
    return std::unexpected("Failed to reveal " + absolute.string() + ": the item does not exist");
  }
  const auto uri = file_uri(absolute);
  if (uri.empty()) return std::unexpected("Failed to reveal " + absolute.string() + ": not a valid path");
  if (show_items(uri, timings_.show_items_timeout)) return {};
  // No file manager answers: open the folder that holds the item, never the item itself.
  const auto folder_uri = file_uri(absolute.has_parent_path() ? absolute.parent_path() : absolute);
  return launch_default(folder_uri);
}

}  // namespace scorvel::platform::linux_backend
