// Region capture on the private desktop, driven as a user drives it: a coloured window on screen,
// a stroke drawn over it on the overlay, then the screenshot shortcut. The preview the program
// writes must show the window and the stroke exactly as the screen showed them (the ink baked in
// once, the overlay itself not in the grab), and Esc must end the capture and give the overlay
// back in the mode it had.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <thread>

#include "program_harness.h"
#include "x_test_client.h"
#include "util/png_codec.h"

#include <fmt/format.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace scorvel::capture::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;
using ::scorvel::testing::x11::Rgb;

constexpr auto kStepDeadline = 20s;

struct Box {
  int x, y, width, height;
};
struct Point {
  int x, y;
};

// The shared X test client, with what these checks add: windows that report clicks, where a
// window's inside lies, and the screen's pixels of a box.
class TestClient : public ::scorvel::testing::x11::XTestClient {
 public:
  Window open_window(Box at, unsigned long colour) {
    return XDesk::open_window(at.x, at.y, at.width, at.height, colour, ButtonPressMask);
  }
  bool clicked(Window window) {
    bool seen = false;
    while (XPending(display())) {
      XEvent event;
      XNextEvent(display(), &event);
      seen = seen || (event.type == ButtonPress && event.xbutton.window == window);
    }
    return seen;
  }
  // Where the window's inside lies on the screen once the window manager placed it.
  std::optional<Box> placed(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display(), window, &attributes) || attributes.map_state != IsViewable)
      return std::nullopt;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display(), window, root(), 0, 0, &x, &y, &child);
    return Box{x, y, attributes.width, attributes.height};
  }
  bool viewable(Window window) { return placed(window).has_value(); }
  // The screen as shown (the compositor's picture), as RGB triples.
  std::vector<std::array<int, 3>> screen(Box box) {
    std::vector<std::array<int, 3>> out;
    const auto shown = grab(box.x, box.y, box.width, box.height);
    if (!shown.ok()) return out;
    for (int y = box.y; y < box.y + box.height; ++y)
      for (int x = box.x; x < box.x + box.width; ++x) {
        const auto p = shown.at(x, y);
        out.push_back({p.r, p.g, p.b});
      }
    return out;
  }
};

// Whether a click reaches a window of another client below the overlay (the overlay lets clicks
// through), once that window is under the pointer.
bool clicks_reach_a_window_below(std::chrono::milliseconds deadline) {
  TestClient second;
  const Window below = second.open_window({600, 300, 200, 200}, 0x00ff00);
  second.move_to(700, 400);
  if (!eventually([&] { return second.pointer_over(below); }, deadline)) return false;
  second.click();
  return eventually([&] { return second.clicked(below); }, deadline);
}

constexpr std::array<int, 3> kWindowColour{0x33, 0x66, 0xcc};

int differing_from(const std::vector<std::array<int, 3>>& pixels, std::array<int, 3> colour) {
  int n = 0;
  for (const auto& p : pixels) n += p != colour;
  return n;
}

std::optional<fs::path> preview_in(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename().string().starts_with("capture-preview-")) return entry.path();
  return std::nullopt;
}

// A coloured window with a stroke drawn over it on the overlay, the overlay then in click-through
// mode: what the screen shows of the window's inside once it has settled.
struct InkedWindow {
  Window window = 0;
  Box area;
  std::vector<std::array<int, 3>> shown;
};

