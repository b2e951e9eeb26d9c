/*
 * Turns version text into a SemVer and back. Parsing peels the text from its end: the build part
 * after the first '+', then the pre-release after the first '-', and what is left must be three
 * numbers with two dots. The first part that fails ends the parse with its own message.
 */
#include "manifest/semver.h"

#include <fmt/format.h>

#include <charconv>

namespace scorvel::manifest {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::expected<std::uint64_t, std::string> number(std::string_view part, std::string_view what) {
  if (part.empty()) return std::unexpected(fmt::format("empty {} version number", what));
  // A lone "0" passes, "01" does not.
  if (part.size() > 1 && part.front() == '0') {
    return std::unexpected(fmt::format("{} version number has a leading zero", what));
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Both tests are needed: a value beyond 64 bits sets ec, while "1x" reads the 1 without an error
  // and stops short of the end.
  if (ec != std::errc{} || end != part.data() + part.size()) {
    return std::unexpected(fmt::format("invalid {} version number \"{}\"", what, part));
  }
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric pre-release ones without
// leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // With `<=`, a trailing dot still gets its turn: for "rc." start becomes 3, the identifier is
  // empty and the text is refused.
  while (start <= text.size()) {
    auto dot = text.find('.', start);
    auto ident = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (ident.empty()) return false;
    bool numeric = true;
    for (char c : ident) {
      if (!is_identifier_char(c)) return false;
      if (c < '0' || c > '9') numeric = false;
    }
    // "01" is refused, but "0a" passes because the letter makes it non-numeric.
    if (numeric_rule && numeric && ident.size() > 1 && ident.front() == '0') return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::string SemVer::to_string() const {
  auto text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) text += "-" + pre;
  if (!build.empty()) text += "+" + build;
  return text;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer version;
  // The build part goes first because it may hold hyphens itself: "1.0.0+a-b" has no pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::unexpected("invalid build metadata");
    text = text.substr(0, plus);
  }
  auto minus = text.find('-');
  if (minus != std::string_view::npos) {
    version.pre = std::string(text.substr(minus + 1));
    if (!valid_identifiers(version.pre, true)) return std::unexpected("invalid pre-release");
    text = text.substr(0, minus);
  }
  auto first = text.find('.');
  // Without a first dot, second is npos too, so one test below catches zero dots, one dot and more
  // than two.
  auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos || text.find('.', second + 1) != std::string_view::npos) {
    return std::unexpected(fmt::format("\"{}\" is not major.minor.patch", text));
  }
  auto major = number(text.substr(0, first), "major");
  if (!major) return std::unexpected(major.error());
  // For "1.22.3" the dots are at 1 and 4, so the length is 4 - 1 - 1 = 2.
  auto minor = number(text.substr(first + 1, second - first - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = number(text.substr(second + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace scorvel::manifest
