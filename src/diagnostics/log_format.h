#pragma once
// How a log line looks, on standard output and in the daily file alike:
// "2026-12-13T08:09:10.123456Z  INFO scorvel_lib::diagnostics: message name=value\n".

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "util/log.h"

namespace scorvel::diagnostics {

inline constexpr std::string_view kLogFilePrefix = "tindrelo.log";

// YYYY-MM-DDTHH:MM:SS.ffffffZ in UTC.
std::string format_log_timestamp(std::chrono::system_clock::time_point time);
// YYYY-MM-DD of the UTC day.
std::string utc_date(std::chrono::system_clock::time_point time);
// "tindrelo.log.YYYY-MM-DD" for the UTC day of `time`.
std::string daily_log_file_name(std::chrono::system_clock::time_point time);
// The level right-aligned in five characters: "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
std::string_view padded_level_name(log::Level level);

// The message followed by " name=value" for each field.
std::string message_with_fields(std::string_view message, std::span<const log::Field> fields);

struct FormattedLine {
  std::string text;          // ends with a line feed
  std::size_t level_begin;   // where the level's characters are (colour goes there)
  std::size_t level_end;
};
FormattedLine format_log_line(std::chrono::system_clock::time_point time, log::Level level,
                              std::string_view target, std::string_view message);

}  // namespace scorvel::diagnostics
