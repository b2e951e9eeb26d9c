#pragma once
// The diagnostic journal: every recorded event goes into its ring and, once the log folder is
// known, onto a line of "diagnostics.jsonl", which is cut back to its tail when it passes 2 MiB
// and read back at start-up so the rings show earlier runs too.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "diagnostics/diagnostic_event.h"
#include "platform/clock.h"
#include "shell/task_runtime.h"
#include "util/app_error.h"
#include "util/guarded.h"

namespace scorvel::diagnostics {

inline constexpr std::string_view kJournalFileName = "diagnostics.jsonl";
inline constexpr std::uint64_t kJournalMaxBytes = 2'097'152;   // cut when larger
inline constexpr std::uint64_t kJournalTailBytes = 524'288;    // what a cut and start-up keep

struct DiagnosticSummary {
  std::uint64_t total = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t sessions = 0;
  std::uint64_t actions = 0;
  std::uint64_t pointers = 0;
  std::uint64_t other = 0;
  std::uint64_t since_launch = 0;

  bool operator==(const DiagnosticSummary&) const = default;
};

// {"total":..,"errors":..,"warnings":..,"sessions":..,"actions":..,"pointers":..,"other":..,"sinceLaunch":..}
nlohmann::ordered_json diagnostic_summary_to_json(const DiagnosticSummary& summary);

// Process-wide cells, each set once (the first setter wins).
void set_journal_path(std::filesystem::path path);
std::optional<std::filesystem::path> journal_path();
// The launch instant; unset until hydration or the first summary.
std::optional<std::uint64_t> launch_time_ms();
// The clock events are stamped with; the system clock until set. The clock must outlive its use.
void set_journal_clock(const platform::Clock* clock);

// Builds an "info" event stamped now and stores it. Never fails.
void record_diagnostic_event(Guarded<DiagnosticBuffers>& buffers, std::string_view category, std::string_view message,
                             std::optional<nlohmann::json> detail = std::nullopt);
// Pushes the event into its ring and queues its line for the journal file (when there is one),
// both under the diagnostics lock so file order equals ring order. A job of the application's
// blocking pool writes the queued lines and cuts the file (see `write_journal_on`); its failures
// are ignored.
void store_diagnostic_event(Guarded<DiagnosticBuffers>& buffers, DiagnosticEvent event);
// The application's blocking pool writes the journal from now on. Without one (before the
// application, after its runtime is gone or while it refuses work) a recorder writes its lines
// itself.
void write_journal_on(std::weak_ptr<shell::TaskRuntime> runtime);
// Writes what no job is writing, then waits (at most `limit`) until every queued line is in the
// journal file; false when time ran out. For the end of the process and for readers of the file.
bool flush_diagnostic_journal(std::chrono::milliseconds limit = std::chrono::seconds(5));

// The end of a text file, at most `max_bytes` of it, decoded as UTF-8 with bad sequences
// replaced; when the file was cut, the partial first line is dropped (unless there is no line
// feed at all).
std::expected<std::string, IoError> read_file_tail(const std::filesystem::path& path, std::uint64_t max_bytes);

// Adds one event to the counts; with a launch time, an event at or after it also counts as
// since launch.
void count_diagnostic_event(DiagnosticSummary& summary, const DiagnosticEvent& event,
                            std::optional<std::uint64_t> launch_ms = std::nullopt);

// Counts over the three rings; fixes the launch time first if still unset. Caller holds the lock.
DiagnosticSummary summarize_diagnostics(const DiagnosticBuffers& buffers);

// Start-up: sets the launch time and refills the rings from the journal file.
void hydrate_diagnostic_journal(Guarded<DiagnosticBuffers>& buffers);

}  // namespace scorvel::diagnostics
