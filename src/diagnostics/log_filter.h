#pragma once
// Which log records pass: a list of directives, each a target prefix and a minimum level. The
// most specific directive whose prefix starts the record's target decides; a record that no
// directive names is dropped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/log.h"

namespace scorvel::diagnostics {

// The variable that replaces the default filter: "scorvel_lib=debug,Gtk=warn" or "debug".
inline constexpr std::string_view kLogFilterVariable = "SCORVEL_LOG";

struct LogDirective {
  std::string target;                // prefix; empty names every target
  std::optional<log::Level> level;   // minimum level; none means "off"

  bool operator==(const LogDirective&) const = default;
};

class LogFilter {
 public:
  LogFilter() = default;
  explicit LogFilter(std::vector<LogDirective> directives);

  // The default: the program's own targets at INFO and above.
  static LogFilter default_filter();
  // Comma-separated directives "target=level", "level" (every target) or "target" (every level).
  // Empty pieces are skipped, so "" gives a filter that drops everything. None when any
  // directive does not parse.
  static std::optional<LogFilter> parse(std::string_view text);
  // The variable's value when it is set and parses, else the default.
  static LogFilter from_variable(const std::optional<std::string>& value);

  bool enabled(log::Level level, std::string_view target) const;
  // The most verbose level any directive admits; none when nothing passes.
  std::optional<log::Level> max_level() const;
  const std::vector<LogDirective>& directives() const { return directives_; }

 private:
  std::vector<LogDirective> directives_;  // longest target first
};

// "trace".."error" in any case; "off" gives an engaged optional holding none.
std::optional<std::optional<log::Level>> parse_log_level(std::string_view text);

}  // namespace scorvel::diagnostics
