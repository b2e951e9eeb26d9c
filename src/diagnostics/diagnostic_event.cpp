/*
 * Converts diagnostic events to and from JSON and files them into bounded rings. On the way in,
 * text passes the strict parser, then the object form and the array form are both reduced to the
 * same five field pointers, so one builder does the checking and copying for either shape. On the
 * way out, an event first becomes an ordered value, which is then dumped to text. Pushing picks a
 * ring by category and trims it at once, without taking a lock of its own.
 */
#include "diagnostics/diagnostic_event.h"

#include <fmt/format.h>

#include "util/json_values.h"
#include "util/strict_json.h"

namespace scorvel::diagnostics {

namespace {
// Hands back the ring and its limit together, so the caller cannot pair one ring with another's
// capacity. Matching is exact, so "Pointer" falls through to the general ring, as an empty
// category does.
std::deque<DiagnosticEvent>& ring_for(DiagnosticBuffers& buffers, std::string_view category,
                                      std::size_t& capacity) {
  if (category == "pointer") {
    capacity = DiagnosticBuffers::kPointerCapacity;
    return buffers.pointer_events;
  }
  if (category == "console" || category == "runtime") {
    capacity = DiagnosticBuffers::kConsoleCapacity;
    return buffers.console_events;
  }
  capacity = DiagnosticBuffers::kGeneralCapacity;
  return buffers.general_events;
}

// The order is shared by name lookup, the array form and `build`, which reads slot 0 as the
// number, 1 to 3 as texts and 4 as the detail.
constexpr const char* kFieldNames[] = {"ts", "level", "category", "message", "detail"};

// The five fields in order; `detail` may be missing (object form) and null reads as none.
std::expected<DiagnosticEvent, std::string> build(const nlohmann::json* const fields[5]) {
  // Must run before the dereferences below. The first gap in field order is the one reported: with
  // both level and message absent, the error names `level`.
  for (int i = 0; i < 4; ++i) {
    if (!fields[i]) return std::unexpected(fmt::format("missing field `{}`", kFieldNames[i]));
  }
  DiagnosticEvent event;
  auto ts = json::read_u64(*fields[0]);
  if (!ts) return std::unexpected(ts.error());
  event.ts = *ts;
  // Slot 0 is the timestamp, so text i comes from field i + 1; for example i = 2 fills message
  // from fields[3].
  std::string* texts[] = {&event.level, &event.category, &event.message};
  for (int i = 0; i < 3; ++i) {
    auto text = json::read_string(*fields[i + 1]);
    if (!text) return std::unexpected(text.error());
    *texts[i] = std::move(*text);
  }
  if (fields[4] && !fields[4]->is_null()) event.detail = *fields[4];
  return event;
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const nlohmann::json& value) {
  // Objects of nlohmann::json iterate in ascending key order, so the copy keeps keys sorted.
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      nlohmann::ordered_json out = nlohmann::ordered_json::object();
      for (const auto& [key, member] : value.items()) out[key] = to_ordered_json(member);
      return out;
    }
    case nlohmann::json::value_t::array: {
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const auto& element : value) out.push_back(to_ordered_json(element));
      return out;
    }
    case nlohmann::json::value_t::string: return value.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>();
    // Kept apart from the signed case because values above the signed 64-bit maximum would change
    // if read as signed.
    case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

void push_diagnostic_event(DiagnosticBuffers& buffers, DiagnosticEvent event) {
  std::size_t capacity = 0;
  // The category has to be read before the next line moves the event away.
  auto& ring = ring_for(buffers, event.category, capacity);
  ring.push_back(std::move(event));
  while (ring.size() > capacity) ring.pop_front();
}

void clear_diagnostic_buffer(std::deque<DiagnosticEvent>& ring) { ring.clear(); }

std::expected<DiagnosticEvent, std::string> diagnostic_event_from_json(const nlohmann::json& value) {
  // Starts as all null pointers, so a key that is not found stays null for `build` to test.
  const nlohmann::json* fields[5] = {};
  if (value.is_object()) {
    // Unknown keys are ignored; a key given twice never reaches here (the reader refuses it).
    for (int i = 0; i < 5; ++i) {
      auto it = value.find(kFieldNames[i]);
      if (it != value.end()) fields[i] = &*it;
    }
    return build(fields);
  }
  if (value.is_array()) {
    // Position is the only key here, so an event without detail still needs a null in fifth place;
    // four elements are refused.
    if (value.size() != 5) {
      return std::unexpected(fmt::format(
          "invalid length {}, expected struct DiagnosticEvent with 5 elements", value.size()));
    }
    for (std::size_t i = 0; i < 5; ++i) fields[i] = &value[i];
    return build(fields);
  }
  return std::unexpected(json::invalid_type(value, "struct DiagnosticEvent"));
}

std::expected<DiagnosticEvent, std::string> deserialize_diagnostic_event(std::string_view text) {
  auto value = json::parse_strict<nlohmann::json>(text);
  if (!value) return std::unexpected(value.error().display());
  return diagnostic_event_from_json(*value);
}

nlohmann::ordered_json diagnostic_event_to_json(const DiagnosticEvent& event) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["ts"] = event.ts;
  out["level"] = event.level;
  out["category"] = event.category;
  out["message"] = event.message;
  if (event.detail) out["detail"] = to_ordered_json(*event.detail);
  return out;
}

std::string serialize_diagnostic_event(const DiagnosticEvent& event) {
  // Without the replace handler, dump throws on invalid UTF-8. Indent -1 keeps the text on one
  // line, with line feeds inside strings escaped, which the line-based journal depends on.
  return diagnostic_event_to_json(event).dump(-1, ' ', false,
                                              nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace scorvel::diagnostics
