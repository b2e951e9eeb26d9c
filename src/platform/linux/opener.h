#pragma once
// Opening addresses with the desktop's default handler, and showing files in the file manager
// through org.freedesktop.FileManager1 (else by opening the containing folder). An item is never
// opened or run itself.

#include <chrono>

#include "platform/opener.h"

namespace scorvel::platform::linux_backend {

struct OpenerTimings {
  // How long the file manager may take to answer ShowItems (it may be started for the call).
  std::chrono::milliseconds show_items_timeout{10'000};
};

class LinuxOpener final : public Opener {
 public:
  explicit LinuxOpener(OpenerTimings timings = {}) : timings_(timings) {}
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& file) override;

 private:
  OpenerTimings timings_;
};

}  // namespace scorvel::platform::linux_backend
