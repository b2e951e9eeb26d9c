#include "diagnostics/journal.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

#include "diagnostics/journal_cells.h"
#include "diagnostics/text_util.h"
#include "platform/durable_file.h"
#include "shell/task_runtime.h"
#include "util/log.h"
#include "util/utf.h"

namespace scorvel::diagnostics {

namespace fs = std::filesystem;

detail::JournalCells& detail::journal_cells() {
  static JournalCells instance;
  return instance;
}

namespace {

detail::JournalCells& cells() { return detail::journal_cells(); }

// Serialises every access to the journal file. A plain mutex: nothing that can throw runs
// while it is held, so there is no poisoned state to recover from.
std::mutex& journal_file_lock() {
  static std::mutex lock;
  return lock;
}

std::uint64_t now_ms() {
  const platform::Clock* clock = nullptr;
  {
    std::lock_guard lock(cells().mutex);
    clock = cells().clock;
  }
  if (clock) return clock->unix_millis();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t launch_time_or_set(std::uint64_t now) {
  std::lock_guard lock(cells().mutex);
  if (!cells().launch_ms) cells().launch_ms = now;
  return *cells().launch_ms;
}

bool write_all(std::FILE* file, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// Replaces the journal by its tail through a temporary file and one rename, so a failure at any
// point leaves the old journal as it was.
void cut_to_tail(const fs::path& path) {
  auto tail = read_file_tail(path, kJournalTailBytes);
  if (!tail) return;
  (void)durable::replace_file(path, *tail);
}

// A journal that cannot be written stays so for a while (full disk, lost access): its first
// failure is logged, the events still reach the rings, and later failures are not repeated.
void note_append_failure(const fs::path& path, int err) {
  {
    std::lock_guard lock(cells().mutex);
    if (std::exchange(cells().append_failure_noted, true)) return;
  }
  log::warn(log::target::diagnostics, "Failed to append to diagnostics journal {}: {}", path.string(),
            std::generic_category().message(err));
}

void append_lines(const fs::path& path, const std::string& lines) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) {
    note_append_failure(path, errno);
    return;
  }
  const bool ok = write_all(file, lines);
  const int write_err = ok ? 0 : (errno != 0 ? errno : EIO);
  const bool closed = std::fclose(file) == 0;
  if (!ok || !closed) {
    note_append_failure(path, ok ? (errno != 0 ? errno : EIO) : write_err);
    return;
  }
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size > kJournalMaxBytes) cut_to_tail(path);
}

// Lines waiting for the journal file, written in order by one job at a time on the application's
// blocking pool, so that a recorder (the UI thread among them) never waits for the disk, nor for a
// cut of the file. Before the application hands its pool over, and once the pool is gone or
// refuses work (the program is ending), the recorder writes its lines itself, as every other
// writer of the program does then: nothing recorded is lost.
class JournalQueue {
 public:
  // The file lock must outlive the queue, whose end still writes what is left.
  JournalQueue() { (void)journal_file_lock(); }
  ~JournalQueue() { drain(); }

  void use(std::weak_ptr<shell::TaskRuntime> runtime) {
    {
      std::lock_guard lock(mutex_);
      runtime_ = std::move(runtime);
    }
    schedule();
  }

  // Called under the rings' lock, so lines queue in the order the rings get their events.
  void push(fs::path path, std::string line) {
    {
      std::lock_guard lock(mutex_);
      if (queued_bytes_ + line.size() > kMaxQueuedBytes) {
        // The disk has fallen far behind; the events still reach their rings.
        if (!std::exchange(overflow_noted_, true))
          log::warn(log::target::diagnostics, "Diagnostics journal is behind; dropping lines until it catches up");
        return;
      }
      queued_bytes_ += line.size();
      lines_.push_back({std::move(path), std::move(line)});
    }
    schedule();
  }

