#pragma once
// The clipboard through GTK, used on the UI thread only (other threads go through the host's
// run_and_wait). Reading converts the clipboard's image to top-down B, G, R, A rows whatever its
// row stride and whether or not it has alpha. Writing images and files comes with the clipboard
// writer; until then it answers with an error.

#include <atomic>

#include "platform/clipboard.h"
#include "platform/host.h"

namespace scorvel::platform::linux_backend {

class LinuxClipboard final : public Clipboard {
 public:
  explicit LinuxClipboard(Host& host) : host_(host) {}
  std::expected<void, std::string> set_image_png(std::vector<std::uint8_t> png) override;
  std::expected<void, std::string> add_file(const std::filesystem::path& file) override;
  std::expected<std::optional<BgraImage>, std::string> read_image() override;
  std::uint64_t sequence_number() override { return sequence_.load(); }

 private:
  Host& host_;
  std::atomic<std::uint64_t> sequence_{1};
};

// A GdkPixbuf's pixels as B, G, R, A rows: `channels` 3 or 4 bytes per pixel, rows `stride`
// bytes apart; three channels get alpha 255. Exposed for tests.
BgraImage bgra_from_rows(const std::uint8_t* pixels, int width, int height, int stride, int channels);

}  // namespace scorvel::platform::linux_backend
