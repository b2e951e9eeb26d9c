#pragma once
// Opening addresses for the user and showing files in the file manager.

#include <expected>
#include <filesystem>
#include <string>

namespace scorvel::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens `url` in the default browser or handler.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // Shows `file` selected in the file manager (or its folder); never opens or runs the item.
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& file) = 0;
};

}  // namespace scorvel::platform