  bool flush(std::chrono::milliseconds limit) {
    // What waits for a job that has not started yet is written here; the job then finds less.
    drain();
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return lines_.empty() && !writing_; });
  }

 private:
  static constexpr std::size_t kMaxQueuedBytes = 8u << 20;

  struct Line {
    fs::path path;
    std::string text;
  };

  // Hands the queue to one job of the pool, or drains it here when there is no pool to take it.
  void schedule() {
    std::shared_ptr<shell::TaskRuntime> runtime;
    {
      std::lock_guard lock(mutex_);
      // A writer at work takes these lines too; a job handed in takes them when it starts.
      if (scheduled_ || writing_ || lines_.empty()) return;
      runtime = runtime_.lock();
      if (runtime) scheduled_ = true;
    }
    if (runtime) {
      const bool taken = runtime->spawn_blocking([this] {
        {
          std::lock_guard lock(mutex_);
          scheduled_ = false;
        }
        drain();
      });
      if (taken) return;
      std::lock_guard lock(mutex_);
      scheduled_ = false;
    }
    drain();
  }

  // Writes batches until the queue is empty, unless another writer is at it (it takes these lines
  // too): one writer at a time, so lines keep their order.
  void drain() {
    std::unique_lock lock(mutex_);
    if (writing_ || lines_.empty()) return;
    writing_ = true;
    while (!lines_.empty()) {
      std::deque<Line> batch;
      batch.swap(lines_);
      queued_bytes_ = 0;
      overflow_noted_ = false;
      lock.unlock();
      write(batch);
      lock.lock();
    }
    writing_ = false;
    idle_.notify_all();
  }

  // One open per run of lines for the same file; the cut is checked after each.
  static void write(const std::deque<Line>& batch) {
    std::lock_guard file_lock(journal_file_lock());
    for (std::size_t at = 0; at < batch.size();) {
      std::string text;
      std::size_t end = at;
      for (; end < batch.size() && batch[end].path == batch[at].path && text.size() < kJournalTailBytes; ++end)
        text += batch[end].text;
      append_lines(batch[at].path, text);
      at = end;
    }
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Line> lines_;
  std::size_t queued_bytes_ = 0;
  bool overflow_noted_ = false;
  bool scheduled_ = false;
  bool writing_ = false;
  std::weak_ptr<shell::TaskRuntime> runtime_;
};

JournalQueue& journal_queue() {
  static JournalQueue queue;
  return queue;
}

}  // namespace

bool flush_diagnostic_journal(std::chrono::milliseconds limit) { return journal_queue().flush(limit); }

void write_journal_on(std::weak_ptr<shell::TaskRuntime> runtime) { journal_queue().use(std::move(runtime)); }

nlohmann::ordered_json diagnostic_summary_to_json(const DiagnosticSummary& summary) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["total"] = summary.total;
  out["errors"] = summary.errors;
  out["warnings"] = summary.warnings;
  out["sessions"] = summary.sessions;
  out["actions"] = summary.actions;
  out["pointers"] = summary.pointers;
  out["other"] = summary.other;
  out["sinceLaunch"] = summary.since_launch;
  return out;
}

void set_journal_path(fs::path path) {
  std::lock_guard lock(cells().mutex);
  if (!cells().path) cells().path = std::move(path);
}

std::optional<fs::path> journal_path() {
  std::lock_guard lock(cells().mutex);
  return cells().path;
}

std::optional<std::uint64_t> launch_time_ms() {
  std::lock_guard lock(cells().mutex);
  return cells().launch_ms;
}

void set_journal_clock(const platform::Clock* clock) {
  std::lock_guard lock(cells().mutex);
  cells().clock = clock;
}

void record_diagnostic_event(Guarded<DiagnosticBuffers>& rings, std::string_view category, std::string_view message,
                             std::optional<nlohmann::json> detail) {
  DiagnosticEvent event;
  event.ts = now_ms();  // before any lock
  event.level = "info";
  event.category = std::string(category);
  event.message = std::string(message);
  if (detail && !detail->is_null()) event.detail = std::move(detail);
  store_diagnostic_event(rings, std::move(event));
}

