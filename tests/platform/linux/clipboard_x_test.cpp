// The GTK clipboard as other programs see it: xclip, a second process, lists the targets and
// pastes the image, the bitmap and the file; another program's copy ends the file offer. Reading:
// another client owns the clipboard and sends its image late, never, broken or too large.

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "platform/linux/clipboard.h"
#include "platform/linux/host.h"
#include "support/temp_dir.h"
#include "util/png_codec.h"
#include "x_session.h"

namespace scorvel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

class TestImage final : public ClipboardImage {
 public:
  TestImage(std::vector<std::uint8_t> dib, std::vector<std::uint8_t> png)
      : dib_(std::move(dib)), png_(std::make_shared<const std::vector<std::uint8_t>>(std::move(png))) {}
  std::span<const std::uint8_t> dib() const override { return dib_; }
  std::shared_ptr<const std::vector<std::uint8_t>> png() const override { return png_; }

 private:
  std::vector<std::uint8_t> dib_;
  std::shared_ptr<const std::vector<std::uint8_t>> png_;
};

// 4 x 3 pixels: (x, y) is red 40x, green 50y, blue 7, opaque; its PNG and its packed bitmap.
struct Picture {
  Picture() {
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {std::uint8_t(40 * x), std::uint8_t(50 * y), 7, 255});
    png = *png::encode_rgba(rgba, 4, 3);
    dib = {40, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 48, 0, 0, 0};
    dib.resize(40, 0);
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < 4; ++x) {
        const std::uint8_t* p = &rgba[((2 - r) * 4 + x) * 4];
        dib.insert(dib.end(), {p[2], p[1], p[0], 255});
      }
  }
  std::vector<std::uint8_t> rgba, png, dib;
};

// Runs xclip reading `target` in a second process while this thread answers as the owner.
std::string paste(const std::string& target) {
  auto output = std::async(std::launch::async, [target] {
    std::string text;
    FILE* pipe = ::popen(("xclip -selection clipboard -t " + target + " -o 2>/dev/null").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    return text;
  });
  EXPECT_TRUE(x_session::pump_until([&] { return output.wait_for(0ms) == std::future_status::ready; }));
  return output.get();
}

bool lists(const std::string& targets, const std::string& target) {
  return ("\n" + targets).find("\n" + target + "\n") != std::string::npos;
}

TEST(LinuxClipboardX, OffersTheImageThenAddsTheFileWhileItIsStillOurs) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open the display";
  LinuxHost host;  // this thread is its UI thread
  LinuxClipboard clipboard(host);
  scorvel::testing::TempDir dir("scorvel-clipboard-x");
  const Picture picture;
  const auto file = dir.path() / "Tindrelo_clip_1.png";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(picture.png.data()),
                                              static_cast<std::streamsize>(picture.png.size()));
  auto image = std::make_shared<TestImage>(picture.dib, picture.png);

  ASSERT_TRUE(clipboard.set_image(image));
  auto targets = paste("TARGETS");
  EXPECT_TRUE(lists(targets, "image/png")) << targets;
  EXPECT_TRUE(lists(targets, "image/bmp")) << targets;
  EXPECT_FALSE(lists(targets, "text/uri-list")) << targets;
  const auto png = paste("image/png");
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.end()), picture.png);
  const auto bmp = paste("image/bmp");
  auto decoded = png::decode_image(std::vector<std::uint8_t>(bmp.begin(), bmp.end()));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->rgba, picture.rgba);

  EXPECT_EQ(clipboard.add_file(image, file, [] { return false; }).error(), ClipboardFailure::NotOurs)
      << "a newer write of the program has begun";
  ASSERT_TRUE(clipboard.add_file(image, file, [] { return true; }));
  targets = paste("TARGETS");
  for (const char* target : {"image/png", "image/bmp", "text/uri-list", "x-special/gnome-copied-files"})
    EXPECT_TRUE(lists(targets, target)) << target << " in " << targets;
  const std::string uri = "file://" + file.string();
  EXPECT_EQ(paste("text/uri-list"), uri + "\r\n");
  EXPECT_EQ(paste("x-special/gnome-copied-files"), "copy\n" + uri);
  EXPECT_EQ(paste("image/png").size(), picture.png.size());

  // Another program copies: the program's content is gone and no file is added to it.
  FILE* other = ::popen("printf other | xclip -loops 1 -selection clipboard -i", "w");
  ASSERT_TRUE(other);
  ::pclose(other);
  // Asked only while the program still holds its image; never takes the clipboard back.
  EXPECT_TRUE(x_session::pump_until([&] {
    bool held = false;
    (void)clipboard.add_file(image, file, [&] { return held = true, false; });
    return !held;
  }));
  EXPECT_EQ(paste("UTF8_STRING"), "other");
}

