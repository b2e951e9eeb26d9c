#pragma once
// What the shell tells the program about windows and about the event loop.

#include <memory>
#include <optional>

#include "platform/host.h"

namespace scorvel::shell {

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Moved, Resized, ScaleFactorChanged };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Focused;
  bool focused = false;              // Focused: gained (true) or lost (false)
  platform::PhysicalPoint position;  // Moved: the new outer position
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

}  // namespace scorvel::shell
