#pragma once
// The diagnostics report: a snapshot of the program that a user saves as one JSON file for
// support (identity, system, monitors, overlay state, configuration, the buffered events and the
// end of the newest log file), and the command that exports it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dialogs.h"
#include "config/app_config.h"
#include "diagnostics/app_context.h"
#include "diagnostics/diagnostic_event.h"
#include "diagnostics/journal.h"
#include "platform/desktop.h"
#include "platform/registry.h"
#include "util/app_error.h"
#include "util/guarded.h"

namespace scorvel::diagnostics {

inline constexpr std::uint64_t kLogTailBytes = 98'304;
inline constexpr std::string_view kExportDialogTitle = "Scorvel Diagnostics";

struct ReportMonitor {
  std::optional<std::string> name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
  bool is_primary = false;

  bool operator==(const ReportMonitor&) const = default;
};

struct DiagnosticsReport {
  std::string exported_at;
  std::string app_version;
  std::string app_identifier;
  std::string platform;
  std::string arch;
  std::optional<std::string> os_version;
  std::optional<std::string> webview_version;
  std::optional<std::string> locale;
  std::string overlay_mode = "hidden";  // the mode's name
  bool whiteboard_mode = false;
  std::vector<ReportMonitor> monitors;
  nlohmann::json config;  // keys sorted
  std::optional<std::string> description;
  DiagnosticSummary summary;
  std::vector<DiagnosticEvent> frontend_events;
  std::string log_tail;
};

// The parts of the shared state the report reads, each behind its own lock.
struct ReportSources {
  Guarded<config::AppConfig>& config;
  // The overlay mode's name, read under its own lock.
  std::function<std::string()> overlay_mode;
  Guarded<bool>& whiteboard_mode;
  Guarded<DiagnosticBuffers>& events;
};

// Gathers the report, taking the state's locks one at a time. Fails only when the configuration
// cannot be turned into a JSON value.
std::expected<DiagnosticsReport, AppError> collect_diagnostics_report(const AppContext& app, const ReportSources& state,
                                                                      std::optional<std::string> description);

// The sixteen members in file order.
nlohmann::ordered_json diagnostics_report_to_json(const DiagnosticsReport& report);
// Two-space indentation, no final line feed.
std::string diagnostics_report_pretty(const DiagnosticsReport& report);

// "Product · version · build N.UBR" from the Windows version values; none when there is no part.
std::optional<std::string> read_os_version(platform::RegistryView& registry);
// The web-view runtime's version from its client keys; none when no usable one is found.
std::optional<std::string> read_webview_version(platform::RegistryView& registry);
// Every monitor in system order, primary by rectangle.
std::vector<ReportMonitor> report_monitors(const std::vector<platform::Monitor>& monitors);
// "2026-03-04T05:06:07Z", or "unknown" when the time cannot be written that way.
std::string format_exported_at(std::chrono::system_clock::time_point time);
// "scorvel-diagnostics-2026-03-04T05-06-07Z.json"
std::string default_export_file_name(std::string_view exported_at);

// Gathers the report, asks where to save it and writes it there (through a temporary file and a
// rename). The path written, none when the user cancelled. Blocks: run it on the task runtime.
// `parent`: the asking window, which the dialog keeps disabled while it is open.
std::expected<std::optional<std::string>, AppError> export_diagnostics(const AppContext& app, const ReportSources& state,
                                                                       std::optional<std::string> description,
                                                                       std::optional<std::uint64_t> parent = std::nullopt);

// The export in two halves, so that no thread has to wait while the dialog is open: the report,
// gathered at the request, with the dialog's options; then the report written where the dialog
// said (none: cancelled, answered as none).
struct PreparedExport {
  DiagnosticsReport report;
  platform::SaveDialogOptions options;
};
std::expected<PreparedExport, AppError> prepare_export(const AppContext& app, const ReportSources& state,
                                                       std::optional<std::string> description,
                                                       std::optional<std::uint64_t> parent);
std::expected<std::optional<std::string>, AppError> write_export(const DiagnosticsReport& report,
                                                                 const std::optional<platform::SaveTarget>& target);

}  // namespace scorvel::diagnostics
