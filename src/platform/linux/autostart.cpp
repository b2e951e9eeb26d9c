/*
 * Switches starting with the session on and off through one desktop entry in the user's
 * configuration folder, and reports whether that entry is in force. Enabling and disabling both
 * rewrite the whole entry, differing only in its flags. The query reads the file back and compares
 * its Exec text with the text that would be written now, so reading and writing must share the
 * same quoting. Nothing is cached: paths and file contents are determined anew on each call.
 */
#include "platform/linux/autostart.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/file.h"
#include "util/app_error.h"

namespace scorvel::platform::linux_backend {
namespace fs = std::filesystem;

namespace {

// Far above any entry a desktop writes; a larger file is not read.
constexpr std::uint64_t kMaxEntryBytes = 1024 * 1024;

// Dropping "\r" as well lets files with Windows line ends parse. Text of blanks alone gives an
// empty string.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The keys of the [Desktop Entry] group that decide whether the entry runs.
struct EntryFacts {
  // Stays empty when the group has no Exec key, which is_enabled() takes as not enabled.
  std::optional<std::string> exec;
  bool hidden = false;
  bool gnome_disabled = false;
};

EntryFacts read_entry(const std::string& text) {
  EntryFacts facts;
  bool in_main_group = false;
  std::size_t start = 0;
  // With no newline left, end becomes text.size() and start one more than that, which ends the
  // loop; the last line is therefore read even without a line break.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Keys of other groups are skipped, so an Exec in an action group cannot replace the main
      // one.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    // Only the first '=' splits the line, so a value may itself contain '='.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(std::string_view(line).substr(0, eq));
    const std::string value = trim(std::string_view(line).substr(eq + 1));
    if (key == "Exec") facts.exec = value;
    // The comparison is exact, so "True" or "1" leaves the entry visible. When a key is repeated,
    // its last line wins.
    if (key == "Hidden") facts.hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled") facts.gnome_disabled = value == "false";
  }
  return facts;
}

}  // namespace

// Escapes in two passes, first for the command line, then for the key file. For /opt/a$b the first
// pass gives "/opt/a\$b" with its quotes, and the second doubles the backslash: "/opt/a\\$b". A
// path such as /opt/50%/app needs no quotes and becomes /opt/50%%/app.
std::expected<std::string, std::string> desktop_exec_value(const std::string& program) {
  if (program.find_first_of("\n\r") != std::string::npos) {
    return std::unexpected("the executable path cannot be written into an autostart entry");
  }
  constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
  std::string argument;
  if (program.find_first_of(kReserved) == std::string::npos) {
    argument = program;
  } else {
    argument = "\"";
    for (char c : program) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
      argument += c;
    }
    argument += '"';
  }
  // The value is itself an escaped string of the key file, and '%' starts a field code.
  std::string value;
  for (char c : argument) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else {
      value += c;
    }
  }
  return value;
}

std::expected<fs::path, std::string> LinuxAutostart::entry_path() const {
  fs::path base;
  // An empty or relative XDG_CONFIG_HOME is ignored in favour of .config under HOME.
  if (auto xdg = system_.env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (auto home = system_.env("HOME"); home && !home->empty()) {
    base = fs::path(*home) / ".config";
  } else {
    return std::unexpected("the home folder is not known");
  }
  return base / "autostart" / (id_ + ".desktop");
}

std::expected<std::string, std::string> LinuxAutostart::exec_line() const {
  auto exe = system_.executable_path();
  if (!exe) return std::unexpected(exe.error());
  return desktop_exec_value(exe->string());
}

std::expected<bool, std::string> LinuxAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  if (!fs::exists(*path, ec)) {
    // A missing file leaves ec clear, so a set code means the lookup itself failed, and that is
    // reported rather than taken as "off".
    if (ec) return std::unexpected(error_code_text(ec));
    return false;
  }
  auto text = read_regular_file_through_links(*path, kMaxEntryBytes);
  if (!text) return std::unexpected("cannot read " + path->string());
  const EntryFacts facts = read_entry(*text);
  if (facts.hidden || facts.gnome_disabled || !facts.exec) return false;
  auto exec = exec_line();
  if (!exec) return std::unexpected(exec.error());
  // Both sides are still in escaped form. An entry for another path, or one with added arguments,
  // counts as not enabled.
  return *facts.exec == *exec;
}

std::expected<void, std::string> LinuxAutostart::enable() { return write_entry(false); }

std::expected<void, std::string> LinuxAutostart::disable() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as an entry and is
  // processed. With no entry at all there is nothing to switch off.
  if (!fs::exists(fs::symlink_status(*path, ec))) return {};
  return write_entry(true);
}

// Replaces the entire entry, so keys added by hand are lost. Exec is written for a hidden entry
// too, which means disabling also fails when the executable path cannot be determined.
std::expected<void, std::string> LinuxAutostart::write_entry(bool hidden) {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  auto exec = exec_line();
  if (!exec) return std::unexpected(exec.error());

  // The two flags are set as opposites because read_entry() treats either one as switching the
  // entry off.
  std::string text = "[Desktop Entry]\nType=Application\nName=" + name_ + "\nExec=" + *exec +
                     "\nTerminal=false\nX-GNOME-Autostart-enabled=" + (hidden ? "false" : "true") +
                     "\nHidden=" + (hidden ? "true" : "false") + "\n";

  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  // create_directories returns false for a folder that already exists, so only the error code
  // tells a failure.
  if (ec) return std::unexpected(error_code_text(ec));
  // Written aside and renamed, so the session never sees half an entry.
  if (auto replaced = durable::replace_file(*path, text); !replaced) {
    return std::unexpected(error_code_text(replaced.error().code));
  }
  return {};
}

}  // namespace scorvel::platform::linux_backend
