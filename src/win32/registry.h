#pragma once
// Registry reads over the platform's read-only registry view, and the Windows build number with
// the two checks the capture and pin windows make of it.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace scorvel::win32 {

inline constexpr std::uint32_t kErrorBadFileType = 222;  // ERROR_BAD_FILE_TYPE

// The value's raw data and registry type. Types above REG_QWORD are refused with
// ERROR_BAD_FILE_TYPE; callers decode the data themselves.
std::expected<platform::RegistryValue, platform::RegistryFailure> read_registry_string(
    platform::RegistryView& registry, platform::RegistryRoot root, const std::string& key,
    const std::string& value_name);

// Blanks around, an optional leading "+", then an unsigned 32-bit decimal number.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

// HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion" "CurrentBuildNumber" as text; none on any
// failure.
std::optional<std::uint32_t> windows_build_number(platform::RegistryView& registry);

// 19041 or later: windows may be excluded from screen capture.
bool capture_exclusion_supported(std::optional<std::uint32_t> build);
// 22000 or later.
bool windows_11(std::optional<std::uint32_t> build);

// The two flags, each worked out on first use and then kept.
class BuildFlags {
 public:
  bool supports_capture_exclusion(platform::RegistryView& registry);
  bool is_windows_11(platform::RegistryView& registry);

 private:
  std::once_flag capture_once_;
  std::once_flag windows_11_once_;
  bool capture_exclusion_ = false;
  bool windows_11_ = false;
};

// The process-wide flags.
bool supports_capture_exclusion(platform::RegistryView& registry);
bool is_windows_11(platform::RegistryView& registry);

}  // namespace scorvel::win32
