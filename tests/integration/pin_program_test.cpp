// Pins on the private desktop, made as a user makes them. xclip holds a PNG on the clipboard, the
// pin shortcut is pressed through XTest, and build/scorvel maps a pin window centred on the
// pointer that shows those very pixels; Esc on the focused pin closes it and deletes its image
// file. A capture's selection pinned with the Pin action stays on screen where it was, as it was,
// and a second capture in the same run takes its drag and pins too. A desktop switch while drawing
// takes the pins and the pinned toolbar along with the overlay.

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

#include "pin_shortcut.h"
#include "program_harness.h"
#include "util/png_codec.h"
#include "split_image.h"
#include "x_test_client.h"

#include <fmt/format.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

namespace scorvel::pin::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;
using ::scorvel::testing::x11::ClipboardOwner;
using ::scorvel::testing::x11::Rgb;
using TestClient = ::scorvel::testing::x11::XTestClient;

constexpr auto kStepDeadline = 20s;

class PinProgram : public ProgramTest {
 protected:
  // xclip holds the 64 × 48 image (red on the left half, blue on the right) on the clipboard;
  // then the program starts and registers its pin shortcut.
  Program start_with_clipboard_image(TestClient& x, const std::string& name) {
    const fs::path source = home_ / "clip.png";
    EXPECT_TRUE(::scorvel::testing::write_split_png(source, 64, 48, ::scorvel::testing::Split::LeftRight,
                                                    {220, 30, 40}, {20, 60, 230}));
    clipboard_.emplace(source);
    EXPECT_GT(clipboard_->pid(), 0);
    EXPECT_TRUE(eventually([&] { return x.clipboard_has_owner(); }, kStepDeadline)) << "xclip did not take the clipboard";
    Program program = start_idle(name);
    EXPECT_TRUE(eventually([&] {
      return day_log().find("Registered pin_from_clipboard shortcut: Alt+D") != std::string::npos;
    })) << day_log();
    return program;
  }

  std::optional<ClipboardOwner> clipboard_;
};

TEST_F(PinProgram, TheClipboardImageIsPinnedAtThePointerAndEscOnThePinClosesIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);

  Program program = start_with_clipboard_image(x, "pin");
  ASSERT_FALSE(HasFailure());

  // Centred on the pointer at (400, 300): the image at (368, 276), the window 12 pixels around it.
  const std::vector<TestClient::Placed> pins = pin_clipboard_at(x, program.pid(), 400, 300, kStepDeadline);
  ASSERT_EQ(pins.size(), 1u) << day_log();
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
  ASSERT_TRUE(eventually([&] { return x.has_keyboard_focus(pins[0].window); }, kStepDeadline))
      << "the pin is " << std::hex << pins[0].window << "; " << x.describe_focus() << "; " << x.pointer_report() << "\n" << day_log();
  x.keys({XK_Escape});
  EXPECT_TRUE(eventually([&] { return x.mapped_windows_of(program.pid()).empty() && !fs::exists(file); },
                         kStepDeadline))
      << day_log();

  program.expect_orderly_quit(10s);
}

// Every drag of a pin moves it, and by as much as the pointer went, the first one as soon as the
// pin shows included: the grip stays under the pointer, the release ends the drag, and the next
// press, at once, starts the next one.
TEST_F(PinProgram, EveryDragMovesThePinUnderThePointer) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_with_clipboard_image(x, "pin-drag");
  ASSERT_FALSE(HasFailure());
  std::vector<TestClient::Placed> pins = pin_clipboard_at(x, program.pid(), 400, 300, kStepDeadline);
  ASSERT_EQ(pins.size(), 1u) << day_log();
  const Window pin = pins[0].window;
  const auto place = [&] {
    for (const auto& window : x.mapped_windows_of(program.pid()))
      if (window.window == pin) return std::pair{window.x, window.y};
    return std::pair{-1, -1};
  };
  ASSERT_EQ(place(), (std::pair{356, 264}));
  // The user grabs the pin as soon as it shows whole: its picture is painted from the window's
  // first frame on, its glow comes with its page, which takes the presses. The page may still be
  // busy then, and the moves it missed come to it merged into one beyond the pin.
  const Rgb red{220, 30, 40};
  ASSERT_TRUE(eventually([&] { return x.pixel(380, 318).near(red); }, kStepDeadline)) << "the pin's image never showed";
  ASSERT_TRUE(eventually([&] {
    const Rgb glow = x.pixel(366, 300);
    return glow.b > 60 && glow.b > glow.r + 40;
  }, kStepDeadline)) << "the pin's glow never showed";

  // Grabbed on the image below its buttons, each time at the same spot of the pin; the last drag
  // is a flick, whose one move leaves the pin before the page hears of it.
  constexpr int kDx = 60, kDy = 45;
  constexpr int kSteps[] = {15, 15, 15, 1};
  for (int drag = 1; drag <= 4; ++drag) {
    const int steps = kSteps[drag - 1];
    const auto [left, top] = place();
    x.move_to(left + 24, top + 54);
    x.button(1, true);
    for (int i = 0; i < steps; ++i) {
      x.move_by(kDx / steps, kDy / steps);
      std::this_thread::sleep_for(15ms);
    }
    x.button(1, false);
    const std::pair expected{left + kDx, top + kDy};
    std::pair<int, int> now;
    EXPECT_TRUE(eventually([&] { return (now = place()) == expected; }, kStepDeadline))
        << "drag " << drag << ": the pin is at " << now.first << "," << now.second << ", the grip was taken to put it at "
        << expected.first << "," << expected.second << "\n" << day_log();
    if (now != expected) break;
  }
  program.expect_orderly_quit(10s);
}