std::expected<InkedWindow, std::string> ink_over_a_window(TestClient& x, const fs::path& log_dir) {
  InkedWindow inked;
  inked.window = x.open_window({200, 300, 300, 200}, 0x3366cc);
  std::optional<Box> inside;
  if (!eventually([&] { return (inside = x.placed(inked.window)).has_value(); }, kStepDeadline))
    return std::unexpected("the window was never placed");
  const Box area{inside->x + 10, inside->y + 10, inside->width - 20, inside->height - 20};
  inked.area = area;
  if (!eventually([&] { return differing_from(x.screen(area), kWindowColour) == 0; }, kStepDeadline))
    return std::unexpected(fmt::format("the window is not on screen as drawn: {} pixels differ",
                                       differing_from(x.screen(area), kWindowColour)));
  const auto journalled = [&](std::string_view what) {
    std::ifstream in(log_dir / "diagnostics.jsonl");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return occurrences(text, what);
  };
  // The pointer rests in the window's lower left corner, away from the stroke.
  const Point parked{area.x + 20, area.y + area.height - 20};
  x.move_to(parked.x, parked.y);
  // Pressed once: a page still loading asks for the mode it missed. While no window has the
  // keyboard (the window manager has not yet given it on), the server drops keys before any grab
  // sees them.
  if (!eventually([&] { return x.input_focus() != None; }, kStepDeadline))
    return std::unexpected("no window ever had the keyboard");
  const auto drawn = journalled(R"("to":"drawing")");
  x.keys({XK_Control_L, XK_Shift_L, XK_a});
  if (!eventually([&] { return journalled(R"("to":"drawing")") > drawn; }, kStartDeadline))
    return std::unexpected("the overlay never entered drawing mode");
  // A stroke across the window, dragged once: a press while the page settles its layout waits for
  // it with its moves.
  const auto strokes = journalled(R"("message":"stroke end")");
  x.drag(area.x + 40, area.y + 40, area.x + area.width - 40, area.y + area.height - 40);
  x.move_to(parked.x, parked.y);
  if (!eventually([&] { return journalled(R"("message":"stroke end")") > strokes; }, kStepDeadline))
    return std::unexpected("the page never took the stroke");
  if (!eventually([&] { return differing_from(x.screen(area), kWindowColour) > 100; }, kStepDeadline))
    return std::unexpected("the stroke never showed on the screen");
  // Click-through: clicks reach the window.
  x.keys({XK_Control_L, XK_Shift_L, XK_x});
  if (!eventually([&] { return journalled(R"("to":"penetration")") > 0; }, kStepDeadline))
    return std::unexpected("the page never entered click-through");
  x.move_to(area.x + area.width - 5, area.y + 5);
  if (!eventually([&] { return x.pointer_over(inked.window); }, kStepDeadline))
    return std::unexpected("the overlay still takes clicks in click-through");
  x.click();
  if (!eventually([&] { return x.clicked(inked.window); }, kStepDeadline))
    return std::unexpected("the overlay did not let the click through");
  // The screen is read once it has stopped changing.
  const auto settled = [&] {
    auto last = x.screen(area);
    for (const auto until = Clock::now() + kStepDeadline; Clock::now() < until;) {
      std::this_thread::sleep_for(250ms);
      auto now = x.screen(area);
      if (now == last) break;
      last = std::move(now);
    }
    return last;
  };
  inked.shown = settled();
  return inked;
}

std::optional<png::Image> pasted_png();

class CaptureProgram : public ProgramTest {
 protected:
  std::size_t frames_painted() const {
    std::size_t n = 0;
    for (const auto& event : place_.journal()) n += event.value("message", "") == "capture frame painted";
    return n;
  }

  // The screenshot shortcut, then one drag of a selection of `area` once the capture page has
  // painted its frozen frame; waits until the page shades the screen around it, presses Ctrl+C
  // and answers what the clipboard then holds as PNG. `outside` is a point just outside the area
  // whose colour is `colour`.
  std::optional<png::Image> capture_select_and_copy(TestClient& x, Box area, std::pair<int, int> outside,
                                                    std::array<int, 3> colour) {
    const auto shaded = [&] {
      const auto pixel = x.screen({outside.first, outside.second, 1, 1});
      if (pixel.empty()) return false;
      return pixel[0][0] + pixel[0][1] + pixel[0][2] < colour[0] + colour[1] + colour[2] - 60;
    };
    const std::size_t painted = frames_painted();
    x.keys({XK_Alt_L, XK_s});
    if (!eventually([&] { return frames_painted() > painted; }, kStepDeadline)) {
      ADD_FAILURE() << "the capture page never painted its frozen frame";
      return std::nullopt;
    }
    x.drag(area.x, area.y, area.x + area.width, area.y + area.height);
    if (!eventually(shaded, kStepDeadline)) {
      ADD_FAILURE() << "the capture page did not take the drag";
      return std::nullopt;
    }
    x.keys({XK_Control_L, XK_c});
    std::optional<png::Image> copied;
    const auto selection_pasted = [&] {
      copied = pasted_png();
      return copied && copied->width == std::uint32_t(area.width) && copied->height == std::uint32_t(area.height);
    };
    if (!eventually(selection_pasted, kStepDeadline))
      ADD_FAILURE() << "the clipboard holds no PNG of the selection's " << area.width << "x" << area.height << ": "
                    << (copied ? fmt::format("a paste gives {}x{}", copied->width, copied->height)
                               : std::string(x.clipboard_has_owner() ? "a paste gives no PNG" : "nobody owns it"));
    return copied;
  }
};

