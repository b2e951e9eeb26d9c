#include "capture/capture_context.h"

#include "capture/capture.h"

namespace scorvel::capture {

CaptureContext& capture_context(shell::App& app) {
  if (auto* context = app.try_state<CaptureContext>()) return *context;
  app.manage(std::make_unique<CaptureContext>());
  return app.state<CaptureContext>();
}

CaptureState& capture_state(shell::App& app) { return app.state<CaptureState>(); }

std::expected<void, std::string> start_capture_thread(shell::App& app, std::string name, std::function<void()> body) {
  return app.start_named_job(std::move(name), std::move(body));
}

}  // namespace scorvel::capture
