#pragma once

#include "platform/system.h"

namespace scorvel::platform::linux_backend {

// The program file a /proc "exe" link names. Once the file was replaced (an update renames the new
// one over it) the kernel adds " (deleted)"; the name without it is where the program now lies.
std::expected<std::filesystem::path, std::string> executable_behind(const std::filesystem::path& exe_link);

class LinuxSystem final : public System {
 public:
  std::expected<std::filesystem::path, std::string> executable_path() const override;
  std::optional<std::string> env(std::string_view name) const override;
  std::expected<std::filesystem::path, std::string> known_folder(KnownFolder folder) const override;
  std::string user_ui_language() const override;
  void set_os_thread_name(std::string_view name) override;
  std::string os_platform() const override { return "linux"; }
  std::string os_arch() const override;
  std::uint32_t process_id() const override;
  std::optional<ParentProcess> open_parent_process() const override;
};

}  // namespace scorvel::platform::linux_backend
