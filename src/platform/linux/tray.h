#pragma once
// The tray icon on GTK 3: a GtkStatusIcon (XEmbed system tray). Without a tray host on the
// desktop the icon simply stays unembedded; nothing fails.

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

  // For checks under a real desktop: whether a tray host has embedded the icon.
  bool embedded() const;
  // Lets a check play the user: the menu item `id` chosen, or a pointer event on the icon.
  void activate_menu_item(const std::string& id);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scorvel::platform::linux_backend