// Another program owning the clipboard on its own connection and thread: it offers `offered`
// (with TARGETS) and sends `bytes` for it after `delay`, or never.
class SlowOwner {
 public:
  SlowOwner(std::string offered, std::vector<std::uint8_t> bytes, std::optional<std::chrono::milliseconds> delay)
      : offered_(std::move(offered)), bytes_(std::move(bytes)), delay_(delay) {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowOwner() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

 private:
  void serve() {
    const Atom targets = XInternAtom(display_, "TARGETS", False);
    const Atom offered = XInternAtom(display_, offered_.c_str(), False);
    while (!stop_) {
      if (!XPending(display_)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent reply{SelectionNotify, 0, True, display_, request.requestor, request.selection, request.target,
                            request.property, request.time};
      if (request.target == targets) {
        const Atom list[] = {targets, offered};
        XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 2);
      } else if (request.target == offered && delay_) {
        std::this_thread::sleep_for(*delay_);
        XChangeProperty(display_, request.requestor, request.property, offered, 8, PropModeReplace, bytes_.data(),
                        static_cast<int>(bytes_.size()));
      } else {
        continue;  // never answered
      }
      XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(display_);
    }
  }

  std::string offered_;
  std::vector<std::uint8_t> bytes_;
  std::optional<std::chrono::milliseconds> delay_;
  Display* display_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(LinuxClipboardX, ReadsAnOfferedImageThatArrivesWithinItsTimeAndSaysWhyOneDoesNot) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open the display";
  LinuxHost host;
  LinuxClipboard clipboard(host);
  const Picture picture;
  std::vector<std::uint8_t> bgra;
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
    bgra.insert(bgra.end(), {picture.rgba[i + 2], picture.rgba[i + 1], picture.rgba[i], picture.rgba[i + 3]});
  const std::string text = "not an image";
  const std::vector<std::uint8_t> broken(text.begin(), text.end());
  using Kind = ClipboardReadFailure::Kind;
  struct Case {
    std::string name;
    std::string offered;
    std::vector<std::uint8_t> bytes;
    std::optional<std::chrono::milliseconds> delay;  // none: never sent
    ImageLimits limits;
    std::optional<Kind> failure;  // none: the picture is read
    std::string text;
  };
  const ImageLimits roomy{16384, std::uint64_t{1} << 28};
  const std::vector<Case> cases{
      {"sent at once", "image/png", picture.png, 0ms, roomy, {}, ""},
      // Long after the owner said what it offers: a large image takes that long.
      {"sent after the answer's time", "image/png", picture.png, 2s, roomy, {}, ""},
      {"never sent", "image/png", picture.png, std::nullopt, roomy, Kind::Unreadable,
       "its owner did not send all of it within 3 s"},
      {"not an image", "image/png", broken, 0ms, roomy, Kind::Unreadable, "the image cannot be decoded"},
      {"beyond the limits", "image/png", picture.png, 0ms, ImageLimits{3, 100}, Kind::TooLarge, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SlowOwner owner(c.offered, c.bytes, c.delay);
    std::optional<ClipboardImageRead> read;
    // The answer's time stays below the 2 s case, which shows the bytes get a time of their own;
    // 500 ms was too short for the first request of a process under AddressSanitizer at a load of 30.
    clipboard.read_image(c.limits, {1500ms, 3s}, [&](ClipboardImageRead answer) { read = std::move(answer); });
    ASSERT_TRUE(x_session::pump_until([&] { return read.has_value(); }));
    if (!c.failure) {
      ASSERT_TRUE(*read) << read->error().text;
      ASSERT_TRUE(**read);
      EXPECT_EQ((**read)->width, 4);
      EXPECT_EQ((**read)->height, 3);
      EXPECT_EQ((**read)->pixels, bgra);
      continue;
    }
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error().kind, *c.failure);
    EXPECT_THAT(read->error().text, ::testing::StartsWith(c.text));
    if (*c.failure == Kind::TooLarge) {
      EXPECT_EQ(read->error().width, 4u);
      EXPECT_EQ(read->error().height, 3u);
    }
  }
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
