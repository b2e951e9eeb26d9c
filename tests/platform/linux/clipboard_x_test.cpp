// The GTK clipboard as other programs see it: xclip, a second process, lists the targets and
// pastes the image, the bitmap and the file; another program's copy ends the file offer.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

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

}  // namespace
}  // namespace scorvel::platform::linux_backend
