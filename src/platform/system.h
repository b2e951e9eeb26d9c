#pragma once
// Process and user facts: executable path, environment, known folders, UI language, thread names.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace scorvel::platform {

enum class KnownFolder {
  RoamingAppData,  // Windows: FOLDERID_RoamingAppData; Linux: $APPDATA, else XDG config home
  LocalAppData,    // Windows: FOLDERID_LocalAppData; Linux: $LOCALAPPDATA, else XDG data home
  Temp,            // the user's temporary folder
  Pictures,        // Windows: FOLDERID_Pictures; Linux: XDG pictures folder, else the home folder
};

// The process that started this one, opened so that waiting concerns that very process.
struct ParentProcess {
  std::uint32_t id = 0;
  // The file name of the program it runs. Linux: the process's name, which is the file name it
  // was started from unless it named itself (a script names itself; it would read "bash").
  std::string name;
  // Blocks until that process has ended.
  std::function<void()> wait_for_exit;
};

class System {
 public:
  virtual ~System() = default;
  virtual std::expected<std::filesystem::path, std::string> executable_path() const = 0;
  virtual std::optional<std::string> env(std::string_view name) const = 0;
  // The folder, or the reason it cannot be resolved.
  virtual std::expected<std::filesystem::path, std::string> known_folder(KnownFolder folder) const = 0;
  // The user's interface language as a BCP-47 tag ("zh-CN", "en-US"); empty when unknown.
  virtual std::string user_ui_language() const = 0;
  // Names the calling thread for the operating system (cut to what it allows).
  virtual void set_os_thread_name(std::string_view name) = 0;
  virtual std::string os_platform() const = 0;  // "linux", "windows"
  virtual std::string os_arch() const = 0;      // "x86_64", "aarch64"
  virtual std::uint32_t process_id() const = 0;
  // None when the parent cannot be found, opened or named.
  virtual std::optional<ParentProcess> open_parent_process() const = 0;
};

}  // namespace scorvel::platform
