/*
 * Carries log records to the console and to the daily file. write stamps a record once, prints it
 * on the calling thread and queues a copy; writer_loop takes the whole queue at a time and hands
 * it to DailyFileSink. mutex_ guards the queue, the two totals and the stopped flag, and the
 * totals let flush and shutdown wait for lines by count. write does not consult the filter itself;
 * enabled is a separate question for the caller.
 */
#include "diagnostics/log_pipeline.h"

#include <fmt/format.h>
#include <spdlog/details/file_helper.h>
#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>

#include "diagnostics/log_format.h"

namespace scorvel::diagnostics {

namespace {

spdlog::level::level_enum to_spdlog(log::Level level) {
  switch (level) {
    case log::Level::Trace: return spdlog::level::trace;
    case log::Level::Debug: return spdlog::level::debug;
    case log::Level::Info: return spdlog::level::info;
    case log::Level::Warn: return spdlog::level::warn;
    case log::Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

log::Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return log::Level::Trace;
    case spdlog::level::debug: return log::Level::Debug;
    case spdlog::level::info: return log::Level::Info;
    case spdlog::level::warn: return log::Level::Warn;
    // spdlog has further values, such as critical, and they are shown as errors.
    default: return log::Level::Error;
  }
}

// Our line format for spdlog's sinks; the logger name carries the target.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const auto line = format_log_line(msg.time, from_spdlog(msg.level),
                                      std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                      std::string_view(msg.payload.data(), msg.payload.size()));
    // spdlog counts the colour range from the start of the buffer, so the length of what dest
    // already holds is added.
    msg.color_range_start = dest.size() + line.level_begin;
    msg.color_range_end = dest.size() + line.level_end;
    dest.append(line.text.data(), line.text.data() + line.text.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

}  // namespace

// Owns copies of the target and text, because a plain log_msg only holds views that may be gone
// once write returns.
struct LogPipeline::Queued {
  spdlog::details::log_msg_buffer message;
};

// Appends to "tindrelo.log.YYYY-MM-DD" of the line's UTC day, moving to the next day's file at
// the first line of that day. Used by the writer thread only.
class LogPipeline::DailyFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit DailyFileSink(std::filesystem::path folder) : folder_(std::move(folder)) {
    set_formatter(std::make_unique<LineFormatter>());
  }

  // Throws spdlog::spdlog_ex when the file cannot be opened.
  void open_for(std::chrono::system_clock::time_point time) {
    const auto date = utc_date(time);
    // Both tests matter: after a failed open the date already matches but open_ is false, so the
    // next line tries again.
    if (date == date_ && open_) return;
    // Cleared first because the open below may throw; flush_ then leaves the file alone.
    open_ = false;
    file_.close();
    date_ = date;
    // The false means append, so a restart on the same day keeps the earlier lines.
    file_.open((folder_ / daily_log_file_name(time)).string(), false);
    open_ = true;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    open_for(msg.time);
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    file_.write(line);
  }
  void flush_() override {
    if (open_) file_.flush();
  }

 private:
  std::filesystem::path folder_;
  spdlog::details::file_helper file_;
  std::string date_;
  bool open_ = false;
};

LogPipeline::LogPipeline(LogPipelineOptions options)
    : filter_(std::move(options.filter)),
      now_(options.now ? std::move(options.now) : [] { return std::chrono::system_clock::now(); }),
      capacity_(options.queue_capacity),
      file_(std::make_shared<DailyFileSink>(options.folder)),
      on_writer_start_(std::move(options.on_writer_start)) {
  if (options.console) {
    auto console = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
        options.console, options.colour ? spdlog::color_mode::always : spdlog::color_mode::never);
    console->set_formatter(std::make_unique<LineFormatter>());
    console_ = std::move(console);
  }
}

