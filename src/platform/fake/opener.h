/*
 * Records what callers ask to open or reveal instead of launching anything. While a failure is
 * set, both calls return a copy of its text and record nothing. The mutex covers only those calls,
 * not direct access to the fields.
 */
#pragma once

#include <mutex>
#include <vector>

#include "platform/opener.h"

namespace scorvel::platform::fake {

class FakeOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override {
    std::lock_guard lock(mutex);
    if (failure) return std::unexpected(*failure);
    opened_urls.push_back(url);
    return {};
  }
  std::expected<void, std::string> reveal(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex);
    if (failure) return std::unexpected(*failure);
    revealed.push_back(file);
    return {};
  }

  std::mutex mutex;
  std::optional<std::string> failure;
  std::vector<std::string> opened_urls;
  std::vector<std::filesystem::path> revealed;
};

}  // namespace scorvel::platform::fake
