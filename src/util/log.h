#pragma once
// The logging facade every module writes through. A record has a level, a target naming the
// module ("scorvel_lib::config") and a message; the installed pipeline decides what passes and
// where it goes. Records the pipeline drops are never formatted.

#include <fmt/format.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace scorvel::log {

enum class Level : unsigned char { Trace, Debug, Info, Warn, Error };

std::string_view level_name(Level level);  // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"

struct Field {
  std::string_view name;
  std::string value;
};

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

class Pipeline {
 public:
  virtual ~Pipeline() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void write(const Record& record) = 0;
  // Waits until queued lines are written, at most about `timeout_ms`.
  virtual void flush(int timeout_ms) { (void)timeout_ms; }
};

// Installs the process-wide pipeline (replacing any earlier one); nullptr drops every record.
void install(std::shared_ptr<Pipeline> pipeline);
std::shared_ptr<Pipeline> installed();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message,
           std::span<const Field> fields = {});
void flush(int timeout_ms);

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::Error, target, format, std::forward<Args>(args)...);
}

// Targets of the program's own modules.
namespace target {
inline constexpr std::string_view lib = "scorvel_lib";
inline constexpr std::string_view commands = "scorvel_lib::commands";
inline constexpr std::string_view config = "scorvel_lib::config";
inline constexpr std::string_view capture = "scorvel_lib::capture";
inline constexpr std::string_view clipboard = "scorvel_lib::clipboard::win";
inline constexpr std::string_view diagnostics = "scorvel_lib::diagnostics";
inline constexpr std::string_view follow = "scorvel_lib::follow";
inline constexpr std::string_view monitor = "scorvel_lib::monitor";
inline constexpr std::string_view overlay = "scorvel_lib::overlay";
inline constexpr std::string_view pin = "scorvel_lib::pin";
inline constexpr std::string_view shortcuts = "scorvel_lib::shortcuts";
inline constexpr std::string_view single_instance = "scorvel_lib::single_instance_win";
inline constexpr std::string_view snapshots = "scorvel_lib::snapshots";
inline constexpr std::string_view theme = "scorvel_lib::theme";
inline constexpr std::string_view video_compat = "scorvel_lib::video_compat";
}  // namespace target

}  // namespace scorvel::log
