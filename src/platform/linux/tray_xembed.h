#pragma once
// The tray icon in an XEmbed system tray: a GtkStatusIcon with a GtkMenu on the right click.
// Without a tray host on the desktop the icon simply stays unembedded; nothing fails.

#include <expected>
#include <memory>
#include <string>

#include "platform/linux/tray_protocol.h"

namespace scorvel::platform::linux_backend {

class XEmbedTrayIcon final : public TrayProtocol {
 public:
  // Shows `content`; fails when the picture is not a whole RGBA image or GTK makes no icon.
  static std::expected<std::unique_ptr<XEmbedTrayIcon>, std::string> create(const TrayContent& content,
                                                                            TrayEvents& events);
  ~XEmbedTrayIcon() override;
  XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
  XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;

  void set_menu(const std::vector<TrayMenuItem>& menu) override;
  void set_tooltip(const std::string& tooltip) override;
  void set_icon(const TrayIconImage& icon) override;
  void set_visible(bool visible) override;
  bool embedded() const override;
  void activate_menu_item(const std::string& id) override;

  struct Impl;

 private:
  explicit XEmbedTrayIcon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether `icon` is a whole RGBA image GTK can show.
bool tray_image_valid(const TrayIconImage& icon);

}  // namespace scorvel::platform::linux_backend
