#pragma once
// The notification-area icon with its pop-up menu.
//
// Threads: every call runs on the UI thread, and the callbacks arrive there.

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

enum class TrayMouseButton { Left, Right, Middle };
enum class TrayButtonState { Down, Up };

// What the pointer did on the icon.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  TrayMouseButton button = TrayMouseButton::Left;  // Click, DoubleClick
  TrayButtonState state = TrayButtonState::Up;     // Click
};

struct TrayCallbacks {
  std::function<void()> on_activate;                  // left click
  std::function<void(const std::string&)> on_menu;    // a menu item's id
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon. A desktop without a notification area is not an error. The menu opens on a
  // right click only.
  virtual std::expected<void, std::string> create(const TrayIconImage& icon, std::string tooltip,
                                                  std::vector<TrayMenuItem> menu,
                                                  TrayCallbacks callbacks) = 0;
  virtual std::expected<void, std::string> set_menu(std::vector<TrayMenuItem> menu) = 0;
  virtual std::expected<void, std::string> set_tooltip(std::string tooltip) = 0;
  virtual void set_visible(bool visible) = 0;
  // Replaces the picture of a created icon.
  virtual std::expected<void, std::string> set_icon(const TrayIconImage& icon) = 0;
};

}  // namespace scorvel::platform
