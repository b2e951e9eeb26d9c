#include "platform/linux/desktop.h"

namespace scorvel::platform::linux_backend {

std::optional<WindowInfo> LinuxDesktop::foreground_window() { return std::nullopt; }
std::optional<WindowInfo> LinuxDesktop::window_info(NativeWindow) { return std::nullopt; }
std::optional<PhysicalPoint> LinuxDesktop::client_origin(NativeWindow) { return std::nullopt; }
bool LinuxDesktop::focus_window(NativeWindow) { return false; }
std::expected<void, std::string> LinuxDesktop::make_tool_window(NativeWindow) {
  return std::unexpected(std::string("tool windows are not available yet"));
}
std::expected<void, std::string> LinuxDesktop::confine_cursor(PhysicalRect) {
  return std::unexpected(std::string("cursor confinement is not available yet"));
}
void LinuxDesktop::release_cursor() {}

}  // namespace scorvel::platform::linux_backend
