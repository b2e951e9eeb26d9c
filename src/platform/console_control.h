#pragma once
// Console control events (Ctrl+C, closing the console, log-off, shutdown).

#include <functional>

namespace scorvel::platform {

enum class ConsoleEvent { Interrupt, Close, Terminate };

class ConsoleControl {
 public:
  virtual ~ConsoleControl() = default;
  // Installs the one handler; it runs on a thread of its own for each event.
  virtual void install(std::function<void(ConsoleEvent)> handler) = 0;
};

}  // namespace scorvel::platform
