#pragma once

#include <optional>

#include "platform/tray.h"

namespace scorvel::platform::fake {

class FakeTray final : public Tray {
 public:
  std::expected<void, std::string> create(const TrayIconImage& image, std::string tip,
                                          std::vector<TrayMenuItem> items,
                                          TrayCallbacks cbs) override {
    if (create_failure) return std::unexpected(*create_failure);
    icon = image;
    tooltip = std::move(tip);
    menu = std::move(items);
    callbacks = std::move(cbs);
    created = true;
    visible = true;
    return {};
  }
  std::expected<void, std::string> set_menu(std::vector<TrayMenuItem> items) override {
    if (menu_failure) return std::unexpected(*menu_failure);
    menu = std::move(items);
    return {};
  }
  std::expected<void, std::string> set_tooltip(std::string tip) override {
    tooltip = std::move(tip);
    return {};
  }
  void set_visible(bool shown) override { visible = shown; }

  void click() { if (callbacks.on_activate) callbacks.on_activate(); }
  void choose(const std::string& id) { if (callbacks.on_menu) callbacks.on_menu(id); }

  bool created = false;
  bool visible = false;
  TrayIconImage icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  TrayCallbacks callbacks;
  std::optional<std::string> create_failure;
  std::optional<std::string> menu_failure;
};

}  // namespace scorvel::platform::fake
