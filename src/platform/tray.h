#pragma once
// The notification-area icon with its pop-up menu.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace scorvel::platform {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool separator() const { return id.empty(); }
};

struct TrayIconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayCallbacks {
  std::function<void()> on_activate;                  // left click
  std::function<void(const std::string&)> on_menu;    // a menu item's id
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon. A desktop without a notification area is not an error.
  virtual std::expected<void, std::string> create(const TrayIconImage& icon, std::string tooltip,
                                                  std::vector<TrayMenuItem> menu,
                                                  TrayCallbacks callbacks) = 0;
  virtual std::expected<void, std::string> set_menu(std::vector<TrayMenuItem> menu) = 0;
  virtual std::expected<void, std::string> set_tooltip(std::string tooltip) = 0;
  virtual void set_visible(bool visible) = 0;
};

}  // namespace scorvel::platform
