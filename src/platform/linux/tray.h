#pragma once
// The tray icon on Linux. Where a StatusNotifierItem watcher owns its name on the session bus
// (KDE Plasma, GNOME's AppIndicator extension, XFCE's and Cinnamon's applets, waybar, ...) the
// icon is a StatusNotifierItem; otherwise it is a GtkStatusIcon for an XEmbed system tray, which
// simply stays unembedded on a desktop without one. The tray follows the watcher as it comes and
// goes, and never shows both icons at once.

#include <memory>

#include "platform/tray.h"

namespace scorvel::platform::linux_backend {

class LinuxTray final : public Tray {
 public:
  LinuxTray();
  ~LinuxTray() override;
  LinuxTray(const LinuxTray&) = delete;
  LinuxTray& operator=(const LinuxTray&) = delete;

  std::expected<void, std::string> create(const TrayIconImage& icon, std::string tooltip,
                                          std::vector<TrayMenuItem> menu, TrayCallbacks callbacks) override;
  std::expected<void, std::string> set_menu(std::vector<TrayMenuItem> menu) override;
  std::expected<void, std::string> set_tooltip(std::string tooltip) override;
  void set_visible(bool visible) override;
  std::expected<void, std::string> set_icon(const TrayIconImage& icon) override;

  // For checks under a real desktop: whether a tray host shows the icon (embedded it, or took
  // the StatusNotifierItem's registration).
  bool embedded() const;
  // Lets a check play the user: the menu item `id` chosen.
  void activate_menu_item(const std::string& id);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scorvel::platform::linux_backend
