/*
 * Keeps the tray's state in plain fields and lets a test play the user. The create call stores the
 * callbacks, and the click, icon-event and menu helpers then invoke them synchronously on the
 * calling thread. Nothing here locks, so use it from one thread at a time.
 */
#pragma once

#include <optional>

#include "platform/tray.h"

namespace scorvel::platform::fake {

class FakeTray final : public Tray {
 public:
  std::expected<void, std::string> create(const TrayIconImage& image, std::string tip,
                                          std::vector<TrayMenuItem> items,
                                          TrayCallbacks cbs) override {
    // Checked before anything is stored, so a failed creation leaves the earlier state and
    // callbacks untouched.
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
    if (tooltip_failure) return std::unexpected(*tooltip_failure);
    tooltip = std::move(tip);
    return {};
  }
  void set_visible(bool shown) override {
    visible = shown;
    // Counts calls, not transitions: showing an already visible icon adds one, while the showing
    // done by creation adds none.
    ++visibility_changes;
  }
  std::expected<void, std::string> set_icon(const TrayIconImage& image) override {
    // Needs a successful creation first, unlike the menu and tooltip setters, which work without
    // one.
    if (!created) return std::unexpected(std::string("no tray icon"));
    icon = image;
    return {};
  }

  // A left click as the desktop reports it: press, release, then activation.
  void click() {
    fire({.kind = TrayIconEvent::Kind::Click, .button = TrayMouseButton::Left, .state = TrayButtonState::Down});
    fire({.kind = TrayIconEvent::Kind::Click, .button = TrayMouseButton::Left, .state = TrayButtonState::Up});
    if (callbacks.on_activate) callbacks.on_activate();
  }
  void fire(const TrayIconEvent& event) {
    // Before creation the callback is empty and the event is dropped.
    if (callbacks.on_icon_event) callbacks.on_icon_event(event);
  }
  // The id is passed on without being looked up in the menu, so a test can also send an unknown
  // one.
  void choose(const std::string& id) { if (callbacks.on_menu) callbacks.on_menu(id); }

  bool created = false;
  bool visible = false;
  int visibility_changes = 0;
  TrayIconImage icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  TrayCallbacks callbacks;
  std::optional<std::string> create_failure;
  std::optional<std::string> menu_failure;
  std::optional<std::string> tooltip_failure;
};

}  // namespace scorvel::platform::fake
