// A pin of the clipboard's image on the private desktop, as a user makes one: xclip holds a PNG
// on the clipboard, the pin shortcut is pressed through XTest, and build/scorvel maps a pin window
// centred on the pointer that shows those very pixels; Esc on the focused pin closes it and
// deletes its image file.

#include <csignal>

#include "program_harness.h"
#include "util/png_codec.h"
#include "x_test_client.h"

#include <X11/keysym.h>

namespace scorvel::pin::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;
using ::scorvel::testing::x11::ClipboardOwner;
using ::scorvel::testing::x11::Rgb;
using TestClient = ::scorvel::testing::x11::XTestClient;

constexpr auto kStepDeadline = 20s;

using PinProgram = ProgramTest;

TEST_F(PinProgram, TheClipboardImageIsPinnedAtThePointerAndEscOnThePinClosesIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);

  // 64 × 48: red on the left half, blue on the right.
  constexpr int kWidth = 64, kHeight = 48;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < kHeight; ++y)
    for (int px = 0; px < kWidth; ++px) {
      if (px < kWidth / 2) rgba.insert(rgba.end(), {220, 30, 40, 255});
      else rgba.insert(rgba.end(), {20, 60, 230, 255});
    }
  auto png = png::encode_rgba(rgba, kWidth, kHeight);
  ASSERT_TRUE(png);
  const fs::path source = home_ / "clip.png";
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  ClipboardOwner owner(source);
  ASSERT_GT(owner.pid(), 0);

  Program program = start_idle("pin");
  ASSERT_TRUE(eventually([&] {
    return day_log().find("Registered pin_from_clipboard shortcut: Alt+D") != std::string::npos;
  })) << day_log();

  // Centred on the pointer at (400, 300): the image at (368, 276), the window 12 pixels around it.
  x.move_to(400, 300);
  x.keys({XK_Alt_L, XK_d});
  std::vector<TestClient::Placed> pins;
  ASSERT_TRUE(eventually([&] {
    pins = x.mapped_windows_of(program.pid());
    return pins.size() == 1;
  }, kStepDeadline)) << day_log();
  EXPECT_EQ(pins[0].x, 356);
  EXPECT_EQ(pins[0].y, 264);
  EXPECT_EQ(pins[0].width, 88);
  EXPECT_EQ(pins[0].height, 72);

  // The screen shows the image's pixels where they were placed.
  const Rgb red{220, 30, 40}, blue{20, 60, 230};
  ASSERT_TRUE(eventually([&] {
    return x.pixel(370, 278).near(red) && x.pixel(398, 322).near(red) && x.pixel(402, 278).near(blue) &&
           x.pixel(429, 322).near(blue);
  }, kStepDeadline)) << "left " << x.pixel(380, 300).r << "," << x.pixel(380, 300).g << "," << x.pixel(380, 300).b
                     << " right " << x.pixel(420, 300).r << "," << x.pixel(420, 300).g << "," << x.pixel(420, 300).b;

  const fs::path file = place_.runtime_dir() / "Tindrelo" / "pin-1.png";
  ASSERT_TRUE(fs::exists(file));

  // A click on the image (below the action buttons, away from the resize corner) gives the pin
  // the focus; Esc then closes it and its file goes with it.
  x.move_to(380, 318);
  x.click();
  // Once the keyboard focus is in the pin (not merely the window manager naming it active), one
  // Esc closes it and its file goes with it.
  ASSERT_TRUE(eventually([&] { return x.has_keyboard_focus(pins[0].window); }, kStepDeadline));
  x.keys({XK_Escape});
  EXPECT_TRUE(eventually([&] { return x.mapped_windows_of(program.pid()).empty() && !fs::exists(file); },
                         kStepDeadline))
      << day_log();

  program.signal(SIGINT);
  auto ended = program.wait(10s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->code, 0) << program.err();
}

}  // namespace
}  // namespace scorvel::pin::live