TEST_F(CaptureProgram, ScreenshotShortcutBakesTheInkOnceIntoTheFrozenFrameAndEscEndsIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("capture", {"SCORVEL_LOG=scorvel_lib=info,scorvel_lib::capture=debug"});
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered screenshot shortcut: Alt+S") != std::string::npos; },
                         kStepDeadline))
      << day_log();

  auto drawn = ink_over_a_window(x, log_dir());
  ASSERT_TRUE(drawn) << drawn.error() << "\n" << day_log();
  const Box area = drawn->area;
  const auto& shown = drawn->shown;
  const int inked = differing_from(shown, kWindowColour);
  ASSERT_GT(inked, 100);

  // The frozen frame with the ink baked in, beneath the page's chrome: the pointer rests on the
  // window, so the page picks it and leaves it unshaded. No preview file is written.
  const fs::path previews = place_.runtime_dir() / "Tindrelo";
  const std::size_t painted = frames_painted();
  x.keys({XK_Alt_L, XK_s});
  ASSERT_TRUE(eventually([&] { return frames_painted() > painted; }, kStepDeadline)) << day_log();
  std::vector<std::array<int, 3>> during;
  ASSERT_TRUE(eventually([&] {
    during = x.screen(area);
    return differing_from(during, kWindowColour) >= inked * 8 / 10;
  }, kStepDeadline)) << day_log();
  EXPECT_FALSE(preview_in(previews)) << "a preview picture was written";

  // The window and the stroke as the screen showed them: the window's colour untouched around the
  // stroke (no part of the overlay caught in the grab), and as much ink, no more, no less: ink laid
  // on twice would deepen its soft edges. (The page draws its export anew, so single pixels of a
  // stroke's taper may differ from the screen's.)
  // Within the selection's frame and handles, which the page draws over the window's edge.
  constexpr int kInset = 8;
  const auto ink_mass = [&](auto&& pixel) {
    double mass = 0;
    int count = 0;
    for (int y = kInset; y < area.height - kInset; ++y)
      for (int x0 = kInset; x0 < area.width - kInset; ++x0) {
        const std::array<int, 3> p = pixel(x0, y);
        const int d = std::abs(p[0] - kWindowColour[0]) + std::abs(p[1] - kWindowColour[1]) + std::abs(p[2] - kWindowColour[2]);
        mass += d;
        count += d != 0;
      }
    return std::pair{mass, count};
  };
  const auto [screen_mass, screen_count] = ink_mass([&](int x0, int y) { return shown[std::size_t(y) * area.width + x0]; });
  const auto [preview_mass, preview_count] = ink_mass([&](int x0, int y) { return during[std::size_t(y) * area.width + x0]; });
  EXPECT_NEAR(preview_count, screen_count, screen_count * 0.15);
  EXPECT_LE(preview_mass, screen_mass * 1.1);
  EXPECT_GE(preview_mass, screen_mass * 0.8) << day_log();

  // Esc ends the capture; the overlay is back in click-through, the drawing on it.
  x.keys({XK_Escape});
  ASSERT_TRUE(eventually([&] { return differing_from(x.screen(area), kWindowColour) >= inked * 9 / 10; }, kStepDeadline));
  ASSERT_TRUE(clicks_reach_a_window_below(kStepDeadline)) << "the overlay did not return to click-through";

  program.expect_orderly_quit(10s);
}

// The clipboard's PNG, as another program (xclip) pastes it; none while it holds none.
std::optional<png::Image> pasted_png() {
  FILE* pipe = ::popen("timeout 5 xclip -selection clipboard -t image/png -o 2>/dev/null", "r");
  if (!pipe) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  ::pclose(pipe);
  auto image = png::decode_image(bytes);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// A viewable window of the program as large as the screen, not waiting unseen: the capture layer.
std::optional<Window> capture_layer(TestClient& x, pid_t pid) {
  for (Window window : x.stacking()) {
    if (x.pid_of(window) != static_cast<unsigned long>(pid) || x.unseen(window)) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display(), window, &attributes) || attributes.map_state != IsViewable) continue;
    if (attributes.width >= DisplayWidth(x.display(), DefaultScreen(x.display())) - 2) return window;
  }
  return std::nullopt;
}

// The screenshot shortcut, then the wait until its capture layer is mapped: the program says it
// has shown the layer (its debug log of the capture module) and the server has it mapped. The
// compositor may not have drawn it yet.
bool screenshot_until_layer_mapped(TestClient& x, pid_t pid, const std::function<std::string()>& log) {
  const auto shown = [&] { return occurrences(log(), "capture layer of gen="); };
  const std::size_t before = shown();
  x.keys({XK_Alt_L, XK_s});
  return eventually([&] { return shown() > before && capture_layer(x, pid).has_value(); }, kStepDeadline);
}

// A small undecorated window of one colour, mapped above everything or lowered beneath it.
class Patch {
 public:
  Patch(TestClient& x, Point at, unsigned long colour, bool on_top) : x_(x), at_(at) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = colour;
    window_ = XCreateWindow(x.display(), x.root(), at.x, at.y, 8, 8, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(x.display(), window_);
    if (!on_top) XLowerWindow(x.display(), window_);
  }
  ~Patch() {
    XDestroyWindow(x_.display(), window_);
    XSync(x_.display(), False);
  }
  Patch(const Patch&) = delete;
  Patch& operator=(const Patch&) = delete;

