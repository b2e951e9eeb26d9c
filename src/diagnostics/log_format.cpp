/*
 * Builds the text of log lines and the names of the daily files from one UTC breakdown of a time
 * point. Timestamps, dates and file names all go through utc_parts and date_text, so a line's date
 * and the file name for the same instant agree. format_log_line adds level, target and message,
 * and records where the level's letters lie.
 */
#include "diagnostics/log_format.h"

#include <fmt/format.h>

namespace scorvel::diagnostics {

namespace {

struct UtcParts {
  std::chrono::year_month_day date;
  std::chrono::hh_mm_ss<std::chrono::microseconds> clock;
};

UtcParts utc_parts(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down, not toward zero, so times before 1970 keep a non-negative clock part: one
  // microsecond before the epoch gives 1969-12-31 and 23:59:59.999999.
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  return {year_month_day(day), hh_mm_ss<microseconds>(micros - day)};
}

std::string date_text(const std::chrono::year_month_day& date) {
  // Zero padding makes four-digit years sort as text in date order, which the report relies on
  // when it picks the newest log by name.
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

}  // namespace

std::string format_log_timestamp(std::chrono::system_clock::time_point time) {
  const auto parts = utc_parts(time);
  return fmt::format("{}T{:02}:{:02}:{:02}.{:06}Z", date_text(parts.date), parts.clock.hours().count(),
                     parts.clock.minutes().count(), parts.clock.seconds().count(),
                     parts.clock.subseconds().count());
}

std::string utc_date(std::chrono::system_clock::time_point time) { return date_text(utc_parts(time).date); }

std::string daily_log_file_name(std::chrono::system_clock::time_point time) {
  return fmt::format("{}.{}", kLogFilePrefix, utc_date(time));
}

std::string_view padded_level_name(log::Level level) {
  switch (level) {
    case log::Level::Trace: return "TRACE";
    case log::Level::Debug: return "DEBUG";
    case log::Level::Info: return " INFO";
    case log::Level::Warn: return " WARN";
    case log::Level::Error: return "ERROR";
  }
  return " INFO";
}

std::string message_with_fields(std::string_view message, std::span<const log::Field> fields) {
  std::string out(message);
  for (const auto& field : fields) fmt::format_to(std::back_inserter(out), " {}={}", field.name, field.value);
  return out;
}

FormattedLine format_log_line(std::chrono::system_clock::time_point time, log::Level level,
                              std::string_view target, std::string_view message) {
  FormattedLine line;
  line.text = format_log_timestamp(time);
  line.text.push_back(' ');
  const auto padded = padded_level_name(level);
  const auto name = log::level_name(level);
  // Skips the padding so that colour covers the letters alone: after a 27-character timestamp and
  // a space, " INFO" starts at 28, and a four-letter name gives the range 29 to 33, end excluded.
  line.level_begin = line.text.size() + (padded.size() - name.size());
  line.text += padded;
  line.level_end = line.text.size();
  fmt::format_to(std::back_inserter(line.text), " {}: {}\n", target, message);
  return line;
}

}  // namespace scorvel::diagnostics