// A clipboard image larger than the screen becomes a pin scaled down to fit it, margin included
// (the screen has no panels: its work area is all of it), and the close button of its bar, shown
// on hover at the top right, is on the screen and closes it with one click.
TEST_F(PinProgram, AnImageLargerThanTheScreenIsPinnedScaledDownWithItsBarOnTheScreen) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  const int screen_w = DisplayWidth(x.display(), DefaultScreen(x.display()));
  const int screen_h = DisplayHeight(x.display(), DefaultScreen(x.display()));
  const fs::path source = home_ / "large.png";
  ASSERT_TRUE(::scorvel::testing::write_split_png(source, 2400, 1600, ::scorvel::testing::Split::LeftRight,
                                                  {220, 30, 40}, {20, 60, 230}));
  clipboard_.emplace(source);
  ASSERT_TRUE(eventually([&] { return x.clipboard_has_owner(); }, kStepDeadline));
  Program program = start_idle("large");
  ASSERT_TRUE(eventually([&] {
    return day_log().find("Registered pin_from_clipboard shortcut: Alt+D") != std::string::npos;
  })) << day_log();

  const auto pins = pin_clipboard_at(x, program.pid(), screen_w / 2, screen_h / 2, kStepDeadline);
  ASSERT_EQ(pins.size(), 1u) << day_log();
  const auto& pin = pins[0];
  EXPECT_GE(pin.x, 0);
  EXPECT_GE(pin.y, 0);
  EXPECT_LE(pin.x + pin.width, screen_w);
  EXPECT_LE(pin.y + pin.height, screen_h);
  // The image keeps its proportions: 3 by 2 inside the 12-pixel margin.
  EXPECT_NEAR(double(pin.width - 24) / (pin.height - 24), 1.5, 0.01) << pin.width << "x" << pin.height;

  // The close button: the bar's last, 26 pixels square, 18 pixels in from the top right corner.
  const int close_x = pin.x + pin.width - 18 - 13, close_y = pin.y + 18 + 13;
  x.move_to(close_x - 40, close_y + 60);
  x.move_to(close_x, close_y);
  // The bar's dark panel over the image's blue half once the pointer is over the pin.
  ASSERT_TRUE(eventually([&] { const auto p = x.pixel(close_x - 9, close_y - 9); return p.b < 80 && p.r < 80; },
                         kStepDeadline))
      << "no bar at the top right";
  x.click();
  EXPECT_TRUE(eventually([&] { return x.mapped_windows_of(program.pid()).empty(); }, kStepDeadline)) << day_log();

  program.expect_orderly_quit(10s);
}

