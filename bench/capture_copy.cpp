// The copy of a capture's selection on the current X display (run it under the private desktop):
// from the confirmed selection to the clipboard owned with its PNG ready (crop, then the packed
// bitmap and taking the CLIPBOARD selection while another thread encodes the PNG, as the copy
// does), and on to xclip in a second process holding the pasted PNG. A whole 1920x1080 frame and
// a whole 3840x2160 frame, 20 times each; prints medians. The allocator is set as the program
// sets it, and the crop's buffer is kept for the next one as the program keeps it.
// Target at 1080p: clipboard owned with the PNG ready <= 60 ms, xclip's paste included.

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "capture/capture_copy.h"
#include "clipboard/clipboard_writer.h"
#include "clipboard/packed_dib.h"
#include "platform/linux/allocator.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/host.h"
#include "util/pixel_buffers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace sc = scorvel::capture;

constexpr int kSamples = 20;

// A screen-like frame: flat panels, gradients, and rows of small high-contrast marks (text).
sc::RgbaImage screen_like(std::uint32_t width, std::uint32_t height) {
  sc::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::mt19937 random(7);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 4];
      const bool panel = (x / 480 + y / 270) % 2 == 0;
      std::uint8_t r = panel ? 0xf3 : std::uint8_t(x * 255 / width), g = panel ? 0xf3 : std::uint8_t(y * 255 / height),
                   b = panel ? 0xf5 : 0x80;
      if (panel && (y % 24) < 12 && (x % 400) < 300 && random() % 3 == 0) r = g = b = 0x20;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return image;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// xclip reading the PNG in a second process while this thread answers as the owner.
std::size_t paste_png() {
  auto read = std::async(std::launch::async, [] {
    std::size_t total = 0;
    FILE* pipe = ::popen("xclip -selection clipboard -t image/png -o 2>/dev/null", "r");
    if (!pipe) return total;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) total += n;
    ::pclose(pipe);
    return total;
  });
  while (read.wait_for(0ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  return read.get();
}

}  // namespace

int main() {
  scorvel::platform::linux_backend::tune_allocator();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "needs an X display\n");
    return 1;
  }
  scorvel::platform::linux_backend::LinuxHost host;
  scorvel::platform::linux_backend::LinuxClipboard clipboard(host);
  int status = 0;
  // The samples stand for copies within one capture, which reuse each other's buffers.
  scorvel::util::pixel_buffers().set_keeping(true);
  std::printf("capture_copy: selection confirmed -> clipboard owned with PNG ready (target at 1920x1080 <= 60 ms)\n");
  for (auto [width, height] : {std::pair<std::uint32_t, std::uint32_t>{1920, 1080}, {3840, 2160}}) {
    const auto frame = screen_like(width, height);
    std::vector<double> crop_ms, taken_ms, owned_ms, pasted_ms;
    for (int i = 0; i < kSamples; ++i) {
      const auto start = Clock::now();
      auto crop = sc::crop_selection(frame, {0, 0, double(width), double(height)}, width, height);
      const auto cropped = Clock::now();
      // As the copy does it: the PNG is encoded alongside the bitmap, and the clipboard is taken
      // once both are ready, so a paste is answered at once.
      auto pixels = std::make_shared<sc::RgbaImage>(std::move(*crop));
      auto png = std::async(std::launch::async, [pixels] {
        return scorvel::clipboard::encode_png(pixels->pixels, pixels->width, pixels->height);
      });
      auto dib = scorvel::clipboard::packed_dib_from_rgba(pixels->pixels, pixels->width, pixels->height);
      auto encoded = png.get();
      if (!encoded) {
        std::fprintf(stderr, "the PNG was not encoded: %s\n", encoded.error().c_str());
        status = 1;
        break;
      }
      auto image = std::make_shared<scorvel::clipboard::WrittenImage>(std::move(dib), std::move(*encoded));
      if (!clipboard.set_image(image)) {
        std::fprintf(stderr, "the clipboard was not taken\n");
        status = 1;
        break;
      }
      const auto taken = Clock::now();
      const auto ready = image->png();
      const auto owned = taken;
      const std::size_t png_size = ready ? ready->size() : 0;
      scorvel::util::pixel_buffers().give_back(std::move(pixels->pixels));
      taken_ms.push_back(ms(taken - cropped));
      if (paste_png() != png_size) {
        std::fprintf(stderr, "xclip did not paste the PNG\n");
        status = 1;
        break;
      }
      const auto pasted = Clock::now();
      crop_ms.push_back(ms(cropped - start));
      owned_ms.push_back(ms(owned - start));
      pasted_ms.push_back(ms(pasted - start));
    }
    std::printf("  %ux%u (%d copies)\n", width, height, int(owned_ms.size()));
    std::printf("    crop                          median %7.1f ms\n", median(crop_ms));
    std::printf("    PNG encoded, clipboard taken     median %7.1f ms\n", median(taken_ms));
    std::printf("    clipboard owned, PNG ready    median %7.1f ms\n", median(owned_ms));
    std::printf("    xclip holds the pasted PNG    median %7.1f ms\n", median(pasted_ms));
  }
  return status;
}