  // Queued after the caller's own requests of this connection; the caller flushes them together.
  void paint(unsigned long colour) {
    XSetWindowBackground(x_.display(), window_, colour);
    XClearWindow(x_.display(), window_);
  }
  bool shows(unsigned long colour) {
    return x_.pixel(at_.x + 4, at_.y + 4).near({int(colour >> 16), int((colour >> 8) & 0xff), int(colour & 0xff)});
  }

 private:
  TestClient& x_;
  Point at_;
  Window window_ = 0;
};


TEST_F(CaptureProgram, ASelectionDraggedAndCopiedWithCtrlCIsOnTheClipboardPixelForPixel) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("capture-copy");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered screenshot shortcut: Alt+S") != std::string::npos; },
                         kStepDeadline))
      << day_log();
  const Window coloured = x.open_window({200, 300, 300, 200}, 0x3366cc);
  std::optional<Box> inside;
  ASSERT_TRUE(eventually([&] { return (inside = x.placed(coloured)).has_value(); }, kStepDeadline));
  const Box area{inside->x + 10, inside->y + 10, inside->width - 20, inside->height - 20};
  ASSERT_TRUE(eventually([&] { return differing_from(x.screen(area), kWindowColour) == 0; }, kStepDeadline));
  // A pattern the crop must keep in place: an undecorated patch of another colour inside the area.
  TestClient other;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0xee8800;
  const Window marker = XCreateWindow(other.display(), other.root(), area.x + 20, area.y + 20, 60, 40, 0,
                                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                      &attributes);
  XMapRaised(other.display(), marker);
  XSync(other.display(), False);
  ASSERT_TRUE(eventually([&] { return x.viewable(marker); }, kStepDeadline));
  std::vector<std::array<int, 3>> shown;
  ASSERT_TRUE(eventually([&] {
    shown = x.screen(area);
    return differing_from(shown, kWindowColour) > 1000;
  }, kStepDeadline));

  auto copied = capture_select_and_copy(x, area, {area.x - 5, area.y + 5}, kWindowColour);
  ASSERT_TRUE(copied) << day_log();
  ASSERT_EQ(copied->width, std::uint32_t(area.width)) << day_log();
  ASSERT_EQ(copied->height, std::uint32_t(area.height));
  int differing = 0;
  std::string first;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto* p = &copied->rgba[i * 4];
    if (std::array<int, 3>{p[0], p[1], p[2]} == shown[i]) continue;
    if (differing++ == 0)
      first = fmt::format("first at ({}, {}): {},{},{} for {},{},{}", i % area.width, i / area.width, p[0], p[1], p[2],
                          shown[i][0], shown[i][1], shown[i][2]);
  }
  EXPECT_EQ(differing, 0) << "the clipboard differs from the screen; " << first;

  // The copy ended the capture: the overlay is hidden again and clicks reach the window.
  x.move_to(area.x + area.width - 5, area.y + area.height - 5);
  ASSERT_TRUE(eventually([&] { return x.pointer_over(coloured); }, kStepDeadline)) << "the overlay did not go away";
  x.click();
  ASSERT_TRUE(eventually([&] { return x.clicked(coloured); }, kStepDeadline))
      << "the click never reached the window 0x" << std::hex << coloured << "; " << x.pointer_report() << "\n"
      << day_log();

  program.expect_orderly_quit(10s);
}