// Each opacity step of a pin shows the exact blend of its image and what lies below, the steps
// down included (a view without compositing keeps the last frame's pixels unless it is repainted
// whole). The opacity is read from one channel of the red half over a backdrop without red, and
// every other channel must agree with it.
TEST_F(PinProgram, EveryOpacityStepShowsTheBlendOfImageAndBackdrop) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  const std::array<std::uint8_t, 3> red{220, 30, 40}, blue{20, 60, 230};
  const Rgb backdrop{0, 200, 0};
  x.open_window(250, 200, 300, 200, 0x00c800);

  const fs::path source = home_ / "clip.png";
  ASSERT_TRUE(::scorvel::testing::write_split_png(source, 200, 120, ::scorvel::testing::Split::LeftRight, red, blue));
  clipboard_.emplace(source);
  ASSERT_TRUE(eventually([&] { return x.clipboard_has_owner(); }, kStepDeadline));
  Program program = start_idle("opacity");
  ASSERT_TRUE(eventually([&] {
    return day_log().find("Registered pin_from_clipboard shortcut: Alt+D") != std::string::npos;
  })) << day_log();
  ASSERT_EQ(pin_clipboard_at(x, program.pid(), 400, 300, kStepDeadline).size(), 1u) << day_log();
  // The image lies at (300, 240)-(500, 360); these points are clear of its buttons and toasts.
  const int red_x = 320, blue_x = 470, y = 300;
  const auto blend = [&](const std::array<std::uint8_t, 3>& image, double opacity) {
    const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a * opacity + b * (1 - opacity))); };
    return Rgb{mix(image[0], backdrop.r), mix(image[1], backdrop.g), mix(image[2], backdrop.b)};
  };
  const auto seen_opacity = [&] { return x.pixel(red_x, y).r / 220.0; };
  const auto exact = [&](double opacity) {
    return x.pixel(red_x, y).near(blend(red, opacity), 6) && x.pixel(blue_x, y).near(blend(blue, opacity), 6);
  };
  ASSERT_TRUE(eventually([&] { return exact(1.0); }, kStepDeadline)) << "the pin never showed its image";

  x.move_to(400, 300);
  const KeyCode ctrl = XKeysymToKeycode(x.display(), XK_Control_L);
  const auto notches = [&](unsigned button, int count) {
    XTestFakeKeyEvent(x.display(), ctrl, True, CurrentTime);
    for (int i = 0; i < count; ++i) x.click(button);
    XTestFakeKeyEvent(x.display(), ctrl, False, CurrentTime);
    XSync(x.display(), False);
  };
  // Down, down again, then up: each notch is one step of 5 %, whatever delta the web view gives
  // a notch, and each step shows exactly.
  double before = 1.0;
  for (const auto& [button, count, expected] : {std::tuple{5u, 3, 0.85}, {5u, 4, 0.65}, {4u, 2, 0.75}}) {
    SCOPED_TRACE(::testing::Message() << count << " notches with button " << button);
    notches(button, count);
    double now = before;
    ASSERT_TRUE(eventually([&] {
      now = seen_opacity();
      return std::abs(now - expected) < 0.015 && exact(now);
    }, kStepDeadline)) << "opacity " << before << " -> " << now << " (want " << expected << "), red half "
                       << x.pixel(red_x, y).r << "," << x.pixel(red_x, y).g << "," << x.pixel(red_x, y).b
                       << ", blue half " << x.pixel(blue_x, y).r << "," << x.pixel(blue_x, y).g << ","
                       << x.pixel(blue_x, y).b;
    // The blend holds once the fade has ended.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(exact(seen_opacity())) << "after the fade";
    EXPECT_NEAR(seen_opacity(), expected, 0.015);
    before = seen_opacity();
  }

  program.expect_orderly_quit(10s);
}

// Where the keyboard is: the server's input focus and the window manager's active window, each
// named ("None", "PointerRoot", "root", the window's id and title, or "gone" for a destroyed one).
std::string keyboard_state(TestClient& x) {
  const auto name = [&](Window window) -> std::string {
    if (window == None) return "None";
    if (window == PointerRoot) return "PointerRoot";
    if (window == x.root()) return "root";
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display(), window, &attributes)) return std::string(id) + " (gone)";
    char* title = nullptr;
    std::string text = id;
    if (XFetchName(x.display(), window, &title) && title) text += std::string(" \"") + title + "\"";
    if (title) XFree(title);
    return text;
  };
  return "input focus " + name(x.input_focus()) + ", active window " + name(x.active_window());
}

