#pragma once

#include <algorithm>
#include <deque>
#include <vector>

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
  void read_image(const ImageLimits& limits, const ClipboardReadTimeouts& timeouts,
                  std::function<void(ClipboardImageRead)> done) override {
    ++read_requests;
    last_read_timeouts = timeouts;
    held.push_back([this, limits, done = std::move(done)] { done(next_read(limits)); });
    if (!hold_reads) answer_reads();
  }
  // Answers the reads held so far, in order.
  void answer_reads() {
    auto answering = std::move(held);
    held.clear();
    for (auto& answer : answering) answer();
  }  std::uint64_t sequence_number() override { return sequence; }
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
  // Answers of read_image(), in order; an empty queue means "no image". Images beyond the reader's
  // limits are refused as the backend refuses them, from their size alone.
  std::deque<ClipboardImageRead> reads;
  // Reads wait for answer_reads() instead of being answered at once.
  bool hold_reads = false;
  int read_requests = 0;
  ClipboardReadTimeouts last_read_timeouts;

 private:
  ClipboardImageRead next_read(const ImageLimits& limits) {
    if (reads.empty()) return std::optional<BgraImage>{};
    auto next = std::move(reads.front());
    reads.pop_front();
    if (!next) return next;
    if (const auto& offered = *next) {
      const auto w = static_cast<std::uint64_t>(std::max(offered->width, 0));
      const auto h = static_cast<std::uint64_t>(std::max(offered->height, 0));
      if (w > limits.max_side || h > limits.max_side || w * h > limits.max_pixels)
        return std::unexpected(ClipboardReadFailure{ClipboardReadFailure::Kind::TooLarge, {}, w, h});
    }
    return std::move(*next);
  }
  std::vector<std::function<void()>> held;
};

}  // namespace scorvel::platform::fake
