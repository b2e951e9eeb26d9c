#pragma once

#include "platform/fake/host.h"
#include "platform/screen_grab.h"

namespace scorvel::platform::fake {

// Answers with a pattern image (each pixel encodes its desktop position) or a scripted failure.
class FakeScreenGrab final : public ScreenGrab {
 public:
  std::expected<BgraImage, std::string> grab(PhysicalRect area) override {
    ++grabs;
    if (failure) return std::unexpected(*failure);
    BgraImage image{area.width, area.height, {}};
    image.pixels.resize(static_cast<std::size_t>(area.width) * area.height * 4);
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x) {
        auto* p = &image.pixels[(static_cast<std::size_t>(y) * area.width + x) * 4];
        p[0] = static_cast<std::uint8_t>(area.x + x);
        p[1] = static_cast<std::uint8_t>(area.y + y);
        p[2] = 0x80;
        p[3] = 0xFF;
      }
    }
    return image;
  }

  std::expected<bool, std::string> window_shown(NativeWindow window) override {
    if (shown_answer) return *shown_answer;
    return host && host->window_by_native(window) && host->window_by_native(window)->visible;
  }
  void flush(std::chrono::milliseconds) override { ++flushes; }

  std::optional<std::string> failure;
  int grabs = 0;
  int flushes = 0;
  // The server's answer for window_shown; without one, the fake host's visibility.
  std::optional<std::expected<bool, std::string>> shown_answer;
  FakeHost* host = nullptr;
};

}  // namespace scorvel::platform::fake