// Esc closes a pin that has the keyboard; the keyboard then goes back to the window the user
// typed in before clicking the pin, as it does when any focused window goes away. Several pins
// in a row, each clicked and closed.
TEST_F(PinProgram, EscOnAFocusedPinGivesTheKeyboardBackToTheWindowUsedBefore) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);

  Program program = start_with_clipboard_image(x, "pin-focus");
  ASSERT_FALSE(HasFailure());

  // A window the user types in, away from where the pins appear.
  const Window typing = x.open_typing_window(60, 80, 220, 160, 0x2e8b57);
  const auto typing_has_keyboard = [&] { return x.has_keyboard_focus(typing) && x.active_window() == typing; };
  // Clicked once the window manager manages it (before, a click reaches the bare window).
  ASSERT_TRUE(eventually([&] {
    XWindowAttributes attributes;
    const auto managed = x.stacking();
    return std::ranges::find(managed, typing) != managed.end() && XGetWindowAttributes(x.display(), typing, &attributes) &&
           attributes.map_state == IsViewable;
  }, kStepDeadline));

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("pin " + std::to_string(round));
    x.move_to(150, 150);
    x.click();
    ASSERT_TRUE(eventually(typing_has_keyboard, kStepDeadline)) << keyboard_state(x);

    // A pin at the pointer, clicked: it takes the keyboard. (A click that missed the pin would
    // land on the bare desktop, where the window manager takes the focus from every window.)
    // The first pin's page may wait for the web process as long as a start does.
    const std::vector<TestClient::Placed> pins =
        pin_clipboard_at(x, program.pid(), 400, 300, round == 1 ? kStartDeadline : kStepDeadline);
    ASSERT_EQ(pins.size(), 1u) << day_log();
    ASSERT_EQ(pins[0].x, 356);
    ASSERT_EQ(pins[0].y, 264);
    x.move_to(380, 318);
    x.click();
    ASSERT_TRUE(eventually([&] { return x.has_keyboard_focus(pins[0].window); }, kStepDeadline))
        << keyboard_state(x);

    // Esc closes it; the keyboard is back in the window typed in before.
    x.keys({XK_Escape});
    ASSERT_TRUE(eventually([&] { return x.mapped_windows_of(program.pid()).empty(); }, kStepDeadline)) << day_log();
    EXPECT_TRUE(eventually(typing_has_keyboard, 5s)) << keyboard_state(x);
  }

  program.expect_orderly_quit(10s);
}

// What the screen shows of `area`, as RGB triples, row by row.
std::vector<Rgb> screen(TestClient& x, int left, int top, int width, int height) {
  std::vector<Rgb> out;
  XImage* image = XGetImage(x.display(), x.root(), left, top, width, height, AllPlanes, ZPixmap);
  if (!image) return out;
  for (int y = 0; y < height; ++y)
    for (int x0 = 0; x0 < width; ++x0) {
      const unsigned long p = XGetPixel(image, x0, y);
      out.push_back({int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)});
    }
  XDestroyImage(image);
  return out;
}

// The window manager's stacking, bottom first: each window with its owner, place, size, map state
// and _NET_WM_STATE, for a failure that depends on what covers what.
std::string stacking_report(TestClient& x) {
  std::string out;
  for (Window window : x.stacking()) {
    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(x.display(), window, &attributes);
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(x.display(), window, x.root(), 0, 0, &left, &top, &child);
    const auto pid = x.pid_of(window);
    out += "  0x" + fmt::format("{:x}", window) + " pid " + (pid ? std::to_string(*pid) : "?") + " " +
           std::to_string(attributes.width) + "x" + std::to_string(attributes.height) + "+" + std::to_string(left) +
           "+" + std::to_string(top) + " " +
           (!known ? "gone" : attributes.map_state == IsViewable ? "viewable" : attributes.map_state == IsUnmapped ? "unmapped" : "unviewable");
    for (long atom : x.property(window, "_NET_WM_STATE", XA_ATOM, 32)) {
      char* name = XGetAtomName(x.display(), static_cast<Atom>(atom));
      if (name) {
        out += std::string(" ") + name;
        XFree(name);
      }
    }
    out += "\n";
  }
  return out;
}

bool same(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  return true;
}

// How a screen area of `width` pixels a row differs from what was expected: how many pixels, and
// the first of them with both colours.
std::string difference(const std::vector<Rgb>& seen, const std::vector<Rgb>& expected, int width) {
  std::size_t count = 0, first = seen.size();
  for (std::size_t i = 0; i < std::min(seen.size(), expected.size()); ++i)
    if (seen[i].r != expected[i].r || seen[i].g != expected[i].g || seen[i].b != expected[i].b) {
      if (!count++) first = i;
    }
  if (!count) return "no pixel differs";
  const auto rgb = [](Rgb c) { return fmt::format("{},{},{}", c.r, c.g, c.b); };
  return fmt::format("{} of {} pixels differ; the first at ({}, {}) shows {} instead of {}", count, seen.size(),
                     first % width, first / width, rgb(seen[first]), rgb(expected[first]));
}

