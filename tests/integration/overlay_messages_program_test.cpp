// The overlay page's own messages and chrome on the real screen: the toast and the page bar show
// whole at the bottom centre, one above the other; a toast that runs out leaves without turning
// darker first; the tool's cursor is an image cursor the X server draws; and Ctrl+C's copy of the
// screen holds the screen and the ink, never the page bar or the cursor.

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_harness.h"
#include "util/png_codec.h"
#include "x_test_client.h"

#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace scorvel::overlay::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;
using ::scorvel::testing::read_file;
using ::scorvel::testing::x11::Grab;
using ::scorvel::testing::x11::Rgb;
using Screen = ::scorvel::testing::x11::XTestClient;

constexpr auto kStepDeadline = 30s;
constexpr int kWidth = 1920, kHeight = 1080;
// A white backdrop over the lower part of the screen: the messages show dark on it.
constexpr int kBackdropTop = 640;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kPenRed{255, 0, 0};

bool dark(Rgb c) { return std::max({c.r, c.g, c.b}) < 110; }

// Rows of the bottom centre (x 760-1160) that show something dark, grouped into runs.
struct Band {
  int top, bottom;  // inclusive
  int height() const { return bottom - top + 1; }
};
std::vector<Band> dark_runs(Screen& screen) {
  const Grab grab = screen.grab(760, kBackdropTop, 400, kHeight - kBackdropTop);
  std::vector<Band> runs;
  for (int y = kBackdropTop + 8; y < kHeight; ++y) {  // below the backdrop's own edge
    int n = 0;
    for (int x = 760; x < 1160; x += 2) n += dark(grab.at(x, y));
    if (n < 10) continue;
    if (!runs.empty() && runs.back().bottom == y - 1)
      runs.back().bottom = y;
    else
      runs.push_back({y, y});
  }
  return runs;
}

std::string describe(const std::vector<Band>& runs) {
  std::string text;
  for (const Band& r : runs) text += "[" + std::to_string(r.top) + "," + std::to_string(r.bottom) + "] ";
  return text.empty() ? "none" : text;
}

// Anything dark along the top edge of the screen, where the messages once landed.
bool dark_at_top(Screen& screen) {
  const Grab grab = screen.grab(760, 0, 400, 80);
  for (int y = 0; y < 80; y += 2)
    for (int x = 760; x < 1160; x += 2)
      if (dark(grab.at(x, y))) return true;
  return false;
}

class OverlayMessages : public ProgramTest {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
    ASSERT_NE(screen_.display(), nullptr);
    screen_.open_window(0, kBackdropTop, kWidth, kHeight - kBackdropTop, 0xffffff);
    ASSERT_TRUE(eventually([&] { return screen_.pixel(960, 1000).near(kWhite, 4); }, kStepDeadline))
        << "the backdrop never showed";
    std::filesystem::create_directories(home_ / "channel");
    program_.emplace(start_idle("messages", {"SCORVEL_TEST_CHANNEL=" + (home_ / "channel").string()},
                                SCORVEL_TEST_PROGRAM));
    ASSERT_TRUE(eventually([&] { return day_log().find("Registered toggle_drawing shortcut") != std::string::npos; }))
        << day_log();
    screen_.move_to(300, 300);
    const nlohmann::json change{{"from", "hidden"}, {"to", "drawing"}};
    ASSERT_TRUE(eventually([&] { return screen_.input_focus() != None; }, kStepDeadline));
    screen_.keys({XK_Control_L, XK_Shift_L, XK_a});
    ASSERT_TRUE(eventually([&] { return journal_count("overlay mode changed", change) > 0; }, kStepDeadline))
        << day_log();
  }
  void TearDown() override {
    if (program_) program_->expect_orderly_quit(20s);
  }

  // The test channel of scorvel-test: an event as the toolbar sends it.
  void emit(const std::string& event, const nlohmann::json& payload) {
    const std::filesystem::path folder = home_ / "channel";
    const auto file = folder / (std::to_string(++calls_) + ".call");
    {
      std::ofstream out(std::filesystem::path(file).concat(".part"));
      out << nlohmann::json{{"emit", event}, {"payload", payload}}.dump();
    }
    std::filesystem::rename(std::filesystem::path(file).concat(".part"), file);
    const auto reply = folder / (std::to_string(calls_) + ".reply");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(reply); }, kStepDeadline));
  }

  // The journal, for a failure's message: what the page did with the keys and actions.
  std::string journal_text() {
    std::string text;
    for (const auto& event : place_.journal()) text += event.dump() + "\n";
    return text;
  }
  Screen screen_;
  std::optional<Program> program_;
  int calls_ = 0;
};