// The first capture after the start comes as the later ones do: once the program is up and idle
// its capture layer waits mapped over the monitor but unseen, and takes no click, no key and not
// the focus meanwhile; the first Alt+S shows that very window, never unmapped, and the first
// frame with its shade holds this capture's marker (the page's own picture of capture 1).
TEST_F(CaptureProgram, TheFirstCaptureAfterTheStartShowsTheLayerThatWaitedUnseen) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  const Window coloured = x.open_window({200, 300, 300, 200}, 0x3366cc);
  const Window beside = x.open_window({600, 300, 200, 200}, 0x33cc66);
  std::optional<Box> inside, probe_box;
  ASSERT_TRUE(eventually([&] { return (inside = x.placed(coloured)).has_value(); }, kStepDeadline));
  ASSERT_TRUE(eventually([&] { return (probe_box = x.placed(beside)).has_value(); }, kStepDeadline));
  const Box area{inside->x + 10, inside->y + 10, inside->width - 20, inside->height - 20};
  ASSERT_TRUE(eventually([&] { return differing_from(x.screen(area), kWindowColour) == 0; }, kStepDeadline));
  const Point probe{probe_box->x + probe_box->width / 2, probe_box->y + probe_box->height / 2};
  Rgb clear;
  ASSERT_TRUE(eventually([&] { return (clear = x.pixel(probe.x, probe.y)).near({0x33, 0xcc, 0x66}); }, kStepDeadline));

  Program program = start_idle("capture-first");
  ASSERT_TRUE(eventually([&] {
    const std::string log = day_log();
    return log.find("Registered screenshot shortcut: Alt+S") != std::string::npos &&
           log.find("The capture layer waits unseen for capture gen=1") != std::string::npos;
  }, kStepDeadline)) << day_log();
  const int screen_width = DisplayWidth(x.display(), DefaultScreen(x.display()));
  std::optional<TestClient::Placed> layer;
  ASSERT_TRUE(eventually([&] {
    for (const auto& placed : x.mapped_windows_of(program.pid(), true))
      if (placed.x == 0 && placed.y == 0 && placed.width == screen_width) layer = placed;
    return layer.has_value();
  }, kStepDeadline)) << "the layer never waited mapped over the monitor";
  EXPECT_TRUE(x.mapped_windows_of(program.pid()).empty()) << "the waiting layer is not fully transparent";
  // Watched from here: an unmap of the layer would mean the capture maps it anew.
  TestClient watch;
  XSelectInput(watch.display(), layer->window, StructureNotifyMask);
  XSync(watch.display(), False);

  // Unseen and untouchable: the screen as it was, a click goes to the window below, and the
  // keyboard and the focus stay away from the layer.
  EXPECT_EQ(differing_from(x.screen(area), kWindowColour), 0) << "the waiting layer shows";
  x.move_to(area.x + 20, area.y + 20);
  ASSERT_TRUE(eventually([&] { return x.pointer_over(coloured); }, kStepDeadline)) << "the waiting layer takes the pointer";
  x.click();
  EXPECT_TRUE(eventually([&] { return x.clicked(coloured); }, kStepDeadline)) << "the click never reached the window";
  EXPECT_FALSE(x.has_keyboard_focus(layer->window)) << "the waiting layer has the keyboard";
  EXPECT_NE(x.active_window(), layer->window) << "the waiting layer is the active window";

  // Alt+S: as fast as the server answers, until the probe is shaded. (With the keyboard nowhere
  // the server drops the key before any grab sees it.)
  ASSERT_TRUE(eventually([&] { return x.input_focus() != None; }, kStepDeadline)) << "no window has the keyboard";
  const auto expected = std::array{Rgb{4, 5, 5}, Rgb{5, 5, 5}, Rgb{5, 5, 5}};
  x.keys({XK_Alt_L, XK_s});
  const int clear_sum = clear.r + clear.g + clear.b;
  std::optional<std::string> first_shaded;
  for (const auto until = Clock::now() + kStepDeadline; !first_shaded && Clock::now() < until;) {
    const auto shot = x.grab(0, 0, probe.x + 1, probe.y + 1);
    if (!shot.ok()) continue;
    const Rgb at = shot.at(probe.x, probe.y);
    if (at.r + at.g + at.b >= clear_sum - 60) continue;
    std::string cells;
    for (int i = 0; i < 3; ++i) {
      const Rgb c = shot.at(i, 0);
      if (!c.near(expected[i], 0)) cells += fmt::format(" cell {}: {},{},{}", i, c.r, c.g, c.b);
    }
    first_shaded = cells;
  }
  ASSERT_TRUE(first_shaded) << "the capture layer never shaded the screen; " << day_log();
  EXPECT_EQ(*first_shaded, "") << "the first shaded frame is not capture 1's picture";
  bool unmapped = false;
  while (XPending(watch.display())) {
    XEvent event;
    XNextEvent(watch.display(), &event);
    unmapped = unmapped || (event.type == UnmapNotify && event.xunmap.window == layer->window);
  }
  EXPECT_FALSE(unmapped) << "the capture mapped its layer anew";
  EXPECT_TRUE(x.mapped_window_of(program.pid(), layer->window)) << "the capture showed another window";

  x.keys({XK_Escape});
  program.expect_orderly_quit(10s);
}