TEST_F(PinProgram, ACapturesPinActionLeavesThePinOfTheSelectionWhereItWas) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("capture-pin");
  ASSERT_TRUE(eventually([&] {
    const auto log = day_log();
    return log.find("Registered screenshot shortcut: Alt+S") != std::string::npos &&
           log.find("Registered pin_from_clipboard shortcut: Alt+D") != std::string::npos;
  })) << day_log();

  // A window of one colour with a patch of another: the pin must keep the patch in its place.
  constexpr int kLeft = 300, kTop = 240, kWidth = 560, kHeight = 200;
  const Window window = x.open_window(kLeft, kTop, kWidth, kHeight, 0x3366cc);
  const Window patch = XCreateSimpleWindow(x.display(), window, 40, 30, 60, 40, 0, 0, 0xee8800);
  ASSERT_TRUE(x.show(patch)) << "the patch never showed";
  // The selection: inside the window, around the patch.
  int ax = 0, ay = 0;
  ASSERT_TRUE(eventually([&] {
    Window child;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display(), window, &attributes) || attributes.map_state != IsViewable) return false;
    XTranslateCoordinates(x.display(), window, x.root(), 20, 20, &ax, &ay, &child);
    return x.pixel(ax + 50, ay + 30).near({0xee, 0x88, 0x00});
  }, kStepDeadline));
  constexpr int kAreaWidth = 200, kAreaHeight = 120;
  const auto shown = screen(x, ax, ay, kAreaWidth, kAreaHeight);
  const Rgb window_colour{0x33, 0x66, 0xcc};
  const Rgb desk = x.pixel(kLeft - 40, kTop + 40);
  const auto darker = [](Rgb seen, Rgb colour) {
    return seen.r < colour.r - 12 && seen.g < colour.g - 12 && seen.b < colour.b - 12;
  };

  // A capture with the selection dragged at (left, top). Once the page has painted its frozen
  // frame, a move of the pointer makes it pick the window under it (the desk around the window
  // shaded, the window not). The drag is the selection once the screen is shaded left of it and
  // not at its far corner.
  const auto frames_painted = [&] {
    std::size_t n = 0;
    for (const auto& event : place_.journal()) n += event.value("message", "") == "capture frame painted";
    return n;
  };
  const auto capture_and_select = [&](int left, int top) {
    x.move_to(left + 60, top + 60);
    const std::string before = stacking_report(x);
    const std::size_t painted = frames_painted();
    x.keys({XK_Alt_L, XK_s});
    if (!eventually([&] { return frames_painted() > painted; }, kStepDeadline)) {
      ADD_FAILURE() << "the capture page never painted its frozen frame\n" << day_log();
      return false;
    }
    x.move_by(1, 0);
    if (!eventually([&] {
          return darker(x.pixel(kLeft - 40, kTop + 40), desk) && x.pixel(left - 5, top + 5).near(window_colour);
        }, kStepDeadline)) {
      const auto seen = [&](int px, int py) {
        const Rgb c = x.pixel(px, py);
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
      };
      ADD_FAILURE() << "the capture page did not pick the window; the desk shows " << seen(kLeft - 40, kTop + 40)
                    << ", left of the selection " << seen(left - 5, top + 5) << ", under the pointer "
                    << seen(left + 60, top + 60) << "\nstacking before the shortcut:\n" << before << "\nstacking, bottom first:\n"
                    << stacking_report(x) << day_log();
      return false;
    }
    // Dragged once: a second drag from the corner of a selection the page is still drawing would
    // resize it.
    x.drag(left, top, left + kAreaWidth, top + kAreaHeight);
    if (!eventually([&] {
          return darker(x.pixel(left - 5, top + 5), window_colour) &&
                 x.pixel(left + kAreaWidth - 6, top + kAreaHeight - 6).near(window_colour);
        }, kStepDeadline)) {
      ADD_FAILURE() << "the capture page did not take the drag\n" << day_log();
      return false;
    }
    return true;
  };
  // The program's windows of a pin of the selection's size, bottom first.
  const auto pin_windows = [&] {
    std::vector<TestClient::Placed> pins;
    for (const auto& placed : x.mapped_windows_of(program.pid()))
      if (placed.width == kAreaWidth + 24 && placed.height == kAreaHeight + 24) pins.push_back(placed);
    return pins;
  };

  // The capture and the Pin action through the pin shortcut.
  ASSERT_TRUE(capture_and_select(ax, ay));
  x.keys({XK_Alt_L, XK_d});
  x.move_to(40, 40);  // off the pin: its buttons show only under the pointer

  // The pin's window: the selection's place with a 12-pixel margin, over the window.
  std::vector<TestClient::Placed> pins;
  ASSERT_TRUE(eventually([&] {
    pins = pin_windows();
    return pins.size() == 1;
  }, kStepDeadline)) << day_log();
  EXPECT_EQ(pins[0].x, ax - 12);
  EXPECT_EQ(pins[0].y, ay - 12);
  EXPECT_TRUE(fs::exists(place_.runtime_dir() / "Tindrelo" / "pin-1.png") ||
              fs::exists(place_.runtime_dir() / "Tindrelo" / "pin-2.png"));
  // The capture ended: the screen around the selection is no longer shaded.
  EXPECT_TRUE(eventually([&] { return x.pixel(ax - 5, ay + 5).near(window_colour); }, kStepDeadline));
  // With the window gone, the screen still shows the selection as it was: the pin shows it.
  ASSERT_TRUE(x.hide(window)) << "the window never left the screen";
  EXPECT_TRUE(eventually([&] { return same(screen(x, ax, ay, kAreaWidth, kAreaHeight), shown); }, kStepDeadline))
      << "the pin does not show the selection: " << difference(screen(x, ax, ay, kAreaWidth, kAreaHeight), shown, kAreaWidth);

  // A second capture in the same run, over the window shown again, takes its drag and pins again,
  // beside the first pin.
  ASSERT_TRUE(x.show(window)) << "the window never showed again";
  const int bx = ax + kAreaWidth + 40, by = ay;
  // The second selection lies in the window's plain part: taken once all of it shows the window.
  std::vector<Rgb> shown_second;
  ASSERT_TRUE(eventually([&] {
    shown_second = screen(x, bx, by, kAreaWidth, kAreaHeight);
    return std::ranges::all_of(shown_second, [&](Rgb c) { return c.near(shown_second[0], 0) && c.near(window_colour); });
  }, kStepDeadline)) << difference(shown_second, std::vector<Rgb>(shown_second.size(), window_colour), kAreaWidth);
  ASSERT_TRUE(capture_and_select(bx, by));
  x.keys({XK_Alt_L, XK_d});
  x.move_to(40, 40);
  ASSERT_TRUE(eventually([&] {
    pins = pin_windows();
    return pins.size() == 2;
  }, kStepDeadline)) << day_log();
  const auto second = std::find_if(pins.begin(), pins.end(), [&](const auto& p) { return p.x == bx - 12; });
  ASSERT_NE(second, pins.end()) << "no pin at the second selection";
  EXPECT_EQ(second->y, by - 12);
  EXPECT_TRUE(eventually([&] { return x.pixel(bx - 25, by + 5).near(window_colour); }, kStepDeadline))
      << "the second capture did not end";
  ASSERT_TRUE(x.hide(window)) << "the window never left the screen";
  EXPECT_TRUE(eventually([&] { return same(screen(x, bx, by, kAreaWidth, kAreaHeight), shown_second); },
                         kStepDeadline))
      << "the second pin does not show its selection: "
      << difference(screen(x, bx, by, kAreaWidth, kAreaHeight), shown_second, kAreaWidth) << "\nstacking, bottom first:\n"
      << stacking_report(x) << day_log();

  program.expect_orderly_quit(10s);
}

