// A pin of the clipboard's image on the private desktop, as a user makes one: xclip holds a PNG
// on the clipboard, the pin shortcut is pressed through XTest, and build/scorvel maps a pin window
// centred on the pointer that shows those very pixels; Esc on the focused pin closes it and
// deletes its image file.

#include <csignal>

#include "program_harness.h"
#include "util/png.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace scorvel::pin::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;

constexpr auto kStepDeadline = 20s;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb o) const { return std::abs(r - o.r) <= 8 && std::abs(g - o.g) <= 8 && std::abs(b - o.b) <= 8; }
};

// Windows come and go while the test lists them: a request about one that is gone is no failure.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

class TestClient {
 public:
  TestClient() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignore_x_errors); }
  ~TestClient() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  void keys(std::initializer_list<KeySym> chord) {
    for (KeySym sym : chord) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), True, CurrentTime);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, CurrentTime);
    XSync(display_, False);
  }
  void move_to(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void click() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }
  Rgb pixel(int x, int y) {
    XImage* image = XGetImage(display_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-100, -100, -100};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff)};
  }

  struct Placed {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The program's mapped top-level windows in the window manager's list.
  std::vector<Placed> mapped_windows_of(pid_t pid) {
    std::vector<Placed> found;
    for (Window window : list("_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
      auto owner = list_of(window, "_NET_WM_PID", XA_CARDINAL);
      if (owner.size() != 1 || owner[0] != static_cast<unsigned long>(pid)) continue;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) continue;
      Window child;
      Placed placed{window, 0, 0, attributes.width, attributes.height};
      XTranslateCoordinates(display_, window, root(), 0, 0, &placed.x, &placed.y, &child);
      found.push_back(placed);
    }
    return found;
  }
  Window active_window() {
    auto active = list_of(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : active[0];
  }

 private:
  std::vector<unsigned long> list(const char* property, Atom type) { return list_of(root(), property, type); }
  std::vector<unsigned long> list_of(Window window, const char* property, Atom type) {
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 4096, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
  }
  Display* display_;
};

// xclip serving one PNG on the clipboard until it is stopped.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(const fs::path& png) {
    std::string program = "/usr/bin/xclip";
    std::vector<std::string> args = {program, "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ClipboardOwner() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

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
  auto png = png::encode_png(kWidth, kHeight, rgba);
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

  // A click gives the pin the focus; Esc then closes it and its file goes with it.
  x.move_to(390, 300);
  x.click();
  ASSERT_TRUE(eventually([&] { return x.active_window() == pins[0].window; }, kStepDeadline));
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
