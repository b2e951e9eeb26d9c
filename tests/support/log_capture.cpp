/*
 * Swaps in a recording log pipeline for the object's lifetime and puts the earlier one back at the
 * end. Records arrive through write(), and lines(), on which messages() and count() build, copies
 * them out under the same mutex.
 */
#include "support/log_capture.h"

#include <algorithm>

namespace scorvel::testing {

class LogCapture::Sink final : public log::Pipeline {
 public:
  explicit Sink(log::Level min_level) : min_level_(min_level) {}
  bool enabled(log::Level level, std::string_view) const override { return level >= min_level_; }
  void write(const log::Record& record) override {
    std::lock_guard lock(mutex);
    lines.push_back({record.level, std::string(record.target), std::string(record.message)});
  }
  mutable std::mutex mutex;
  std::vector<CapturedLine> lines;

 private:
  log::Level min_level_;
};

LogCapture::LogCapture(log::Level min_level)
    : sink_(std::make_shared<Sink>(min_level)), previous_(log::installed()) {
  log::install(sink_);
}

// Reinstalls whatever was there at construction, so nested captures must end in reverse order.
LogCapture::~LogCapture() { log::install(previous_); }

std::vector<CapturedLine> LogCapture::lines() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->lines;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  // lines() returns a copy, so the mutex is already free while the messages are gathered.
  for (const auto& line : lines()) out.push_back(line.message);
  return out;
}

int LogCapture::count(const std::string& message) const {
  const auto all = messages();
  return static_cast<int>(std::count(all.begin(), all.end(), message));
}

void LogCapture::clear() {
  std::lock_guard lock(sink_->mutex);
  sink_->lines.clear();
}

}  // namespace scorvel::testing
