#pragma once
// Start with the session: an XDG autostart entry ~/.config/autostart/<id>.desktop (honouring
// $XDG_CONFIG_HOME) that runs the executable without arguments. "Hidden=true" means switched off.

#include <filesystem>
#include <string>

#include "platform/autostart.h"
#include "platform/system.h"

namespace scorvel::platform::linux_backend {

class LinuxAutostart final : public Autostart {
 public:
  // `id` names the entry file, `name` is its Name= line.
  LinuxAutostart(const System& system, std::string id, std::string name)
      : system_(system), id_(std::move(id)), name_(std::move(name)) {}

  // True when the entry exists, is not hidden or disabled and starts this executable.
  std::expected<bool, std::string> is_enabled() override;
  std::expected<void, std::string> enable() override;
  // Keeps the entry, marked hidden, so a system-wide entry of the same name is hidden as well.
  std::expected<void, std::string> disable() override;

  std::expected<std::filesystem::path, std::string> entry_path() const;

 private:
  std::expected<std::string, std::string> exec_line() const;
  std::expected<void, std::string> write_entry(bool hidden);

  const System& system_;
  std::string id_;
  std::string name_;
};

// The Exec value for one program path without arguments, quoted and escaped as desktop entries
// require; none for a path that cannot be written there (a line break).
std::expected<std::string, std::string> desktop_exec_value(const std::string& program);

}  // namespace scorvel::platform::linux_backend