TEST_F(OverlayMessages, TheToastAndThePageBarShowWholeAtTheBottomCentreAndTheToastGoesWithoutDarkening) {
  // A tool key's toast: one whole pill above the bottom edge, nothing at the top.
  screen_.keys({XK_2});
  std::vector<Band> runs;
  EXPECT_TRUE(eventually([&] {
    runs = dark_runs(screen_);
    return runs.size() == 1 && runs[0].height() >= 30;
  }, kStepDeadline)) << "the toast is not one whole pill at the bottom: " << describe(runs)
                     << (dark_at_top(screen_) ? " (something dark at the top edge)" : "");
  EXPECT_FALSE(dark_at_top(screen_));
  if (runs.size() == 1) {
    EXPECT_LE(runs[0].bottom, kHeight - 8) << "the toast touches the bottom edge";
  }

  // The page bar opens with its toast: two pills, the bar below, white between them.
  emit("toolbar-action", {{"type", "togglePages"}});
  EXPECT_TRUE(eventually([&] {
    runs = dark_runs(screen_);
    return runs.size() == 2 && runs[0].height() >= 30 && runs[1].height() >= 36;
  }, kStepDeadline)) << "no toast above a whole page bar: " << describe(runs);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(dark_at_top(screen_));
  const Band bar = runs[1];

  // The toast runs out: from its look as shown it goes, never darker on the way (each frame of a
  // fade laid over the last turns it darker on a view that keeps old pixels).
  const int row = (runs[0].top + runs[0].bottom) / 2;
  int left = 760;  // the pill's left edge: its text may be light at the centre
  {
    const Grab grab = screen_.grab(760, row, 400, 1);
    while (left < 1160 && !dark(grab.at(left, row))) ++left;
  }
  const int x = left + 5;  // inside the pill's padding, clear of its text
  const auto shade = [&] { const Rgb c = screen_.pixel(x, row); return c.r + c.g + c.b; };
  const int shown = shade();
  int darkest = shown;
  const bool gone = eventually([&] {
    const int now = shade();
    darkest = std::min(darkest, now);
    return Rgb{now / 3, now / 3, now / 3}.near(kWhite, 6);
  }, kStepDeadline);
  EXPECT_TRUE(gone) << "the toast never went";
  EXPECT_GE(darkest, shown - 12) << "the toast turned darker before it went (" << shown << " -> " << darkest << ")";
  // The page bar stays, whole.
  runs = dark_runs(screen_);
  ASSERT_EQ(runs.size(), 1u) << describe(runs);
  EXPECT_GE(runs[0].height(), bar.height()) << describe(runs);
  EXPECT_LE(runs[0].bottom, kHeight - 8) << describe(runs);
}

// The pixels of the clipboard's image (empty when none comes).
png::Image pasted_image() {
  std::string out;
  FILE* pipe = ::popen("timeout 5 xclip -selection clipboard -t image/png -o 2>/dev/null", "r");
  if (!pipe) return {};
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  auto image = png::decode_image(std::vector<std::uint8_t>(out.begin(), out.end()));
  return image ? *image : png::Image{};
}

Rgb at(const png::Image& image, int x, int y) {
  const std::size_t i = (std::size_t(y) * image.width + std::size_t(x)) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
}