// A capture of the whole screen, pinned, makes a pin larger than the screen by its margin: the
// window manager puts it where it fits, with part of it past an edge. Its bar keeps to the part of
// the picture on the screen, so the close button stands 6 pixels in from the screen's right edge
// and one click there closes the pin.
TEST_F(PinProgram, APinOfTheWholeScreenKeepsItsCloseButtonOnTheScreen) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  const int screen_w = DisplayWidth(x.display(), DefaultScreen(x.display()));
  const int screen_h = DisplayHeight(x.display(), DefaultScreen(x.display()));
  Program program = start_idle("whole-screen-pin");
  ASSERT_TRUE(eventually([&] {
    const auto log = day_log();
    return log.find("Registered screenshot shortcut: Alt+S") != std::string::npos &&
           log.find("Registered pin_from_clipboard shortcut: Alt+D") != std::string::npos;
  })) << day_log();
  // A window to hover, so the page first picks it and shades the desk around it.
  const Window window = x.open_window(300, 240, 560, 200, 0x3366cc);
  ASSERT_TRUE(x.show(window)) << "the window never showed";
  const Rgb desk = x.pixel(100, 100), far_desk = x.pixel(screen_w - 40, screen_h - 40);
  const auto shaded = [&] { const Rgb p = x.pixel(100, 100); return p.r + 12 < desk.r && p.g + 12 < desk.g && p.b + 12 < desk.b; };

  std::size_t painted = 0;
  for (const auto& event : place_.journal()) painted += event.value("message", "") == "capture frame painted";
  x.move_to(500, 300);
  x.keys({XK_Alt_L, XK_s});
  ASSERT_TRUE(eventually([&] {
    std::size_t n = 0;
    for (const auto& event : place_.journal()) n += event.value("message", "") == "capture frame painted";
    return n > painted;
  }, kStepDeadline)) << "the capture page never painted its frozen frame\n" << day_log();
  x.move_by(1, 0);
  ASSERT_TRUE(eventually(shaded, kStepDeadline)) << "the capture page did not pick the window\n" << day_log();
  // The whole screen, corner to corner. The drag has ended when the selection shows its handles
  // (the top edge's at the middle of the screen's top) and its action bar (at the bottom's middle):
  // a press on the desk already selects the whole screen, and a drag shows handles but no bar.
  const Rgb top_middle = x.pixel(screen_w / 2, 2), bar_middle = x.pixel(screen_w / 2, screen_h - 31);
  x.drag(0, 0, screen_w - 1, screen_h - 1);
  ASSERT_TRUE(eventually([&] {
    const Rgb handle = x.pixel(screen_w / 2, 2), bar = x.pixel(screen_w / 2, screen_h - 31);
    return handle.r > 230 && handle.g > 230 && handle.b > 230 && !handle.near(top_middle) && bar.r < 60 && bar.g < 60 &&
           bar.b < 60 && !bar.near(bar_middle) && x.pixel(100, 100).near(desk) &&
           x.pixel(screen_w - 40, screen_h - 40).near(far_desk);
  }, kStepDeadline)) << "the capture page did not take the drag\n" << day_log();
  const auto before = x.mapped_window_set_of(program.pid());
  x.keys({XK_Alt_L, XK_d});
  x.move_to(screen_w / 2, screen_h / 2);

  std::optional<TestClient::Placed> pin;
  ASSERT_TRUE(eventually([&] {
    pin = x.new_window_of(program.pid(), before);
    return pin && pin->width > screen_w;
  }, kStepDeadline)) << "no pin larger than the screen\n" << stacking_report(x) << day_log();

  // Its page is live once it has painted the glow in the margin (the picture is painted natively
  // before): a page still loading would not see the pointer come (it shows its bar on the next move).
  constexpr int kPad = 12;
  const int glow_x = screen_w / 2, glow_y = std::max(pin->y + kPad - 1, 0);
  ASSERT_TRUE(eventually([&] { const Rgb p = x.pixel(glow_x, glow_y); return p.b > p.r + 40; }, kStepDeadline))
      << "the pin's page never painted its glow\n" << day_log();

  // The close button: the bar's last, 26 pixels square, 6 pixels in from the top right corner of
  // the part of the picture on the screen.
  const int visible_right = std::min(pin->x + pin->width - kPad, screen_w), visible_top = std::max(pin->y + kPad, 0);
  const int close_x = visible_right - 6 - 13, close_y = visible_top + 6 + 13;
  x.move_to(close_x - 40, close_y + 60);
  x.move_to(close_x, close_y);
  // The button there, and the picture beside it: a bar placed for the whole pin reaches on.
  ASSERT_TRUE(eventually([&] {
    const Rgb button = x.pixel(close_x - 9, close_y - 9), beside = x.pixel(close_x + 16, close_y);
    return button.b < 80 && button.r < 80 && beside.b > 100 && beside.r > 100;
  }, kStepDeadline))
      << "no bar at the screen's top right; the pin stands at " << pin->x << "," << pin->y << " " << pin->width << "x"
      << pin->height << "\n" << stacking_report(x) << day_log();
  x.click();
  EXPECT_TRUE(eventually([&] { return !x.mapped_window_of(program.pid(), pin->window); }, kStepDeadline))
      << "a click on the close button did not close the pin at " << pin->x << "," << pin->y << " " << pin->width << "x"
      << pin->height << "\n" << stacking_report(x) << day_log();

  program.expect_orderly_quit(10s);
}

