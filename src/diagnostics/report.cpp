/*
 * Gathers a snapshot of the application, its logs and the machine, turns it into JSON and saves it
 * at a chosen place. export_diagnostics runs the whole path: prepare_export collects the report
 * and the dialog's options, the dialog supplies a target, and write_export serialises and stores
 * the file. Absent platform services leave report fields at their defaults, while a config that
 * cannot be converted, a target without a path or a failed write ends the export with an error.
 * Shared state is copied under short locks, none of which is still held when the dialog opens.
 */
#include "diagnostics/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "diagnostics/log_setup.h"
#include "platform/durable_file.h"
#include "util/log.h"
#include "util/utf.h"

namespace scorvel::diagnostics {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// read_webview_version tries these in order under each root. On 64-bit Windows the first holds the
// entries of 32-bit programs; the second is the plain location.
constexpr std::string_view kWebViewClientKeys[] = {
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
};

// Leaves the fallback to the caller, which lets read_os_version tell a missing value from an empty
// one.
std::optional<std::string> read_text(platform::RegistryView& registry, platform::RegistryRoot root,
                                     std::string_view key, const std::string& name) {
  auto value = registry.read(root, std::string(key), name);
  if (!value) return std::nullopt;
  return platform::registry_value_as_text(*value);
}

// Gives the end of the newest log, or an empty string when there is none or it cannot be read, so
// a missing log does not fail the report.
std::string latest_log_tail(const fs::path& folder) {
  std::vector<fs::path> logs;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // The error_code forms keep an unreadable folder from throwing. An error part-way ends the loop,
  // and the files found so far still count.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_log_file(*it)) logs.push_back(it->path());
  }
  if (logs.empty()) return {};
  // The paths share one folder, so the names decide: "tindrelo.log.2026-12-13" beats
  // "tindrelo.log.2026-12-09".
  const auto latest = std::max_element(logs.begin(), logs.end());
  auto tail = read_file_tail(*latest, kLogTailBytes);
  return tail ? std::move(*tail) : std::string();
}

// Writes none as null, so the key stays in the JSON and an unknown value differs from an empty
// text.
template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

// Joins the known parts with a middle dot: "Windows 10 Pro", "22H2", build "19045" and UBR 3693
// give "Windows 10 Pro · 22H2 · build 19045.3693". A missing or empty part is left out together
// with its separator, and no parts at all give none.
std::optional<std::string> read_os_version(platform::RegistryView& registry) {
  using platform::RegistryRoot;
  const auto product = read_text(registry, RegistryRoot::LocalMachine, kCurrentVersionKey, "ProductName").value_or("");
  // An empty but readable DisplayVersion counts; only a missing one falls back to ReleaseId.
  auto version = read_text(registry, RegistryRoot::LocalMachine, kCurrentVersionKey, "DisplayVersion");
  if (!version) version = read_text(registry, RegistryRoot::LocalMachine, kCurrentVersionKey, "ReleaseId");
  const auto build = read_text(registry, RegistryRoot::LocalMachine, kCurrentVersionKey, "CurrentBuild").value_or("");
  std::uint32_t ubr = 0;
  if (auto value = registry.read(RegistryRoot::LocalMachine, std::string(kCurrentVersionKey), "UBR")) {
    ubr = platform::registry_value_as_dword(*value).value_or(0);
  }

  std::vector<std::string> parts;
  if (!product.empty()) parts.push_back(product);
  if (version && !version->empty()) parts.push_back(*version);
  // The revision appears only behind a build. Zero, which also covers a missing UBR, is left off,
  // giving "build 19045".
  if (!build.empty()) parts.push_back(ubr != 0 ? fmt::format("build {}.{}", build, ubr) : fmt::format("build {}", build));
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

// Takes the first usable version, machine-wide entries before the user's own, so at most four
// places are read.
std::optional<std::string> read_webview_version(platform::RegistryView& registry) {
  for (auto root : {platform::RegistryRoot::LocalMachine, platform::RegistryRoot::CurrentUser}) {
    for (auto key : kWebViewClientKeys) {
      auto version = read_text(registry, root, key, "pv");
      if (version && !version->empty() && *version != "0.0.0.0") return version;
    }
  }
  return std::nullopt;
}

std::vector<ReportMonitor> report_monitors(const std::vector<platform::Monitor>& monitors) {
  // The primary is the monitor the system marks, else the one holding the origin; every monitor
  // with its rectangle counts as primary.
  std::optional<platform::PhysicalRect> primary;
  for (const auto& monitor : monitors) {
    if (monitor.primary) {
      primary = monitor.bounds;
      break;
    }
  }
  // Monitors left of or above the origin have negative coordinates, such as x = -1920, so the
  // origin singles out a place in the layout. If no rectangle holds it, no entry is marked
  // primary.
  if (!primary) {
    for (const auto& monitor : monitors) {
      if (monitor.bounds.contains({0, 0})) {
        primary = monitor.bounds;
        break;
      }
    }
  }
  std::vector<ReportMonitor> out;
  for (const auto& monitor : monitors) {
    ReportMonitor entry;
    if (!monitor.name.empty()) entry.name = monitor.name;
    entry.x = monitor.bounds.x;
    entry.y = monitor.bounds.y;
    // Clamped before the cast, since a width of -1 would otherwise become 4294967295.
    entry.width = static_cast<std::uint32_t>(std::max(monitor.bounds.width, 0));
    entry.height = static_cast<std::uint32_t>(std::max(monitor.bounds.height, 0));
    // Zero, negative and NaN scales all fail this test and become 1.0.
    entry.scale_factor = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
    entry.is_primary = primary && *primary == monitor.bounds;
    out.push_back(std::move(entry));
  }
  return out;
}

std::string format_exported_at(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down, so 08:09:10.999 stays 08:09:10 and times before 1970 keep a non-negative clock
  // part.
  const auto secs = floor<seconds>(time);
  const auto day = floor<days>(secs);
  const year_month_day date(day);
  const int y = static_cast<int>(date.year());
  // The stamp has room for four year digits, so any other year gives "unknown" instead of a text
  // of another shape.
  if (!date.ok() || y < 0 || y > 9999) return "unknown";
  const hh_mm_ss clock(secs - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), clock.hours().count(), clock.minutes().count(),
                     clock.seconds().count());
}

