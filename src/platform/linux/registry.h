#pragma once
// The registry values the program reads, answered from Linux facts: the Windows version key from
// os-release and the kernel release, the web-view runtime's version from WebKitGTK, the apps'
// light theme from the desktop's colour scheme. Every other
// value is "not found".

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace scorvel::platform::linux_backend {

// KEY=value lines of an os-release file, values unquoted.
std::map<std::string, std::string> parse_os_release(const std::string& text);

class LinuxRegistry final : public RegistryView {
 public:
  // The first os-release file that can be read is used.
  explicit LinuxRegistry(std::vector<std::filesystem::path> os_release_files = {"/etc/os-release",
                                                                               "/usr/lib/os-release"});
  std::expected<RegistryValue, RegistryFailure> read(RegistryRoot root, const std::string& key,
                                                     const std::string& value_name) override;

 private:
  void load();

  std::vector<std::filesystem::path> os_release_files_;
  std::once_flag loaded_;
  std::map<std::pair<std::string, std::string>, std::string> texts_;  // (key, value name) -> text
};

}  // namespace scorvel::platform::linux_backend