void store_diagnostic_event(Guarded<DiagnosticBuffers>& rings, DiagnosticEvent event) {
  auto buffers = lock_or_recover(rings);
  if (auto path = journal_path()) {
    std::string line = serialize_diagnostic_event(event);
    line.push_back('\n');
    // A line that a cut could not keep whole would empty the journal at the next cut; such an
    // event lives in its ring only.
    if (line.size() < kJournalTailBytes) journal_queue().push(std::move(*path), std::move(line));
  }
  push_diagnostic_event(*buffers, std::move(event));
}

std::expected<std::string, IoError> read_file_tail(const fs::path& path, std::uint64_t max_bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(IoError::from_errno(errno));
  struct Closer {
    std::FILE* file;
    ~Closer() { std::fclose(file); }
  } closer{file};
  if (::fseeko(file, 0, SEEK_END) != 0) return std::unexpected(IoError::from_errno(errno));
  const auto end = ::ftello(file);
  if (end < 0) return std::unexpected(IoError::from_errno(errno));
  const auto size = static_cast<std::uint64_t>(end);
  const bool cut = size > max_bytes;
  const std::uint64_t start = cut ? size - max_bytes : 0;
  if (::fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0) return std::unexpected(IoError::from_errno(errno));
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const auto got = std::fread(chunk, 1, sizeof chunk, file);
    bytes.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file)) return std::unexpected(IoError::from_errno(errno ? errno : EIO));
  std::string text = utf::sanitize_utf8(bytes);
  if (cut) {
    if (const auto feed = text.find('\n'); feed != std::string::npos) text.erase(0, feed + 1);
  }
  return text;
}

void count_diagnostic_event(DiagnosticSummary& summary, const DiagnosticEvent& event,
                            std::optional<std::uint64_t> launch_ms) {
  ++summary.total;
  if (event.level == "error") ++summary.errors;
  if (event.level == "warn") ++summary.warnings;
  if (event.category == "session") {
    ++summary.sessions;
  } else if (event.category == "action") {
    ++summary.actions;
  } else if (event.category == "pointer") {
    ++summary.pointers;
  } else {
    ++summary.other;
  }
  if (launch_ms && event.ts >= *launch_ms) ++summary.since_launch;
}

DiagnosticSummary summarize_diagnostics(const DiagnosticBuffers& buffers) {
  const auto launch = launch_time_or_set(now_ms());
  DiagnosticSummary summary;
  for (const auto* ring : {&buffers.general_events, &buffers.pointer_events, &buffers.console_events}) {
    for (const auto& event : *ring) count_diagnostic_event(summary, event, launch);
  }
  return summary;
}

void hydrate_diagnostic_journal(Guarded<DiagnosticBuffers>& rings) {
  launch_time_or_set(now_ms());
  const auto path = journal_path();
  if (!path) return;
  // Events recorded before this point are read back from the file with the rest.
  flush_diagnostic_journal();
  auto buffers = lock_or_recover(rings);
  std::vector<DiagnosticEvent> events;
  {
    std::lock_guard file_lock(journal_file_lock());
    if (auto text = read_file_tail(*path, kJournalTailBytes)) {
      std::string_view rest = *text;
      while (!rest.empty()) {
        const auto feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_unicode_whitespace(line);
        if (line.empty()) continue;
        if (auto event = deserialize_diagnostic_event(line)) events.push_back(std::move(*event));
      }
    }
  }
  if (events.empty()) return;
  clear_diagnostic_buffer(buffers->general_events);
  clear_diagnostic_buffer(buffers->pointer_events);
  clear_diagnostic_buffer(buffers->console_events);
  for (auto& event : events) push_diagnostic_event(*buffers, std::move(event));
  log::info(log::target::diagnostics, "Hydrated {} diagnostic events from disk",
            summarize_diagnostics(*buffers).total);
}

}  // namespace scorvel::diagnostics
