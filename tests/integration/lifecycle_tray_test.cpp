// The tray icon on GTK under a private X server that has no tray host and no StatusNotifierItem
// watcher: it is created, takes its menu and tooltip, and hands menu choices and pointer events to
// its callbacks. And the pixmaps a StatusNotifierItem host is given.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/tray.h"
#include "platform/linux/tray_pixmap.h"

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

// Each pixel is the average of the area it covers, weighted by alpha: a transparent pixel gives
// its neighbour no colour, and each pixel leaves as A, R, G, B bytes.
TEST(TrayPixmapTest, AveragesTheCoveredAreaInPremultipliedAlpha) {
  using Pixel = std::array<std::uint8_t, 4>;
  constexpr Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0}, teal{0, 128, 128, 255};
  const auto image = [](int width, int height, std::vector<Pixel> pixels) {
    TrayIconImage out{width, height, {}};
    for (const Pixel& p : pixels) out.rgba.insert(out.rgba.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    TrayIconImage icon;
    int size;
    std::vector<std::uint8_t> argb;
  };
  const std::vector<Case> cases = {
      {"one colour, scaled down", image(4, 4, std::vector<Pixel>(16, teal)), 2,
       {255, 0, 128, 128, 255, 0, 128, 128, 255, 0, 128, 128, 255, 0, 128, 128}},
      {"half covered by a transparent pixel", image(2, 1, {red, clear}), 1, {128, 255, 0, 0}},
      {"a pixel split between two outputs, rows stretched", image(3, 1, {red, blue, blue}), 2,
       {255, 170, 0, 85, 255, 0, 0, 255, 255, 170, 0, 85, 255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TrayPixmap pixmap = tray_pixmap(c.icon, c.size);
    EXPECT_EQ(pixmap.size, c.size);
    EXPECT_EQ(pixmap.argb, c.argb);
  }
  EXPECT_TRUE(tray_pixmap({.width = 2, .height = 2, .rgba = {1, 2, 3}}, 16).argb.empty());
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
