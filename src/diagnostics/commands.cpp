/*
 * Thin handlers that store an event in the shared buffers, count what they hold, or show a file in
 * the file manager.
 */
#include "diagnostics/commands.h"

#include <filesystem>

#include "diagnostics/journal.h"

namespace scorvel::diagnostics {

void append_diagnostic_event(Guarded<DiagnosticBuffers>& buffers, DiagnosticEvent event) {
  store_diagnostic_event(buffers, std::move(event));
}

nlohmann::ordered_json get_diagnostics_summary(Guarded<DiagnosticBuffers>& events) {
  DiagnosticSummary summary;
  {
    // The lock covers only the counting; the JSON is built from the local summary after release,
    // so threads adding events wait less.
    auto buffers = lock_or_recover(events);
    summary = summarize_diagnostics(*buffers);
  }
  return diagnostic_summary_to_json(summary);
}

std::expected<void, AppError> reveal_diagnostics_file(platform::Opener& opener, const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);  // follows links; a folder passes
  if (ec || !std::filesystem::exists(status)) return std::unexpected(AppError::other("File not found"));
  if (auto revealed = opener.reveal(path); !revealed) return std::unexpected(AppError::other(revealed.error()));
  return {};
}

}  // namespace scorvel::diagnostics
