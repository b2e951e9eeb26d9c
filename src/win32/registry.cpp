/*
 * Derives two yes-or-no answers about Windows from the build number in the registry.
 * windows_build_number reads the value, accepts only the two text types and hands the text to
 * parse_build_number; a failure on the way becomes an empty optional, which both checks read as
 * no. BuildFlags keeps each answer after its first use, and the free functions share one
 * BuildFlags for the process, so a registry passed later is not read for an answer already kept.
 */
#include "win32/registry.h"

#include <charconv>

namespace scorvel::win32 {

namespace {
constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::uint32_t kRegQword = 11;
}  // namespace

std::expected<platform::RegistryValue, platform::RegistryFailure> read_registry_string(
    platform::RegistryView& registry, platform::RegistryRoot root, const std::string& key,
    const std::string& value_name) {
  auto value = registry.read(root, key, value_name);
  if (!value) return value;
  if (value->type > kRegQword) {
    return std::unexpected(platform::RegistryFailure{kErrorBadFileType, "The file type being saved or retrieved has been blocked."});
  }
  return value;
}

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars takes no plus sign, so one is removed above. This check then refuses a second sign,
  // a blank after the sign and a lone "+".
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Trailing characters, as in "19045a", and numbers from 4294967296 up are refused rather than
  // cut short.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<std::uint32_t> windows_build_number(platform::RegistryView& registry) {
  auto value = read_registry_string(registry, platform::RegistryRoot::LocalMachine, kCurrentVersionKey,
                                    "CurrentBuildNumber");
  if (!value) return std::nullopt;
  const auto type = static_cast<platform::RegistryType>(value->type);
  if (type != platform::RegistryType::String && type != platform::RegistryType::ExpandString) return std::nullopt;
  auto text = platform::registry_value_as_text(*value);
  if (!text) return std::nullopt;
  return parse_build_number(*text);
}

bool capture_exclusion_supported(std::optional<std::uint32_t> build) { return build && *build > 19040; }
bool windows_11(std::optional<std::uint32_t> build) { return build && *build > 21999; }

bool BuildFlags::supports_capture_exclusion(platform::RegistryView& registry) {
  // A failed read is kept as false too; only an exception leaves the once_flag unset, so that the
  // next call tries again. Each answer has its own once_flag, so the build number may be read
  // twice.
  std::call_once(capture_once_, [&] { capture_exclusion_ = capture_exclusion_supported(windows_build_number(registry)); });
  return capture_exclusion_;
}

bool BuildFlags::is_windows_11(platform::RegistryView& registry) {
  std::call_once(windows_11_once_, [&] { windows_11_ = windows_11(windows_build_number(registry)); });
  return windows_11_;
}

namespace {
BuildFlags& process_flags() {
  static BuildFlags flags;
  return flags;
}
}  // namespace

bool supports_capture_exclusion(platform::RegistryView& registry) {
  return process_flags().supports_capture_exclusion(registry);
}
bool is_windows_11(platform::RegistryView& registry) { return process_flags().is_windows_11(registry); }

}  // namespace scorvel::win32
