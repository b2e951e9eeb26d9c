#pragma once

#include <deque>

#include "platform/clipboard.h"

namespace scorvel::platform::fake {

class FakeClipboard final : public Clipboard {
 public:
  std::expected<void, std::string> set_image_png(std::vector<std::uint8_t> png) override {
    if (write_failure) return std::unexpected(*write_failure);
    image_png = std::move(png);
    files.clear();
    ++sequence;
    return {};
  }
  std::expected<void, std::string> add_file(const std::filesystem::path& file) override {
    if (write_failure) return std::unexpected(*write_failure);
    files.push_back(file);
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

  std::optional<std::string> write_failure;
  std::vector<std::uint8_t> image_png;
  std::vector<std::filesystem::path> files;
  std::uint64_t sequence = 1;
  // Answers of read_image(), in order; an empty queue means "no image".
  std::deque<std::expected<std::optional<BgraImage>, std::string>> reads;
};

}  // namespace scorvel::platform::fake
