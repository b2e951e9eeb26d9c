// The tray icon on GTK under a private X server that has no tray host: it is created, takes its
// menu and tooltip, and hands menu choices and pointer events to its callbacks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/tray.h"

namespace scorvel::platform::linux_backend {
namespace {

TrayIconImage square(int size) {
  TrayIconImage image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 4), 200)};
  return image;
}

TEST(LinuxTrayTest, WorksOnADesktopWithoutATrayHost) {
  LinuxTray tray;
  EXPECT_FALSE(tray.set_menu({}).has_value());  // no icon yet

  std::vector<std::string> chosen;
  TrayCallbacks callbacks;
  callbacks.on_menu = [&](const std::string& id) { chosen.push_back(id); };
  auto created = tray.create(square(32), "Scorvel - Screen annotation",
                             {{.id = "settings", .text = "Settings"}, {}, {.id = "quit", .text = "Quit"}},
                             std::move(callbacks));
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_FALSE(tray.embedded());  // openbox and Xvfb offer no notification area

  EXPECT_TRUE(tray.set_tooltip("Pemberlo Scorvel - 屏幕标注工具").has_value());
  EXPECT_TRUE(tray.set_menu({{.id = "screenshot", .text = "截图"}, {.id = "quit", .text = "退出"}}).has_value());
  tray.activate_menu_item("quit");
  tray.activate_menu_item("settings");  // gone with the old menu
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});

  EXPECT_TRUE(tray.set_icon(square(64)).has_value());
  EXPECT_FALSE(tray.set_icon({.width = 4, .height = 4, .rgba = {1, 2, 3}}).has_value());
  tray.set_visible(false);
  tray.set_visible(true);
  EXPECT_FALSE(tray.create(square(16), "again", {}, {}).has_value());
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
