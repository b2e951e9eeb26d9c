#pragma once
// The native host of the desktop shell: the UI thread's event loop and the web-view windows.
// The shell (src/shell) builds windows-by-label, commands and events on top of it.

#include <functional>

namespace scorvel::platform {

class Host {
 public:
  virtual ~Host() = default;
  // Runs the event loop on the calling thread (which becomes the UI thread) until quit().
  virtual int run() = 0;
  // Ends the loop; run() returns `exit_code`. Callable from any thread.
  virtual void quit(int exit_code) = 0;
  // Queues `task` to run on the UI thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;
};

}  // namespace scorvel::platform
