#pragma once
// Starting the program with the user's session.

#include <expected>
#include <string>

namespace scorvel::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual std::expected<bool, std::string> is_enabled() = 0;
  // Starts the executable, without arguments, when the user logs in.
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<void, std::string> disable() = 0;
};

}  // namespace scorvel::platform
