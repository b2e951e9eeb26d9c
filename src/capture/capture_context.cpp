#include "capture/capture_context.h"

#include "capture/capture.h"
#include "platform/thread.h"

namespace scorvel::capture {

CaptureContext& capture_context(shell::App& app) {
  if (auto* context = app.try_state<CaptureContext>()) return *context;
  app.manage(std::make_unique<CaptureContext>());
  return app.state<CaptureContext>();
}

CaptureState& capture_state(shell::App& app) { return app.state<CaptureState>(); }

std::expected<void, std::string> start_capture_thread(shell::App& app, std::string name, std::function<void()> body) {
  if (const auto& start = capture_context(app).start_thread) return start(std::move(name), std::move(body));
  // The blocking-work pool: the application joins it before it goes away, so the thread may
  // hold the application. The pool's thread carries the capture's name while it runs.
  app.tasks().spawn_blocking([name = std::move(name), body = std::move(body)] {
    platform::set_os_thread_name(name);
    body();
    platform::set_os_thread_name("scorvel-blocking");
  });
  return {};
}

}  // namespace scorvel::capture