// A second capture starts from a clean page: from its shortcut until its page shows it, the screen
// never shows the first capture's selection (its inside clear, the window around it shaded). A
// web view shown again presents its last picture until it paints anew: the frozen frame painted
// natively over it hides that picture until the page has painted the new capture, and the page
// paints into a new store, not over the first capture's shade (also when the first capture's
// last change of the page came just before its layer was hidden).
TEST_F(CaptureProgram, ASecondCaptureNeverShowsTheFirstCapturesSelection) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("capture-twice");
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered screenshot shortcut: Alt+S") != std::string::npos; },
                         kStepDeadline))
      << day_log();
  const Window coloured = x.open_window({200, 300, 300, 200}, 0x3366cc);
  // A second window whose shading tells that a capture page is up.
  const Window beside = x.open_window({600, 300, 200, 200}, 0x33cc66);
  std::optional<Box> inside, marker_box;
  ASSERT_TRUE(eventually([&] { return (inside = x.placed(coloured)).has_value(); }, kStepDeadline));
  ASSERT_TRUE(eventually([&] { return (marker_box = x.placed(beside)).has_value(); }, kStepDeadline));
  const Box area{inside->x + 10, inside->y + 10, inside->width - 20, inside->height - 20};
  ASSERT_TRUE(eventually([&] { return differing_from(x.screen(area), kWindowColour) == 0; }, kStepDeadline));

  // In the first selection (s), in the window outside it (q), and on the second window (r).
  const Box first{area.x, area.y, area.width / 2, area.height / 2};
  const Point s{first.x + first.width / 2, first.y + first.height / 2};
  const Point q{area.x + area.width * 3 / 4, area.y + area.height * 3 / 4};
  const Point r{marker_box->x + marker_box->width / 2, marker_box->y + marker_box->height / 2};
  const int window_sum = kWindowColour[0] + kWindowColour[1] + kWindowColour[2];
  Rgb marker_colour;
  ASSERT_TRUE(eventually([&] { return (marker_colour = x.pixel(r.x, r.y)).near({0x33, 0xcc, 0x66}); }, kStepDeadline));
  const auto dark = [](Rgb p, int clear_sum) { return p.r + p.g + p.b < clear_sum - 60; };

  // With the pointer on the window the page first picks all of it: q is shaded once the drag took.
  x.move_to(q.x, q.y);
  auto copied = capture_select_and_copy(x, first, {q.x, q.y}, kWindowColour);
  ASSERT_TRUE(copied && copied->width == std::uint32_t(first.width)) << day_log();
  // The first capture is over once its shading has left the screen.
  const int marker_sum = marker_colour.r + marker_colour.g + marker_colour.b;
  ASSERT_TRUE(eventually([&] { return !dark(x.pixel(q.x, q.y), window_sum) && !dark(x.pixel(r.x, r.y), marker_sum); },
                         kStepDeadline))
      << day_log();

  // The pointer rests on the window, so the new page picks it: its inside clear, the rest shaded.
  x.move_to(q.x, q.y);
  x.keys({XK_Alt_L, XK_s});
  int samples = 0;
  std::string stale;
  const Box seen{std::min({s.x, q.x, r.x}), std::min({s.y, q.y, r.y}), 0, 0};
  const int seen_width = std::max({s.x, q.x, r.x}) - seen.x + 1, seen_height = std::max({s.y, q.y, r.y}) - seen.y + 1;
  bool shown = false;
  // As fast as the server answers: the old picture may be up for only a few frames.
  for (const auto until = Clock::now() + kStepDeadline; !shown && Clock::now() < until;) {
    const auto shot = x.grab(seen.x, seen.y, seen_width, seen_height);
    if (!shot.ok()) continue;
    ++samples;
    const Rgb at_s = shot.at(s.x, s.y), at_q = shot.at(q.x, q.y), at_r = shot.at(r.x, r.y);
    const bool s_dark = dark(at_s, window_sum), q_dark = dark(at_q, window_sum);
    if (!s_dark && q_dark && stale.empty())
      stale = fmt::format("sample {}: inside the first selection {},{},{}, outside it {},{},{}", samples, at_s.r,
                          at_s.g, at_s.b, at_q.r, at_q.g, at_q.b);
    // The new page is up: the second window shaded, the first one alike at both points.
    shown = dark(at_r, marker_sum) && s_dark == q_dark;
  }
  EXPECT_TRUE(stale.empty()) << "the first capture's selection was on screen again; " << stale;
  ASSERT_TRUE(shown) << "the second capture's page never came up; " << day_log();

  x.keys({XK_Escape});
  program.expect_orderly_quit(10s);
}