std::expected<std::shared_ptr<LogPipeline>, std::string> LogPipeline::create(LogPipelineOptions options) {
  std::shared_ptr<LogPipeline> pipeline(new LogPipeline(std::move(options)));
  try {
    // Opened before the writer thread exists, so a failure reaches the caller and the sink, which
    // has no real lock, is not used by two threads at once.
    pipeline->file_->open_for(pipeline->now_());
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  // The thread gets a raw pointer, since a shared one would keep the pipeline alive from its own
  // thread. It stays valid because shutdown joins the thread before the members are destroyed.
  pipeline->writer_ = std::jthread([raw = pipeline.get()](std::stop_token stop) { raw->writer_loop(stop); });
  return pipeline;
}

LogPipeline::~LogPipeline() { shutdown(std::chrono::milliseconds(1000)); }

bool LogPipeline::enabled(log::Level level, std::string_view target) const {
  return filter_.enabled(level, target);
}

void LogPipeline::write(const log::Record& record) {
  const auto payload = message_with_fields(record.message, record.fields);
  // One reading of the clock serves both outputs, so they show the same time for a line.
  const spdlog::details::log_msg msg(now_(), spdlog::source_loc{},
                                     spdlog::string_view_t(record.target.data(), record.target.size()),
                                     to_spdlog(record.level), spdlog::string_view_t(payload.data(), payload.size()));
  if (console_) {
    try {
      console_->log(msg);
    } catch (const std::exception&) {
      // A closed or broken standard output must not take the program down.
    }
  }
  {
    std::lock_guard lock(mutex_);
    // The console has had its turn by now, so a line dropped here is missing from the file only.
    if (stopped_ || queue_.size() >= capacity_) {
      dropped_.fetch_add(1);
      return;
    }
    queue_.push_back({spdlog::details::log_msg_buffer(msg)});
    ++queued_total_;
  }
  wake_.notify_one();
}

void LogPipeline::writer_loop(std::stop_token stop) {
  if (on_writer_start_) on_writer_start_();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Wakes for lines or for a stop request. A stop that finds lines still queued handles them as
    // one more batch before the loop can end.
    wake_.wait(lock, stop, [&] { return !queue_.empty(); });
    if (queue_.empty()) return;  // stop requested with nothing left
    auto batch = std::move(queue_);
    // The content of a moved-from deque is not specified, so it is emptied explicitly.
    queue_.clear();
    // The disk work runs unlocked, so write can go on queueing meanwhile.
    lock.unlock();
    for (auto& line : batch) {
      try {
        file_->log(line.message);
      } catch (const std::exception&) {
        // The line is lost; the next one tries the file again.
      }
    }
    try {
      file_->flush();
    } catch (const std::exception&) {
    }
    lock.lock();
    // Lines whose write failed count too; otherwise a flush waiting for them would run into its
    // timeout.
    written_total_ += batch.size();
    written_cv_.notify_all();
  }
}

void LogPipeline::flush(int timeout_ms) {
  std::unique_lock lock(mutex_);
  // Read once, so later lines do not extend the wait: with 10 queued and 7 handled it waits for
  // those 3, even if more arrive.
  const auto target = queued_total_;
  written_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                       [&] { return written_total_ >= target || stopped_; });
}

void LogPipeline::shutdown(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    // A second call returns here, which lets both LogWriterGuard and the destructor call shutdown.
    if (stopped_) return;
    const auto target = queued_total_;
    written_cv_.wait_for(lock, timeout, [&] { return written_total_ >= target; });
    stopped_ = true;
    // Whatever did not make it in time is dropped rather than holding up the exit.
    dropped_.fetch_add(queue_.size());
    // With the queue empty and stopped_ set, the writer returns after the batch it is working on;
    // the join below still waits for that batch.
    queue_.clear();
  }
  written_cv_.notify_all();
  // Joined outside the lock, because the writer needs the mutex to finish its batch.
  if (writer_.joinable()) {
    writer_.request_stop();
    writer_.join();
  }
}

}  // namespace scorvel::diagnostics
