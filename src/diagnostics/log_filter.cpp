/*
 * Turns directive text into an ordered list and answers questions about log records from it.
 * from_variable hands the text to parse, which cuts it at commas and lets parse_directive read
 * each piece; the constructor then sorts the result once. enabled depends on that order, because
 * it stops at the first prefix that matches.
 */
#include "diagnostics/log_filter.h"

#include <algorithm>
#include <cctype>

#include "util/utf.h"

namespace scorvel::diagnostics {

namespace {

// The result is a view into the caller's text and must not outlive it.
std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  // Bytes from 0x80 up pass so that UTF-8 names are accepted, while a space or an '=' inside a
  // name is refused.
  return std::all_of(target.begin(), target.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || c == '_' || c == ':' || c == '-' || c == '.' || byte >= 0x80;
  });
}

std::optional<LogDirective> parse_directive(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) {
    // A level word is tried before a target, so "debug" sets the level for every target, while
    // "Gtk" is no level and becomes a prefix at Trace.
    if (auto level = parse_log_level(text)) return LogDirective{"", *level};
    if (!valid_target(text)) return std::nullopt;
    return LogDirective{std::string(text), log::Level::Trace};
  }
  const auto target = trim_ascii(text.substr(0, equals));
  const auto level = parse_log_level(trim_ascii(text.substr(equals + 1)));
  // "Gtk=", "=warn" and "a=b=info" all fail here: the split is at the first '=', which leaves an
  // unknown level or an empty target.
  if (!level || !valid_target(target)) return std::nullopt;
  return LogDirective{std::string(target), *level};
}

}  // namespace

std::optional<std::optional<log::Level>> parse_log_level(std::string_view text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // The inner none has to be spelled out, since returning std::nullopt would mean an unknown word.
  if (lower == "off") return std::optional<log::Level>{};
  if (lower == "trace") return log::Level::Trace;
  if (lower == "debug") return log::Level::Debug;
  if (lower == "info") return log::Level::Info;
  if (lower == "warn") return log::Level::Warn;
  if (lower == "error") return log::Level::Error;
  return std::nullopt;
}

LogFilter::LogFilter(std::vector<LogDirective> directives) : directives_(std::move(directives)) {
  // The most specific directive decides; among equals the later one wins.
  std::reverse(directives_.begin(), directives_.end());
  // After the reversal, a stable sort keeps the later of two equal lengths in front:
  // "Gtk=info,Gtk=warn" is stored as warn, info.
  std::stable_sort(directives_.begin(), directives_.end(),
                   [](const LogDirective& a, const LogDirective& b) { return a.target.size() > b.target.size(); });
}

LogFilter LogFilter::default_filter() { return LogFilter({{"scorvel_lib", log::Level::Info}}); }

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  std::vector<LogDirective> directives;
  while (true) {
    const auto comma = text.find(',');
    const auto piece = trim_ascii(text.substr(0, comma));
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      if (!directive) return std::nullopt;
      directives.push_back(std::move(*directive));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return LogFilter(std::move(directives));
}

LogFilter LogFilter::from_variable(const std::optional<std::string>& value) {
  if (value && utf::is_valid_utf8(*value)) {
    // An empty value does parse, so setting the variable to "" silences the log instead of
    // restoring the default.
    if (auto filter = parse(*value)) return *filter;
  }
  return default_filter();
}

bool LogFilter::enabled(log::Level level, std::string_view target) const {
  for (const auto& directive : directives_) {
    // The first match is final: with "scorvel_lib=off,debug" an Error record for scorvel_lib is
    // dropped, although the empty prefix would admit it.
    if (target.starts_with(directive.target)) return directive.level && level >= *directive.level;
  }
  return false;
}

std::optional<log::Level> LogFilter::max_level() const {
  std::optional<log::Level> most;
  for (const auto& directive : directives_) {
    // Levels grow with severity, so the smallest is the most verbose; an "off" entry adds nothing.
    if (directive.level && (!most || *directive.level < *most)) most = directive.level;
  }
  return most;
}

}  // namespace scorvel::diagnostics
