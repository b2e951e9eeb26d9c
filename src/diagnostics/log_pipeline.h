#pragma once
// The process-wide log: one filter in front of two outputs. Standard output is written on the
// logging thread (with colour unless switched off); the daily UTC file is fed through a bounded
// queue that one writer thread drains, so a caller never waits for the disk. When the queue is
// full a new line is dropped and counted.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "diagnostics/log_filter.h"
#include "util/log.h"

namespace spdlog::sinks {
class sink;
}

namespace scorvel::diagnostics {

struct LogPipelineOptions {
  LogFilter filter = LogFilter::default_filter();
  std::filesystem::path folder;            // where the daily files go
  std::size_t queue_capacity = 128'000;    // pending file lines
  bool colour = true;                      // colour codes on the console output
  std::FILE* console = stdout;             // nullptr: no console output
  // The time each line is stamped with (and whose UTC day picks the file).
  std::function<std::chrono::system_clock::time_point()> now;
  // Runs first on the writer thread (to name it).
  std::function<void()> on_writer_start;
};

class LogPipeline final : public log::Pipeline {
 public:
  // Opens (creates or appends to) today's file and starts the writer. The error is the cause.
  static std::expected<std::shared_ptr<LogPipeline>, std::string> create(LogPipelineOptions options);
  ~LogPipeline() override;
  LogPipeline(const LogPipeline&) = delete;
  LogPipeline& operator=(const LogPipeline&) = delete;

  bool enabled(log::Level level, std::string_view target) const override;
  void write(const log::Record& record) override;
  // Waits until every line queued so far is in the file, at most about `timeout_ms`.
  void flush(int timeout_ms) override;
  // Drains what it can within `timeout` and stops the writer; later file lines are dropped.
  void shutdown(std::chrono::milliseconds timeout);

  const LogFilter& filter() const { return filter_; }
  std::uint64_t dropped_lines() const { return dropped_.load(); }

 private:
  struct Queued;
  class DailyFileSink;
  explicit LogPipeline(LogPipelineOptions options);
  void writer_loop(std::stop_token stop);

  LogFilter filter_;
  std::function<std::chrono::system_clock::time_point()> now_;
  std::size_t capacity_;
  std::shared_ptr<spdlog::sinks::sink> console_;
  std::shared_ptr<DailyFileSink> file_;
  std::function<void()> on_writer_start_;

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;      // the writer waits for lines
  std::condition_variable written_cv_;    // flush waits for the writer
  std::deque<Queued> queue_;
  std::uint64_t queued_total_ = 0;        // lines accepted into the queue so far
  std::uint64_t written_total_ = 0;       // lines the writer has handled so far
  bool stopped_ = false;
  std::atomic<std::uint64_t> dropped_{0};
  std::jthread writer_;
};

}  // namespace scorvel::diagnostics
