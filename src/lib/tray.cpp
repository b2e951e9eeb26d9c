/*
 * Creates the tray icon, gives it a menu in the native language and turns its events into actions.
 * The icon starts with an empty menu and with callbacks that stay quiet until the lifecycle's
 * handler flags are set, so creation has to come before registration. After that, a menu choice is
 * matched by its id and leads to a screenshot, the settings window or a quit, while a left click
 * toggles drawing. The texts follow `chinese_ui`, read afresh whenever the menu is built.
 */
#include "lib/tray.h"

#include "capture/capture.h"
#include "diagnostics/journal.h"
#include "lib/lifecycle.h"
#include "lib/quit.h"
#include "lib/settings_window.h"
#include "overlay/modes.h"
#include "state/app_state.h"
#include "util/log.h"

namespace scorvel::lib {

namespace {

// The id is the same in both languages and is what a menu event is matched against; only the shown
// text changes.
struct MenuText {
  std::string_view id;
  std::string_view english;
  std::string_view chinese;
};

constexpr MenuText kScreenshot{"screenshot", "Screenshot", "截图"};
constexpr MenuText kSettings{"settings", "Settings", "设置"};
constexpr MenuText kHelp{"help", "Help", "使用帮助"};
constexpr MenuText kAbout{"about", "About", "关于"};
constexpr MenuText kQuit{"quit", "Quit", "退出"};

platform::TrayMenuItem item(const MenuText& text, bool chinese) {
  return {.id = std::string(text.id), .text = std::string(chinese ? text.chinese : text.english)};
}

// An item with neither id nor text stands for the dividing line.
platform::TrayMenuItem separator() { return {}; }

}  // namespace

std::string tray_tooltip(bool chinese) {
  return chinese ? "Pemberlo Scorvel - 屏幕标注工具" : "Scorvel - Screen annotation";
}

platform::TrayMenuItem quit_menu_item(bool chinese) { return item(kQuit, chinese); }

std::vector<platform::TrayMenuItem> tray_menu_items(bool chinese) {
  return {item(kScreenshot, chinese), separator(), item(kSettings, chinese), item(kHelp, chinese),
          item(kAbout, chinese),      separator(), quit_menu_item(chinese)};
}

std::expected<void, std::string> create_tray_icon(shell::App& app) {
  auto& lc = lifecycle(app);
  platform::Tray* tray = app.platform().tray;
  // A platform without a tray makes creation fail, and with it the set-up.
  if (!tray) return std::unexpected(std::string("no tray facility"));
  const platform::RgbaImage& icon = brand_icon_image();

  // The handlers are turned on later in the set-up; a late callback after the application has
  // begun to go finds its lease lapsed.
  platform::TrayCallbacks callbacks;
  // Two conditions must hold: the application can still be leased, and the handlers have been
  // turned on. The callback captures a handle rather than the application itself, as the tray may
  // call late.
  callbacks.on_menu = [handle = app.handle()](const std::string& id) {
    if (auto lease = handle.lease(); lease && lifecycle(*lease).tray_menu_handler) on_tray_menu_event(*lease, id);
  };
  callbacks.on_icon_event = [handle = app.handle()](const platform::TrayIconEvent& event) {
    if (auto lease = handle.lease(); lease && lifecycle(*lease).tray_icon_handler) on_tray_icon_event(*lease, event);
  };
  auto created = tray->create(platform::TrayIconImage{icon.width, icon.height, icon.rgba}, tray_tooltip(app.state<state::AppState>().chinese_ui.load()), {}, std::move(callbacks));
  if (!created) return std::unexpected(created.error());
  // Set before the menu is built, since build_tray_menu does nothing while it is false. A menu
  // that fails to build does not undo the icon, so its result is dropped.
  lc.tray_exists = true;
  (void)build_tray_menu(app);
  return {};
}

// Can be called again to put menu and tooltip into the current language.
std::expected<void, std::string> build_tray_menu(shell::App& app) {
  const bool chinese = app.state<state::AppState>().chinese_ui.load();
  auto& lc = lifecycle(app);
  platform::Tray* tray = app.platform().tray;
  // No tray icon is not an error: there is simply nothing to update.
  if (!lc.tray_exists || !tray) return {};
  // A failed menu returns at once and leaves the tooltip as it was.
  if (auto set = tray->set_menu(tray_menu_items(chinese)); !set) return set;
  return tray->set_tooltip(tray_tooltip(chinese));
}

void register_tray_handlers(shell::App& app) {
  auto& lc = lifecycle(app);
  if (!lc.tray_exists) return;
  lc.tray_menu_handler = true;
  lc.tray_icon_handler = true;
}

// An id that matches no item is ignored.
void on_tray_menu_event(shell::App& app, std::string_view id) {
  auto& lc = lifecycle(app);
  if (id == kScreenshot.id) {
    // The request is given a delay from the lifecycle's timings. A refusal is only logged, so the
    // tray goes on working.
    if (auto started = capture::request_screenshot(app, lc.timings.tray_screenshot_delay); !started)
      log::warn(log::target::lib, "Screenshot failed: {}", started.error());
  } else if (id == kSettings.id) {
    open_settings_window(app, std::nullopt);
  } else if (id == kHelp.id) {
    open_settings_window(app, "help");
  } else if (id == kAbout.id) {
    open_settings_window(app, "about");
  } else if (id == kQuit.id) {
    request_quit(app, "tray", lc.timings.tray_quit_limit);
  }
}

void on_tray_icon_event(shell::App& app, const platform::TrayIconEvent& event) {
  using platform::TrayIconEvent;
  // A click reports the button going down and coming up; acting on the release alone makes one
  // click toggle once. Other buttons and event kinds end here.
  if (event.kind != TrayIconEvent::Kind::Click || event.button != platform::TrayMouseButton::Left ||
      event.state != platform::TrayButtonState::Up)
    return;
  diagnostics::record_diagnostic_event(app.state<state::AppState>().diagnostics, "session", "toggle drawing requested",
                                       nlohmann::json{{"reason", "tray"}});
  overlay::toggle_drawing_mode(app);
}

}  // namespace scorvel::lib