// The screenshot shortcut pressed as a user presses it, over and over: each press starts a
// capture or, while one runs, ends it; a capture ended with Esc or with the shortcut is followed
// by a new one at the next press. The pointer rests on one window, so every capture picks it and
// shades the other.
TEST_F(CaptureProgram, EachPressOfTheShortcutStartsOrEndsACapture) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("capture-presses", {"SCORVEL_LOG=scorvel_lib=info,scorvel_lib::capture=debug"});
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered screenshot shortcut: Alt+S") != std::string::npos; },
                         kStepDeadline))
      << day_log();
  const Window picked = x.open_window({200, 300, 300, 200}, 0x33cc66);
  const Window coloured = x.open_window({600, 300, 200, 200}, 0x3366cc);
  std::optional<Box> inside, rest;
  ASSERT_TRUE(eventually([&] { return (inside = x.placed(coloured)).has_value(); }, kStepDeadline));
  ASSERT_TRUE(eventually([&] { return (rest = x.placed(picked)).has_value(); }, kStepDeadline));
  const Point probe{inside->x + inside->width / 2, inside->y + inside->height / 2};
  ASSERT_TRUE(eventually([&] { return x.pixel(probe.x, probe.y).near({0x33, 0x66, 0xcc}); }, kStepDeadline));
  x.move_to(rest->x + rest->width / 2, rest->y + rest->height / 2);
  // As the first check of the program does: the server drops keys while no window has them.
  ASSERT_TRUE(eventually([&] { return x.input_focus() != None; }, kStepDeadline));
  const int clear = kWindowColour[0] + kWindowColour[1] + kWindowColour[2];
  const auto shaded = [&] {
    const Rgb p = x.pixel(probe.x, probe.y);
    return p.r + p.g + p.b < clear - 60;
  };

  struct Step {
    std::initializer_list<KeySym> keys;
    bool capturing;  // a capture runs after it
  };
  const Step steps[] = {{{XK_Alt_L, XK_s}, true}, {{XK_Escape}, false}, {{XK_Alt_L, XK_s}, true},
                        {{XK_Alt_L, XK_s}, false}, {{XK_Alt_L, XK_s}, true}, {{XK_Alt_L, XK_s}, false},
                        {{XK_Alt_L, XK_s}, true}, {{XK_Escape}, false}};
  int n = 0;
  for (const Step& step : steps) {
    ++n;
    const Window focus = x.input_focus();
    x.keys(step.keys);
    ASSERT_TRUE(eventually([&] { return shaded() == step.capturing; }, kStepDeadline))
        << "press " << n << (step.capturing ? " started no capture" : " did not end the capture")
        << " (the keyboard's focus before it: " << focus << ")\n"
        << day_log();
  }
  program.expect_orderly_quit(10s);
}

// The capture layer shows the frozen frame before its page has shown anything, and from then on
// without a gap through the page's taking over: a window that changes colour once the layer is
// up keeps its old colour on the screen from before the page shows its own picture of the frame,
// never the new one again (the live desktop through a page not yet painted) and never black.
TEST_F(CaptureProgram, TheFrozenFrameIsOnTheScreenBeforeThePageShowsItAndStaysThroughTheHandOver) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("capture-cover", {"SCORVEL_LOG=scorvel_lib=info,scorvel_lib::capture=debug"});
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered screenshot shortcut: Alt+S") != std::string::npos; },
                         kStepDeadline))
      << day_log();
  const Window coloured = x.open_window({200, 300, 300, 200}, 0x3366cc);
  std::optional<Box> inside;
  ASSERT_TRUE(eventually([&] { return (inside = x.placed(coloured)).has_value(); }, kStepDeadline));
  const Box area{inside->x + 10, inside->y + 10, inside->width - 20, inside->height - 20};
  ASSERT_TRUE(eventually([&] { return differing_from(x.screen(area), kWindowColour) == 0; }, kStepDeadline));
  const Point a{area.x + 20, area.y + 20}, b{area.x + area.width - 20, area.y + area.height - 20};
  // The window's blue, possibly shaded by the page; the new red and black fail.
  const auto frozen = [](Rgb p) { return p.b > p.r + 40 && p.b > 40; };
  // The page's journal line `message` of the capture: its time.
  const auto journalled_at = [&](std::string_view message) -> std::optional<long long> {
    std::ifstream in(log_dir() / "diagnostics.jsonl");
    for (std::string line; std::getline(in, line);) {
      if (line.find(std::string(R"("message":")") + std::string(message) + "\"") == std::string::npos) continue;
      if (const auto at = line.find(R"("ts":)"); at != std::string::npos) return std::stoll(line.substr(at + 5));
    }
    return std::nullopt;
  };

  // The pointer rests beside the window: the page's first selection leaves it unshaded or shaded
  // alike, blue either way.
  x.move_to(area.x + area.width + 100, area.y - 100);
  ASSERT_TRUE(screenshot_until_layer_mapped(x, program.pid(), [&] { return day_log(); })) << day_log();
  // A marker above the layer changes colour in the same flush as each change under it: once the
  // screen shows the marker's new colour, the compositor has drawn a frame with the change.
  constexpr unsigned long kFirst = 0x00ff00, kSecond = 0xffff00, kThird = 0xff00ff, kProbe = 0x00ffff;
  Patch marker(x, {area.x + area.width + 40, area.y}, kFirst, true);
  XSync(x.display(), False);
  ASSERT_TRUE(eventually([&] { return marker.shows(kFirst); }, kStepDeadline)) << "the marker never showed";
  // First the layer is on the screen: a probe beneath everything on the bare desk stays hidden.
  Patch probe(x, {area.x + area.width + 40, area.y + area.height + 60}, kProbe, false);
  marker.paint(kSecond);
  XSync(x.display(), False);
  ASSERT_TRUE(eventually([&] { return marker.shows(kSecond) && !probe.shows(kProbe); }, kStepDeadline))
      << "the capture layer never covered the screen; " << day_log();
  // Then the window turns red: a sample taken once the marker shows its third colour sees the red
  // wherever the live desktop shows.
  XSetWindowBackground(x.display(), coloured, 0xcc3333);
  XClearWindow(x.display(), coloured);
  marker.paint(kThird);
  XSync(x.display(), False);
  // What counts is from the first frozen sample after the change is on the screen, until half a
  // second after the page has painted the frame itself.
  std::string wrong;
  int samples = 0;
  std::optional<long long> first_frozen_ms;
  const auto wall_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  std::optional<long long> painted_ms;
  int wrong_samples = 0;
  bool changed = false;
  for (const auto until = Clock::now() + kStepDeadline; Clock::now() < until;) {
    if (!changed && !(changed = marker.shows(kThird))) continue;
    const auto shot = x.grab(a.x, a.y, b.x - a.x + 1, b.y - a.y + 1);
    if (!shot.ok()) continue;
    ++samples;
    const bool both = frozen(shot.at(a.x, a.y)) && frozen(shot.at(b.x, b.y));
    if (both && !first_frozen_ms) first_frozen_ms = wall_ms();
    for (const Point p : {a, b}) {
      const Rgb c = shot.at(p.x, p.y);
      if (first_frozen_ms && !frozen(c)) ++wrong_samples;
      if (first_frozen_ms && !frozen(c) && wrong.empty())
        wrong = fmt::format("sample {}, {} ms after the first frozen one: {},{},{} at ({}, {})", samples,
                            wall_ms() - *first_frozen_ms, c.r, c.g, c.b, p.x, p.y);
    }
    if (samples % 20 == 0 && !painted_ms) painted_ms = journalled_at("capture frame painted");
    if (painted_ms && wall_ms() > *painted_ms + 500) break;
  }
  ASSERT_TRUE(changed) << "the marker never showed its new colour";
  ASSERT_TRUE(first_frozen_ms) << samples << " samples, none showed the frozen frame; " << day_log();
  ASSERT_TRUE(painted_ms) << "the page never said it painted the frozen frame; " << day_log();
  EXPECT_TRUE(wrong.empty()) << "the screen did not keep showing the frozen frame; " << wrong << " (" << wrong_samples << " of " << samples << " samples wrong); the page painted "
                             << *painted_ms - *first_frozen_ms << " ms after the first frozen sample\n" << day_log();

  x.keys({XK_Escape});
  program.expect_orderly_quit(10s);
}