// Windows does not allow colons in file names, so "2026-12-13T08:09:10Z" gives
// "scorvel-diagnostics-2026-12-13T08-09-10Z.json".
std::string default_export_file_name(std::string_view exported_at) {
  std::string stamp(exported_at);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  return fmt::format("scorvel-diagnostics-{}.json", stamp);
}

// Copies the shared state first and turns to the registry, monitors and log files once those locks
// are released. The config and the locale both come from one copy, so they agree even if the
// settings change meanwhile. Failing to convert that copy to JSON is the one error returned.
std::expected<DiagnosticsReport, AppError> collect_diagnostics_report(const AppContext& app, const ReportSources& state,
                                                                      std::optional<std::string> description) {
  const auto& platform = app.platform;
  DiagnosticsReport report;

  // One lock at a time, in this order.
  const config::AppConfig snapshot = config::clone_app_config(*lock_or_recover(state.config));
  if (state.overlay_mode) report.overlay_mode = state.overlay_mode();
  // The temporary lock lasts for this statement only, so it is gone before the events are locked.
  report.whiteboard_mode = *lock_or_recover(state.whiteboard_mode);
  {
    auto buffers = lock_or_recover(state.events);
    for (const auto* ring : {&buffers->general_events, &buffers->pointer_events, &buffers->console_events}) {
      report.frontend_events.insert(report.frontend_events.end(), ring->begin(), ring->end());
    }
    // The rings are appended one after another, so the mix has to be sorted by time. Events with
    // equal ts stay in the order general, pointer, console, because the sort is stable.
    std::stable_sort(report.frontend_events.begin(), report.frontend_events.end(),
                     [](const DiagnosticEvent& a, const DiagnosticEvent& b) { return a.ts < b.ts; });
  }
  // A report leaves the count since launch at zero.
  for (const auto& event : report.frontend_events) count_diagnostic_event(report.summary, event);

  // An exception from the conversion becomes an error value, as the callers expect failures
  // through std::expected.
  try {
    report.config = config::app_config_to_json_value(snapshot);
  } catch (const std::exception& error) {
    return std::unexpected(AppError::other(error.what()));
  }

  // Stays in use when there is no system object or its folder cannot be resolved; logs are then
  // looked for in the working directory.
  fs::path log_folder = ".";
  if (platform.system) {
    if (auto folder = resolve_log_dir(*platform.system)) log_folder = *folder;
  }

  report.exported_at = format_exported_at(platform.clock ? platform.clock->system_now()
                                                         : std::chrono::system_clock::now());
  report.app_version = app.app_version;
  report.app_identifier = app.app_identifier;
  if (platform.system) {
    report.platform = platform.system->os_platform();
    report.arch = platform.system->os_arch();
  }
  // Without a registry both versions stay none and appear as null in the JSON.
  if (platform.registry) {
    report.os_version = read_os_version(*platform.registry);
    report.webview_version = read_webview_version(*platform.registry);
  }
  report.locale = snapshot.general.locale;
  if (platform.desktop) report.monitors = report_monitors(platform.desktop->monitors());
  report.log_tail = latest_log_tail(log_folder);
  report.description = std::move(description);
  return report;
}