TEST_F(OverlayMessages, ThePenIsAnXCursorAndTheScreenCopyHoldsTheInkButNotTheChrome) {
  emit("toolbar-action", {{"type", "togglePages"}});
  std::vector<Band> runs;
  ASSERT_TRUE(eventually([&] { return (runs = dark_runs(screen_)).size() == 2; }, kStepDeadline))
      << describe(runs) << "\n" << day_log() << journal_text();
  const Band bar = runs[1];

  // A stroke over the backdrop, then the pointer rests over white, away from it.
  const int y0 = 760;
  screen_.move_to(400, y0);
  screen_.button(1, true);
  for (int i = 1; i <= 60; ++i) {
    screen_.move_to(400 + 5 * i, y0);
    std::this_thread::sleep_for(8ms);
  }
  screen_.button(1, false);
  const int rest_x = 1300, rest_y = 820;
  screen_.move_to(rest_x, rest_y);
  ASSERT_TRUE(eventually([&] { return screen_.grab(400, y0 - 4, 300, 9).near(550, y0, 4, [](Rgb c) { return c.near(kPenRed, 60); }); },
                         kStepDeadline)) << "the stroke never showed";

  // Over the canvas the X server draws the pen: its picture in the pen's colour, hot spot at the tip.
  const auto pen = [&] {
    XFixesCursorImage* cursor = XFixesGetCursorImage(screen_.display());
    if (!cursor) return false;
    int red = 0;
    for (int i = 0; i < cursor->width * cursor->height; ++i) {
      const unsigned long p = cursor->pixels[i];
      red += ((p >> 24) & 0xff) > 200 && ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 80 && (p & 0xff) < 80;
    }
    const bool seen = cursor->width == 32 && cursor->height == 32 && cursor->xhot == 12 && cursor->yhot == 26 && red > 20;
    XFree(cursor);
    return seen;
  };
  EXPECT_TRUE(eventually(pen, kStepDeadline)) << "the pointer over the canvas is not the X server's pen cursor";
  // The picture is the overlay window's own pointer, made once: the moves of a stroke keep the
  // same X cursor (a CSS picture cursor is made anew with every move, which holds the ink back).
  ASSERT_TRUE(eventually([&] { return day_log().find("Overlay pointer picture set: 32x32 at scale 1") != std::string::npos; },
                         kStepDeadline)) << day_log();
  const auto cursor_serial = [&] {
    XFixesCursorImage* cursor = XFixesGetCursorImage(screen_.display());
    const unsigned long serial = cursor ? cursor->cursor_serial : 0;
    if (cursor) XFree(cursor);
    return serial;
  };
  const unsigned long made = cursor_serial();
  const int y1 = 900;
  screen_.move_to(400, y1);
  screen_.button(1, true);
  for (int x = 420; x <= 480; x += 20) screen_.move_to(x, y1);
  ASSERT_TRUE(eventually([&] { return screen_.grab(470, y1 - 4, 20, 9).near(480, y1, 4, [](Rgb c) { return c.near(kPenRed, 60); }); },
                         kStepDeadline)) << "the second stroke never reached its end";
  screen_.button(1, false);
  EXPECT_EQ(cursor_serial(), made) << "the moves of a stroke made the pen cursor anew";
  screen_.move_to(rest_x, rest_y);
  // No picture of the cursor where it rests, nor once it has left the canvas for the page bar
  // (the server shows the bar's cursor, and the screen has been painted since).
  const auto red_near_rest = [&] {
    return screen_.grab(rest_x - 40, rest_y - 40, 80, 80).near(rest_x, rest_y, 36, [](Rgb c) { return c.near(kPenRed, 90); });
  };
  ASSERT_TRUE(screen_.painted());
  EXPECT_FALSE(red_near_rest()) << "a cursor picture is painted on the screen";
  screen_.move_to(960, (bar.top + bar.bottom) / 2);
  EXPECT_TRUE(eventually([&] { return !pen(); }, kStepDeadline)) << "the pen cursor stayed over the page bar";
  ASSERT_TRUE(screen_.painted());
  EXPECT_FALSE(red_near_rest()) << "the cursor's old picture stayed on the screen";
  screen_.move_to(rest_x, rest_y);

  // Ctrl+C copies the screen: the ink is in it, the page bar and the cursor are not.
  const auto copies = [&] {
    std::size_t n = 0;
    for (const auto& event : place_.journal())
      n += event.value("message", "") == "clipboard tip shown" && event.value("detail", nlohmann::json()).value("type", "") == "screen";
    return n;
  };
  const std::size_t before = copies();
  screen_.keys({XK_Control_L, XK_c});
  png::Image copy;
  ASSERT_TRUE(eventually([&] {
    if (copies() <= before) return false;
    copy = pasted_image();
    return copy.width == kWidth && copy.height == kHeight;
  }, kStepDeadline)) << "no screen copy on the clipboard (" << copy.width << "x" << copy.height << ")\n" << day_log() << journal_text();
  bool ink = false;
  for (int x = 450; x < 650 && !ink; ++x) ink = at(copy, x, y0).near(kPenRed, 60);
  EXPECT_TRUE(ink) << "the copy lacks the ink";
  int chrome = 0;
  for (int y = bar.top; y <= bar.bottom; ++y)
    for (int x = 900; x < 1020; ++x) chrome += dark(at(copy, x, y));
  EXPECT_EQ(chrome, 0) << "the page bar is in the copy";
  int cursor = 0;
  for (int y = rest_y - 36; y <= rest_y + 36; ++y)
    for (int x = rest_x - 36; x <= rest_x + 36; ++x) cursor += at(copy, x, y).near(kPenRed, 90);
  EXPECT_EQ(cursor, 0) << "the cursor is in the copy";
}

}  // namespace
}  // namespace scorvel::overlay::live