// A desktop switch while drawing takes the pins and the pinned toolbar along with the overlay: on
// the desktop switched to, the pin's image shows where it was, and the toolbar is there above the
// overlay, as the user left them.
TEST_F(PinProgram, PinsAndThePinnedToolbarComeAlongToTheDesktopSwitchedTo) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  ASSERT_EQ(x.current_desktop(), 0) << "an earlier check left another desktop current";
  const FirstDesktopAtEnd back(x);

  fs::create_directories(config_dir());
  std::ofstream(config_dir() / "config.json") << R"({"configVersion":2,"general":{"toolbarVisibility":"always"}})";
  Program program = start_with_clipboard_image(x, "pin-desktops");
  ASSERT_FALSE(HasFailure());
  const std::vector<TestClient::Placed> pins = pin_clipboard_at(x, program.pid(), 400, 300, kStepDeadline);
  ASSERT_EQ(pins.size(), 1u) << day_log();
  const Rgb red{220, 30, 40}, blue{20, 60, 230};
  const auto pin_shows = [&] { return x.pixel(370, 278).near(red) && x.pixel(429, 322).near(blue); };
  ASSERT_TRUE(eventually(pin_shows, kStepDeadline)) << "the pin never showed";

  // Drawing away from the pin: the overlay and the pinned toolbar join it.
  x.move_to(900, 700);
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  std::vector<TestClient::Placed> shown;
  ASSERT_TRUE(eventually([&] { return (shown = x.mapped_windows_of(program.pid())).size() == 3; }, kStepDeadline))
      << "drawing did not show the overlay and the toolbar beside the pin\n" << day_log();
  const auto stacked_above = [&](Window upper, Window lower) {
    const auto order = x.property(x.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096);
    const auto at = [&](Window w) { return std::find(order.begin(), order.end(), static_cast<long>(w)) - order.begin(); };
    return at(upper) > at(lower);
  };
  Window overlay = 0, toolbar = 0;
  for (const auto& window : shown) {
    if (window.window == pins[0].window) continue;
    (window.width == 320 ? toolbar : overlay) = window.window;
  }
  ASSERT_NE(overlay, 0u);
  ASSERT_NE(toolbar, 0u);
  ASSERT_TRUE(eventually([&] { return stacked_above(toolbar, overlay); }, kStepDeadline)) << "the toolbar is below the overlay";

  // Keys typed while the program shows the overlay are held for the overlay: its keyboard grab
  // lasts until the program has seen the overlay take the keyboard, late on a busy machine, and the
  // window manager's switch key pressed meanwhile went to the overlay. The switch is pressed once
  // the program has let go.
  ASSERT_TRUE(eventually([&] { return x.keyboard_free(); }, kStepDeadline))
      << "the program kept the keyboard grabbed after drawing began; " << x.describe_focus() << "\n" << day_log();
  x.keys({XK_Control_L, XK_Alt_L, XK_Right});
  ASSERT_TRUE(eventually([&] { return x.current_desktop() == 1; }, kStepDeadline))
      << "the window manager did not switch; " << x.keyboard_report() << "; " << x.describe_focus() << "\n" << day_log();
  const auto on_new_desktop = [&](Window window) {
    return x.desktop_of(window) == 1 && x.mapped_window_of(program.pid(), window).has_value();
  };
  EXPECT_TRUE(eventually([&] { return on_new_desktop(overlay); }, kStepDeadline)) << "the overlay stayed behind";
  EXPECT_TRUE(eventually([&] { return on_new_desktop(pins[0].window) && pin_shows(); }, kStepDeadline))
      << "the pin stayed behind\n" << day_log();
  EXPECT_TRUE(eventually([&] { return on_new_desktop(toolbar) && stacked_above(toolbar, overlay); }, kStepDeadline))
      << "the pinned toolbar stayed behind, or came below the overlay\n" << day_log();

  program.expect_orderly_quit(10s);
}

}  // namespace
}  // namespace scorvel::pin::live
