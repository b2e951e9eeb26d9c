#include "platform/linux/opener.h"

#include <gio/gio.h>

#include "platform/linux/own_environment.h"
#include "util/app_error.h"

namespace scorvel::platform::linux_backend {

namespace {

std::string file_uri(const std::filesystem::path& path) {
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri ? std::string(uri) : std::string();
}

std::expected<void, std::string> launch_default(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  // The browser or file manager runs with its own defaults (allocator, WebKit), not the program's.
  g_autoptr(GAppLaunchContext) context = g_app_launch_context_new();
  for (const char* name : own_variables_added()) g_app_launch_context_unsetenv(context, name);
  if (g_app_info_launch_default_for_uri(uri.c_str(), context, &error)) return {};
  return std::unexpected(error ? std::string(error->message) : "Failed to open " + uri);
}

// Asks the file manager to show the item selected; false when none answers on the session bus.
bool show_items(const std::string& uri, std::chrono::milliseconds timeout) {
  g_autoptr(GError) bus_error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (!bus) return false;
  const gchar* uris[] = {uri.c_str(), nullptr};
  g_autoptr(GError) call_error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(timeout.count()), nullptr, &call_error);
  return reply != nullptr;
}

}  // namespace

std::expected<void, std::string> LinuxOpener::open_url(const std::string& url) { return launch_default(url); }

std::expected<void, std::string> LinuxOpener::reveal(const std::filesystem::path& file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  if (ec) return std::unexpected(error_code_text(ec));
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
