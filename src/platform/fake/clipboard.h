#pragma once

#include <deque>

#include "platform/clipboard.h"

namespace scorvel::platform::fake {

// The clipboard as formats and bytes: "bitmap" (the packed DIB), "png" (made when the image is
// set, as a paste would ask for it) and "files". Tests make it busy, refuse writes, or let
// another program take it.
class FakeClipboard final : public Clipboard {
 public:
  std::expected<void, ClipboardFailure> set_image(std::shared_ptr<const ClipboardImage> next) override {
    ++set_attempts;
    if (busy_attempts > 0) {
      --busy_attempts;
      return std::unexpected(ClipboardFailure::Busy);
    }
    if (refuse_writes) {
      // The system emptied the clipboard before refusing the data.
      image.reset();
      files.clear();
      return std::unexpected(ClipboardFailure::Refused);
    }
    image = std::move(next);
    files.clear();
    ++sequence;
    return {};
  }
  std::expected<void, ClipboardFailure> add_file(const std::shared_ptr<const ClipboardImage>& of,
                                                 const std::filesystem::path& file,
                                                 const std::function<bool()>& still_ours) override {
    if (busy_attempts > 0) {
      --busy_attempts;
      return std::unexpected(ClipboardFailure::Busy);
    }
    if (!image || image != of || !still_ours()) return std::unexpected(ClipboardFailure::NotOurs);
    if (refuse_writes) return std::unexpected(ClipboardFailure::Refused);
    files = {file};
    ++sequence;
    return {};
  }
  std::expected<std::optional<BgraImage>, std::string> read_image() override {
    if (reads.empty()) return std::optional<BgraImage>{};
    auto next = std::move(reads.front());
    reads.pop_front();
    return next;
  }
  std::uint64_t sequence_number() override { return sequence; }
  void hand_over() override { ++handed_over; }

  // Another program puts its own data on the clipboard.
  void foreign_write() {
    image.reset();
    files.clear();
    ++sequence;
  }
  std::vector<std::uint8_t> dib() const {
    if (!image) return {};
    auto bytes = image->dib();
    return {bytes.begin(), bytes.end()};
  }
  std::vector<std::uint8_t> png() const {
    if (!image) return {};
    auto bytes = image->png();
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }

  std::shared_ptr<const ClipboardImage> image;
  std::vector<std::filesystem::path> files;
  std::uint64_t sequence = 1;
  int set_attempts = 0;
  int handed_over = 0;
  // The next this many opens find the clipboard held by another program.
  int busy_attempts = 0;
  bool refuse_writes = false;
  // Answers of read_image(), in order; an empty queue means "no image".
  std::deque<std::expected<std::optional<BgraImage>, std::string>> reads;
};

}  // namespace scorvel::platform::fake
