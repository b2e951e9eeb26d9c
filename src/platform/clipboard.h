#pragma once
// The system clipboard.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_grab.h"

namespace scorvel::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard with one PNG image (also offered as a bitmap where the system can).
  virtual std::expected<void, std::string> set_image_png(std::vector<std::uint8_t> png) = 0;
  // Adds a file offer of `file` to the image that is on the clipboard now.
  virtual std::expected<void, std::string> add_file(const std::filesystem::path& file) = 0;
  // The clipboard's image, or none when it holds no image.
  virtual std::expected<std::optional<BgraImage>, std::string> read_image() = 0;
  // Grows each time the clipboard's content changes.
  virtual std::uint64_t sequence_number() = 0;
};

}  // namespace scorvel::platform
