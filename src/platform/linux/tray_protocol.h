#pragma once
// One way of showing the tray icon on the desktop: the XEmbed system tray or a
// StatusNotifierItem host. The tray facility keeps the icon's picture, tooltip and menu, shows
// them through one protocol at a time and hears back from it through TrayEvents.
//
// Threads: UI thread only.

#include <string>
#include <vector>

#include "platform/tray.h"

namespace scorvel::platform::linux_backend {

class TrayEvents {
 public:
  virtual void menu_chosen(const std::string& id) = 0;
  virtual void icon_event(const TrayIconEvent& event) = 0;
  virtual void activated() = 0;
  // The protocol cannot show the icon any more; the tray picks another one later, never from
  // inside this call.
  virtual void protocol_failed(const std::string& reason) = 0;

 protected:
  ~TrayEvents() = default;
};

// The whole state a protocol shows; it is given the state again whenever a part changes.
struct TrayContent {
  TrayIconImage icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool visible = true;
};

class TrayProtocol {
 public:
  virtual ~TrayProtocol() = default;
  virtual void set_menu(const std::vector<TrayMenuItem>& menu) = 0;
  virtual void set_tooltip(const std::string& tooltip) = 0;
  virtual void set_icon(const TrayIconImage& icon) = 0;
  virtual void set_visible(bool visible) = 0;
  // For checks: whether a tray host shows the icon, and the user choosing a menu item.
  virtual bool embedded() const = 0;
  virtual void activate_menu_item(const std::string& id) = 0;
};

}  // namespace scorvel::platform::linux_backend
