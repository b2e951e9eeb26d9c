#pragma once
// One record of the diagnostic journal, and the in-memory rings that keep the newest ones.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace scorvel::diagnostics {

struct DiagnosticEvent {
  std::uint64_t ts = 0;  // milliseconds since 1970
  std::string level;
  std::string category;
  std::string message;
  std::optional<nlohmann::json> detail;  // a JSON null reads as none

  bool operator==(const DiagnosticEvent&) const = default;
};

// Rings split by category, so frequent pointer and console events cannot push out the rest.
struct DiagnosticBuffers {
  static constexpr std::size_t kGeneralCapacity = 300;
  static constexpr std::size_t kPointerCapacity = 50;
  static constexpr std::size_t kConsoleCapacity = 40;

  std::deque<DiagnosticEvent> general_events;
  std::deque<DiagnosticEvent> pointer_events;
  std::deque<DiagnosticEvent> console_events;
};

// Appends to the ring the category selects and drops that ring's oldest beyond its capacity.
// The caller holds the diagnostics lock.
void push_diagnostic_event(DiagnosticBuffers& buffers, DiagnosticEvent event);
void clear_diagnostic_buffer(std::deque<DiagnosticEvent>& ring);

// Reads one event: an object with ts, level, category, message (and optional detail), or an
// array of exactly five values in that order. The error is a one-line text.
std::expected<DiagnosticEvent, std::string> deserialize_diagnostic_event(std::string_view text);
// The same from an already parsed JSON value (command arguments).
std::expected<DiagnosticEvent, std::string> diagnostic_event_from_json(const nlohmann::json& value);
// Compact JSON text, keys in the order ts, level, category, message, detail (left out when none);
// objects inside the detail keep their keys in ascending byte order.
std::string serialize_diagnostic_event(const DiagnosticEvent& event);
// The same members as a JSON value (the diagnostics report embeds it).
nlohmann::ordered_json diagnostic_event_to_json(const DiagnosticEvent& event);
// A generic value as an ordered one, keys in ascending byte order.
nlohmann::ordered_json to_ordered_json(const nlohmann::json& value);

}  // namespace scorvel::diagnostics
