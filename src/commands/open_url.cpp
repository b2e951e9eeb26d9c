#include "commands/open_url.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace scorvel::commands {

namespace {

struct AllowedPrefix {
  std::string_view host;
  std::string_view path;  // the path must begin with this
};

// The code host, the app store, the product's site under its former name, and the maker's site
// under both of its names.
constexpr std::array<AllowedPrefix, 5> kAllowed{{
    {"github.com", "/"},
    {"apps.microsoft.com", "/"},
    {"tindrelo.vumo.com", "/"},
    {"vumo.com", "/"},
    {"www.vumo.com", "/"},
}};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool url_allowed(std::string_view url) {
  // Only plain printable ASCII: no blanks, control characters or backslashes, which browsers
  // and URL parsers read in different ways.
  if (std::ranges::any_of(url, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u >= 0x7f || c == '\\';
      }))
    return false;
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size() || !equal_ignoring_case(url.substr(0, kScheme.size()), kScheme)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, end);
  std::string_view path = rest.substr(end);
  if (path.empty()) path = "/";
  // The authority is the bare host: a user part or a port is never on the list.
  if (authority.find_first_of("@:") != std::string_view::npos) return false;
  return std::ranges::any_of(kAllowed, [&](const AllowedPrefix& allowed) {
    return equal_ignoring_case(authority, allowed.host) && path.starts_with(allowed.path);
  });
}

}  // namespace scorvel::commands