TEST_F(CaptureProgram, ASelectionOverInkCopiedWithCtrlCIsOnTheClipboardAsTheScreenShowedIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);
  Program program = start_idle("capture-copy-ink", {"SCORVEL_LOG=scorvel_lib=info,scorvel_lib::capture=debug"});
  ASSERT_TRUE(eventually([&] { return day_log().find("Registered screenshot shortcut: Alt+S") != std::string::npos; },
                         kStepDeadline))
      << day_log();
  auto inked = ink_over_a_window(x, log_dir());
  ASSERT_TRUE(inked) << inked.error() << "\n" << day_log();
  const Box area = inked->area;
  const int ink = differing_from(inked->shown, kWindowColour);
  ASSERT_GT(ink, 100);

  auto copied = capture_select_and_copy(x, area, {area.x - 5, area.y + 5}, kWindowColour);
  ASSERT_TRUE(copied) << day_log();
  ASSERT_EQ(copied->width, std::uint32_t(area.width)) << day_log();
  ASSERT_EQ(copied->height, std::uint32_t(area.height));

  // The window's colour wherever the screen showed it, and the stroke with about as much ink:
  // the page draws the ink for the grab anew, so single pixels of its soft edges may differ.
  int window_mismatch = 0, copied_ink = 0;
  for (int y = 0; y < area.height; ++y)
    for (int x0 = 0; x0 < area.width; ++x0) {
      const auto& screen = inked->shown[std::size_t(y) * area.width + x0];
      const auto* p = &copied->rgba[(std::size_t(y) * area.width + x0) * 4];
      const std::array<int, 3> c{p[0], p[1], p[2]};
      copied_ink += c != kWindowColour;
      window_mismatch += screen == kWindowColour && c != kWindowColour &&
                         std::abs(c[0] - screen[0]) + std::abs(c[1] - screen[1]) + std::abs(c[2] - screen[2]) > 24;
    }
  EXPECT_LE(window_mismatch, ink / 10) << "pixels away from the stroke differ from the screen";
  EXPECT_NEAR(copied_ink, ink, ink * 0.15) << day_log();

  // The copy ended the capture: the overlay is back in click-through with its drawing.
  ASSERT_TRUE(eventually([&] { return differing_from(x.screen(area), kWindowColour) >= ink * 9 / 10; }, kStepDeadline));
  ASSERT_TRUE(clicks_reach_a_window_below(kStepDeadline)) << "the overlay did not return to click-through";

  program.expect_orderly_quit(10s);
}

}  // namespace
}  // namespace scorvel::capture::live
