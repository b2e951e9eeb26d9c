/*
 * Keeps the process-wide log pipeline in one atomic shared pointer and passes records and flushes
 * on to it. With none installed, records are dropped and a flush does nothing.
 */
#include "util/log.h"

#include <atomic>

namespace scorvel::log {

namespace {
// Read on every log call from any thread; replaced rarely.
std::atomic<std::shared_ptr<Pipeline>>& slot() {
  // Made on first use, so that code running during static initialisation can already log.
  static std::atomic<std::shared_ptr<Pipeline>> pipeline;
  return pipeline;
}
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

void install(std::shared_ptr<Pipeline> pipeline) { slot().store(std::move(pipeline)); }
std::shared_ptr<Pipeline> installed() { return slot().load(); }

bool enabled(Level level, std::string_view target) {
  // This copy keeps the pipeline alive through the call even if another thread installs a new one
  // meanwhile.
  auto pipeline = slot().load();
  return pipeline && pipeline->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message,
           std::span<const Field> fields) {
  auto pipeline = slot().load();
  // Asked again because write can be called directly, and the pipeline may have changed since emit
  // asked.
  if (pipeline && pipeline->enabled(level, target)) pipeline->write({level, target, message, fields});
}

void flush(int timeout_ms) {
  if (auto pipeline = slot().load()) pipeline->flush(timeout_ms);
}

}  // namespace scorvel::log
