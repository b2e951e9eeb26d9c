#pragma once
// Semantic versions (major.minor.patch, optional "-pre-release" and "+build").

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace scorvel::manifest {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // empty: none
  std::string build;  // empty: none

  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

// Parses "1.2.11", "2.0.0-rc.1+abc"; a failure names what is wrong.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace scorvel::manifest
