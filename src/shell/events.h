#pragma once
// What the shell tells the program about windows and about the event loop.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace scorvel::shell {

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Moved, DragEnded, Resized, ScaleFactorChanged };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Focused;
  bool focused = false;              // Focused: gained (true) or lost (false)
  platform::PhysicalPoint position;  // Moved, DragEnded: the new outer position
  platform::PhysicalSize size;       // Resized, ScaleFactorChanged: the inner size
  double scale_factor = 1.0;         // ScaleFactorChanged

  // CloseRequested only: the window stays open.
  void prevent_close() const {
    if (prevented_) *prevented_ = true;
  }

  std::shared_ptr<bool> prevented_;
};

enum class RunEventKind {
  Ready,          // the set-up hook has run
  ExitRequested,  // App::exit was asked for; the loop ends unless prevented
  Exit,           // the loop has ended
};

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  std::optional<int> exit_code;  // ExitRequested, Exit

  // ExitRequested only: the loop keeps running.
  void prevent_exit() const {
    if (prevented_) *prevented_ = true;
  }

  std::shared_ptr<bool> prevented_;
};

// Event names are ASCII letters, digits and "-", "/", ":", "_", at least one of them.
inline std::expected<void, std::string> check_event_name(std::string_view name) {
  bool valid = !name.empty();
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '/' || c == ':' || c == '_';
    valid = valid && allowed;
  }
  if (valid) return {};
  return std::unexpected(std::string("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
}

}  // namespace scorvel::shell
