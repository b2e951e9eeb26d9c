/*
 * Answers questions about the Linux host: where the program and the user's folders lie,
 * environment values, the interface language, the machine type and the parent process. Folder
 * lookups try environment variables in order and end in a fixed default or the home folder, which
 * itself falls back from HOME to the password database. Lookups that find nothing return an error
 * text, an empty optional or an empty string. Thread naming is passed on to the shared function.
 */
#include "platform/linux/system.h"

#include <glib.h>

#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/linux/handles.h"

#include "platform/thread.h"
#include "util/app_error.h"

namespace scorvel::platform::linux_backend {

namespace {

// Unset, empty and relative values all come back as nullopt, so callers can go on to their next
// source with one test.
std::optional<std::filesystem::path> non_empty_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;  // XDG: relative values are ignored
  return path;
}

std::expected<std::filesystem::path, std::string> home_folder() {
  if (auto home = non_empty_env_path("HOME")) return *home;
  // Without a usable HOME the password database decides. The entry sits in storage that getpwuid
  // owns, so the folder is copied into a path at once.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::unexpected("the home folder cannot be determined");
}

// The product reads Windows' APPDATA/LOCALAPPDATA; honour them when set, else follow XDG.
std::expected<std::filesystem::path, std::string> xdg_folder(const char* windows_var, const char* xdg_var,
                                                             const char* home_relative) {
  // With neither variable usable, ".config" under /home/user gives /home/user/.config. The folder
  // is neither created nor checked for existence.
  if (auto path = non_empty_env_path(windows_var)) return *path;
  if (auto path = non_empty_env_path(xdg_var)) return *path;
  auto home = home_folder();
  if (!home) return home;
  return *home / home_relative;
}

}  // namespace

std::expected<std::filesystem::path, std::string> executable_behind(const std::filesystem::path& exe_link) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink(exe_link, ec);
  if (ec) return std::unexpected(error_code_text(ec));
  constexpr std::string_view kDeleted = " (deleted)";
  // The name is a view into path, so the shortened text is copied into a new path: "/opt/app
  // (deleted)" gives "/opt/app".
  if (std::string_view name = path.native(); name.ends_with(kDeleted)) {
    name.remove_suffix(kDeleted.size());
    return std::filesystem::path(name);
  }
  return path;
}

std::expected<std::filesystem::path, std::string> LinuxSystem::executable_path() const {
  return executable_behind("/proc/self/exe");
}

std::optional<std::string> LinuxSystem::env(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::expected<std::filesystem::path, std::string> LinuxSystem::known_folder(KnownFolder folder) const {
  switch (folder) {
    case KnownFolder::RoamingAppData: return xdg_folder("APPDATA", "XDG_CONFIG_HOME", ".config");
    case KnownFolder::LocalAppData: return xdg_folder("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share");
    case KnownFolder::Temp: {
      if (auto tmp = non_empty_env_path("TMPDIR")) return *tmp;
      return std::filesystem::path("/tmp");
    }
    case KnownFolder::Pictures: {
      // user-dirs.dirs names it; without one (or with it gone) the home folder stands in.
      if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
          pictures && *pictures && std::filesystem::is_directory(pictures))
        return std::filesystem::path(pictures);
      return home_folder();
    }
  }
  return std::unexpected("unknown folder");
}

std::string LinuxSystem::user_ui_language() const {
  // The messages locale decides the interface language: "zh_CN.UTF-8" -> "zh-CN".
  std::string locale;
  // The first non-empty variable wins, even when it says "C"; a later one is then not looked at.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(var); value && *value) {
      locale = value;
      break;
    }
  }
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  // "sr_RS@latin" is cut to "sr_RS" and becomes "sr-RS" below.
  if (auto cut = locale.find_first_of(".@"); cut != std::string::npos) locale.resize(cut);
  for (char& c : locale) {
    if (c == '_') c = '-';
  }
  return locale;
}

void LinuxSystem::set_os_thread_name(std::string_view name) {
  platform::set_os_thread_name(name);
}

std::string LinuxSystem::os_arch() const {
  utsname info{};
  if (uname(&info) != 0) return "unknown";
  return info.machine;
}

std::uint32_t LinuxSystem::process_id() const { return static_cast<std::uint32_t>(getpid()); }

std::optional<ParentProcess> LinuxSystem::open_parent_process() const {
  const pid_t parent = getppid();
  // Id 1 is init, which adopts orphans, and 0 stands for a parent outside this pid namespace;
  // neither is a parent worth waiting for.
  if (parent <= 1) return std::nullopt;
  auto pidfd = std::make_shared<UniqueFd>(static_cast<int>(::syscall(SYS_pidfd_open, parent, 0)));
  // Had the parent ended before it was opened, this process would have a new parent by now.
  if (!*pidfd || getppid() != parent) return std::nullopt;
  std::string name;
  if (!std::getline(std::ifstream("/proc/" + std::to_string(parent) + "/comm"), name) || name.empty())
    return std::nullopt;
  ParentProcess process;
  process.id = static_cast<std::uint32_t>(parent);
  process.name = std::move(name);
  // The closure shares ownership of the descriptor, which stays open as long as a copy of the
  // closure lives. A pidfd turns readable when its process ends; the poll has no timeout and
  // starts again only when a signal interrupts it.
  process.wait_for_exit = [pidfd] {
    pollfd ended{.fd = pidfd->get(), .events = POLLIN, .revents = 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
  };
  return process;
}

}  // namespace scorvel::platform::linux_backend
