/*
 * Answers registry reads from a map of texts that the first read fills and later reads only look
 * up. Filling it parses one os-release file, asks the kernel for its release and WebKitGTK for its
 * version, and files each under a Windows key and value name. The theme flag bypasses the map, so
 * it can change while the program runs.
 */
#include "platform/linux/registry.h"

#include "platform/linux/color_scheme.h"

#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>

namespace scorvel::platform::linux_backend {

namespace {

constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const char* kWebViewClientKeys[] = {
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
};

// Shell-style unquoting as os-release allows it: "..." with backslash escapes, or '...'.
std::string unquote(std::string value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') return value.substr(1, value.size() - 2);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
      // A backslash gives way to the character after it, so "a\"b" becomes a"b. The bound spares
      // the closing quote: in "a\" the backslash has nothing left to escape and stays as text.
      if (value[i] == '\\' && i + 2 < value.size()) ++i;
      out.push_back(value[i]);
    }
    return out;
  }
  return value;
}

}  // namespace

std::map<std::string, std::string> parse_os_release(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const auto equals = line.find('=', start);
    if (equals == std::string::npos) continue;
    // The split is at the first '=', so a value may hold more of them. A key given twice keeps its
    // last value.
    out[line.substr(start, equals - start)] = unquote(line.substr(equals + 1));
  }
  return out;
}

LinuxRegistry::LinuxRegistry(std::vector<std::filesystem::path> os_release_files)
    : os_release_files_(std::move(os_release_files)) {}

void LinuxRegistry::load() {
  for (const auto& file : os_release_files_) {
    std::ifstream in(file);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    const auto fields = parse_os_release(text.str());
    if (auto it = fields.find("NAME"); it != fields.end() && !it->second.empty()) {
      texts_[{kCurrentVersion, "ProductName"}] = it->second;
    }
    if (auto it = fields.find("VERSION_ID"); it != fields.end() && !it->second.empty()) {
      texts_[{kCurrentVersion, "DisplayVersion"}] = it->second;
    }
    // The first file that opens settles it, even without these fields: two files are never mixed.
    break;
  }
  if (utsname info{}; uname(&info) == 0 && info.release[0] != '\0') {
    texts_[{kCurrentVersion, "CurrentBuild"}] = info.release;
  }
  // Asked of the library loaded at run time, not taken from the headers' macros.
  const std::string webkit = std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version());
  for (const char* key : kWebViewClientKeys) texts_[{key, "pv"}] = webkit;
}

std::expected<RegistryValue, RegistryFailure> LinuxRegistry::read(RegistryRoot root, const std::string& key,
                                                                  const std::string& value_name) {
  // Threads that come during the first read wait here until the map is filled. Nothing changes it
  // afterwards, so the lookup needs no lock.
  std::call_once(loaded_, [this] { load(); });
  if (root == RegistryRoot::LocalMachine) {
    // The match is exact, letter case included, unlike in Windows' own registry.
    if (auto it = texts_.find({key, value_name}); it != texts_.end()) return registry_text_value(it->second);
  }
  // The apps' light theme follows the desktop's colour scheme, read afresh on every call.
  if (root == RegistryRoot::CurrentUser && key == kPersonalize && value_name == "AppsUseLightTheme") {
    if (auto light = light_theme_flag(portal_color_scheme(), gsettings_color_scheme())) {
      const std::uint32_t v = *light;
      // A DWORD's bytes go lowest first: a flag of 1 becomes 1, 0, 0, 0.
      return RegistryValue{static_cast<std::uint32_t>(RegistryType::Dword),
                           {static_cast<std::uint8_t>(v), 0, 0, 0}};
    }
  }
  return std::unexpected(RegistryFailure{2, "The system cannot find the file specified."});
}

}  // namespace scorvel::platform::linux_backend