// An ordered_json keeps keys in the order they are added, so moving an assignment here changes the
// layout of the exported file.
nlohmann::ordered_json diagnostics_report_to_json(const DiagnosticsReport& report) {
  nlohmann::ordered_json monitors = nlohmann::ordered_json::array();
  for (const auto& monitor : report.monitors) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["name"] = optional_json(monitor.name);
    entry["x"] = monitor.x;
    entry["y"] = monitor.y;
    entry["width"] = monitor.width;
    entry["height"] = monitor.height;
    entry["scaleFactor"] = monitor.scale_factor;
    entry["isPrimary"] = monitor.is_primary;
    monitors.push_back(std::move(entry));
  }
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  for (const auto& event : report.frontend_events) events.push_back(diagnostic_event_to_json(event));

  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["exportedAt"] = report.exported_at;
  out["appVersion"] = report.app_version;
  out["appIdentifier"] = report.app_identifier;
  out["platform"] = report.platform;
  out["arch"] = report.arch;
  out["osVersion"] = optional_json(report.os_version);
  out["webviewVersion"] = optional_json(report.webview_version);
  out["locale"] = optional_json(report.locale);
  out["overlayMode"] = report.overlay_mode;
  out["whiteboardMode"] = report.whiteboard_mode;
  out["monitors"] = std::move(monitors);
  out["config"] = to_ordered_json(report.config);
  out["description"] = optional_json(report.description);
  out["summary"] = diagnostic_summary_to_json(report.summary);
  out["frontendEvents"] = std::move(events);
  out["logTail"] = report.log_tail;
  return out;
}

// Indents by two spaces and leaves non-ASCII characters unescaped. The replace handler matters
// because dump throws on invalid UTF-8 by default, and text such as the log tail comes from disk;
// bad bytes become U+FFFD instead.
std::string diagnostics_report_pretty(const DiagnosticsReport& report) {
  return diagnostics_report_to_json(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<PreparedExport, AppError> prepare_export(const AppContext& app, const ReportSources& state,
                                                       std::optional<std::string> description,
                                                       std::optional<std::uint64_t> parent) {
  // Gathered before the dialog, so the report describes the moment of the request.
  auto report = collect_diagnostics_report(app, state, std::move(description));
  if (!report) return std::unexpected(report.error());
  PreparedExport prepared{std::move(*report), {}};
  prepared.options.title = std::string(kExportDialogTitle);
  // Built from the report's own stamp, so the file name and exportedAt name the same second.
  prepared.options.file_name = default_export_file_name(prepared.report.exported_at);
  prepared.options.filters = {{"JSON", {"json"}}};
  prepared.options.parent = parent;
  return prepared;
}

std::expected<std::optional<std::string>, AppError> write_export(const DiagnosticsReport& report,
                                                                 const std::optional<platform::SaveTarget>& target) {
  // No target is a success that holds no path, and nothing is written; a target without a file
  // path is an error.
  if (!target) return std::optional<std::string>();
  if (!target->path) return std::unexpected(AppError::other("URL is not a valid path"));
  const fs::path& path = *target->path;

  // The text is complete before any folder or file is touched.
  const std::string text = diagnostics_report_pretty(report);
  std::error_code ec;
  // A bare name such as "report.json" has no parent, so there is no folder to create.
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(AppError::other(IoError::from_code(ec).message()));
  }
  if (auto written = durable::replace_file(path, text); !written) {
    return std::unexpected(AppError::other(written.error().message()));
  }

  // The file is stored under the real path; this copy is only made valid UTF-8 for the log and the
  // result, so it can differ from the name on disk.
  const std::string shown = utf::sanitize_utf8(path.string());
  log::info(log::target::diagnostics, "Exported diagnostics to {}", shown);
  return std::optional<std::string>(shown);
}

std::expected<std::optional<std::string>, AppError> export_diagnostics(const AppContext& app, const ReportSources& state,
                                                                       std::optional<std::string> description,
                                                                       std::optional<std::uint64_t> parent) {
  // Runs even when there is no dialog service, so a collection error is returned ahead of "Save
  // dialog unavailable".
  auto prepared = prepare_export(app, state, std::move(description), parent);
  if (!prepared) return std::unexpected(prepared.error());
  if (!app.platform.dialogs) return std::unexpected(AppError::other("Save dialog unavailable"));
  return write_export(prepared->report, app.platform.dialogs->save_target(prepared->options));
}

}  // namespace scorvel::diagnostics
