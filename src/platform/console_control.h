#pragma once
// Console control events (Ctrl+C, closing the console, log-off, shutdown; on Linux SIGINT, SIGHUP
// and SIGTERM).

#include <expected>
#include <functional>
#include <string>

namespace scorvel::platform {

enum class ConsoleEvent { Interrupt, Close, Terminate };

class ConsoleControl {
 public:
  virtual ~ConsoleControl() = default;
  // Installs the one handler (replacing an earlier one); it runs on a thread of its own, named
  // "ctrl-c", once for every event. Fails when events cannot be taken (no console).
  virtual std::expected<void, std::string> install(std::function<void(ConsoleEvent)> handler) = 0;
};

}  // namespace scorvel::platform
