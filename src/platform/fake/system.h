/*
 * Answers questions about the machine from public fields that a test fills in before running the
 * code under test. Paths, folders and environment variables start out missing and are reported so,
 * while language, platform, architecture and process id have defaults. The one call that changes
 * state records thread names under a lock; the getters take none, so set their fields before other
 * threads start reading.
 */
#pragma once

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace scorvel::platform::fake {

// A Windows-like machine by default, so tests exercise the product's own expectations.
class FakeSystem final : public System {
 public:
  std::expected<std::filesystem::path, std::string> executable_path() const override {
    // An empty path stands for a failed lookup, which is also the state of a fresh object.
    if (executable.empty()) return std::unexpected("executable path unavailable");
    return executable;
  }
  std::optional<std::string> env(std::string_view name) const override {
    auto it = environment.find(std::string(name));
    // A variable stored with empty text is returned as an empty string, distinct from one that is
    // not set.
    if (it == environment.end()) return std::nullopt;
    return it->second;
  }
  std::expected<std::filesystem::path, std::string> known_folder(KnownFolder folder) const override {
    auto it = folders.find(folder);
    if (it == folders.end()) return std::unexpected("The system cannot find the file specified. (os error 2)");
    return it->second;
  }
  std::string user_ui_language() const override { return ui_language; }
  void set_os_thread_name(std::string_view name) override {
    // Threads may name themselves at the same time; the lock keeps the appends from racing.
    std::lock_guard lock(mutex);
    thread_names.emplace_back(name);
  }
  std::string os_platform() const override { return platform; }
  std::string os_arch() const override { return arch; }
  std::uint32_t process_id() const override { return pid; }
  std::optional<ParentProcess> open_parent_process() const override { return parent; }

  std::filesystem::path executable;
  std::map<std::string, std::string> environment;
  std::map<KnownFolder, std::filesystem::path> folders;
  std::string ui_language = "en-US";
  std::string platform = "windows";
  std::string arch = "x86_64";
  std::uint32_t pid = 4242;
  std::optional<ParentProcess> parent;
  mutable std::mutex mutex;
  std::vector<std::string> thread_names;
};

}  // namespace scorvel::platform::fake
