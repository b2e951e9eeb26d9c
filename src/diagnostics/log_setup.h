#pragma once
// Setting up the process-wide log at start-up: the log folder (shared with the journal), the
// daily UTC file behind its writer thread, the console output, one filter for both, and the
// hand-over of libraries' log records into the same filter.

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "diagnostics/log_pipeline.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "util/app_error.h"

namespace scorvel::diagnostics {

// Keeps the daily file's writer alive; the application keeps it in its managed state.
class LogWriterGuard {
 public:
  explicit LogWriterGuard(std::shared_ptr<LogPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
  // An orderly quit drains what is queued, waiting at most about a second.
  ~LogWriterGuard() { drain(std::chrono::milliseconds(1000)); }
  LogWriterGuard(const LogWriterGuard&) = delete;
  LogWriterGuard& operator=(const LogWriterGuard&) = delete;

  void drain(std::chrono::milliseconds timeout) {
    if (pipeline_) pipeline_->shutdown(timeout);
  }
  const std::shared_ptr<LogPipeline>& pipeline() const { return pipeline_; }

 private:
  std::shared_ptr<LogPipeline> pipeline_;
};

struct LogSetupOptions {
  platform::System* system = nullptr;       // folders, environment, thread names
  const platform::Clock* clock = nullptr;   // line and event time (system clock when null)
  std::FILE* console = stdout;
  // Routes a library's own log records (GLib's on Linux) into the installed log.
  std::function<void()> install_library_bridge;
};

// The log folder, created with its missing parents: ROOT/data/logs when portable, else
// LOCAL/<identifier>/logs/logs. The error is the cause's text.
std::expected<std::filesystem::path, AppError> resolve_log_dir(const platform::System& system);

// Resolves the folder, sets the journal file there, installs the log and logs
// "Diagnostic log directory: {}". Every error ends start-up: the folder's own error,
// "initializing rolling file appender failed: {}" or "failed to set global default subscriber".
std::expected<std::shared_ptr<LogWriterGuard>, AppError> init_logging(const LogSetupOptions& options);

// A regular file (links followed) whose name starts with "tindrelo.log".
bool is_log_file(const std::filesystem::directory_entry& entry);

}  // namespace scorvel::diagnostics
