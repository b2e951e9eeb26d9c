/*
 * Finds the log folder, points the journal at it and brings up the process-wide log. init_logging
 * goes through folder, journal, pipeline, global install and library bridge in that order, then
 * sends a first line through the installed log. A failed folder, pipeline or install step returns
 * its error at once. Callbacks in the pipeline keep the system and clock pointers, so both objects
 * must outlive it.
 */
#include "diagnostics/log_setup.h"

#include <fmt/format.h>

#include "config/data_dirs.h"
#include "diagnostics/journal.h"
#include "diagnostics/log_format.h"
#include "util/log.h"
#include "util/utf.h"

namespace scorvel::diagnostics {

namespace fs = std::filesystem;

std::expected<fs::path, AppError> resolve_log_dir(const platform::System& system) {
  auto folder = config::log_dir_path(system);
  if (!folder) return std::unexpected(AppError::other(folder.error()));
  std::error_code ec;
  // An existing folder is no error, so this can be called again, as it is for a report.
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected(AppError::other(IoError::from_code(ec).message()));
  return *folder;
}

std::expected<std::shared_ptr<LogWriterGuard>, AppError> init_logging(const LogSetupOptions& options) {
  auto folder = resolve_log_dir(*options.system);
  if (!folder) return std::unexpected(folder.error());
  set_journal_path(*folder / kJournalFileName);
  if (options.clock) set_journal_clock(options.clock);

  LogPipelineOptions pipeline_options;
  pipeline_options.folder = *folder;
  pipeline_options.filter = LogFilter::from_variable(options.system->env(kLogFilterVariable));
  const auto no_color = options.system->env("NO_COLOR");
  // NO_COLOR set to an empty string counts as unset and leaves colour on.
  pipeline_options.colour = !no_color || no_color->empty();
  pipeline_options.console = options.console;
  if (const platform::Clock* clock = options.clock) {
    pipeline_options.now = [clock] { return clock->system_now(); };
  }
  pipeline_options.on_writer_start = [system = options.system] { system->set_os_thread_name("tindrelo-log"); };

  auto pipeline = LogPipeline::create(std::move(pipeline_options));
  if (!pipeline) {
    return std::unexpected(AppError::other(fmt::format("initializing rolling file appender failed: {}", pipeline.error())));
  }
  // The guard shares ownership from here, so the early return below also stops the writer thread.
  auto guard = std::make_shared<LogWriterGuard>(*pipeline);
  if (log::installed()) return std::unexpected(AppError::other("failed to set global default subscriber"));
  log::install(*pipeline);
  // Comes after the install because the bridge feeds the installed log.
  if (options.install_library_bridge) options.install_library_bridge();

  log::info(log::target::diagnostics, "Diagnostic log directory: {}", folder->string());
  return guard;
}

bool is_log_file(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto status = entry.status(ec);  // follows links
  if (ec || !fs::is_regular_file(status)) return false;
  const std::string name = entry.path().filename().string();
  return utf::is_valid_utf8(name) && name.starts_with(kLogFilePrefix);
}

}  // namespace scorvel::diagnostics
