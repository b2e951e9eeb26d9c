#pragma once
// Reading a call's arguments with the shared error texts: a missing key gives
// "invalid args `{key}` for command `{command}`: command {command} missing required key {key}",
// a value the kind's reader refuses "... : {reader's message}" (the readers and their messages
// are util's JSON value readers: "invalid type: {found}, expected {what}", "invalid value: ...").
// Optional kinds take an absent key and null alike as none.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/ipc.h"

namespace scorvel::shell::args {

template <typename T>
using Result = std::expected<T, std::string>;

// Answers a call whose arguments could not be read (a key given twice) with that argument's
// error; true when it did. Each command group calls it once it knows the name is one of its own,
// so that an unknown name is still answered "not found".
bool refused(const CommandCall& call);

// The value under `key`, or null when absent (also when the arguments are not an object).
const Json* find(const CommandCall& call, std::string_view key);

// The argument error for `key` with the reader's own message as the reason.
std::string refused(const CommandCall& call, std::string_view key, std::string_view reason);
// The argument error for an absent required key.
std::string absent(const CommandCall& call, std::string_view key);

// A value read by `reader(const Json&)`, which returns std::expected<T, text>.
template <typename Reader>
auto record(const CommandCall& call, std::string_view key, Reader&& reader)
    -> Result<typename std::invoke_result_t<Reader, const Json&>::value_type> {
  const Json* value = find(call, key);
  if (!value) return std::unexpected(absent(call, key));
  auto read = std::forward<Reader>(reader)(*value);
  if (!read) return std::unexpected(refused(call, key, read.error()));
  return std::move(*read);
}

// The same for an optional value: an absent key or null is none.
template <typename Reader>
auto optional_record(const CommandCall& call, std::string_view key, Reader&& reader)
    -> Result<std::optional<typename std::invoke_result_t<Reader, const Json&>::value_type>> {
  using T = typename std::invoke_result_t<Reader, const Json&>::value_type;
  const Json* value = find(call, key);
  if (!value || value->is_null()) return std::optional<T>();
  auto read = std::forward<Reader>(reader)(*value);
  if (!read) return std::unexpected(refused(call, key, read.error()));
  return std::optional<T>(std::move(*read));
}

// The kinds: text, bool, number (any JSON number as a 64-bit float) and the integer kinds (a JSON
// integer within the type's range; a number with a fraction, or written with one, is refused).
Result<std::string> text(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> optional_text(const CommandCall& call, std::string_view key);
Result<bool> boolean(const CommandCall& call, std::string_view key);
Result<std::optional<bool>> optional_boolean(const CommandCall& call, std::string_view key);
Result<double> number(const CommandCall& call, std::string_view key);
Result<std::optional<double>> optional_number(const CommandCall& call, std::string_view key);
Result<std::uint64_t> unsigned64(const CommandCall& call, std::string_view key);
Result<std::optional<std::uint64_t>> optional_unsigned64(const CommandCall& call, std::string_view key);
Result<std::int64_t> signed64(const CommandCall& call, std::string_view key);
Result<std::optional<std::int64_t>> optional_signed64(const CommandCall& call, std::string_view key);
Result<std::uint32_t> unsigned32(const CommandCall& call, std::string_view key);
Result<std::optional<std::uint32_t>> optional_unsigned32(const CommandCall& call, std::string_view key);

// A command's arguments are decoded into a record of its own through a table of fields, each
// registered once: its key, the kind that reads it (one of the kinds above, or `record_of` /
// `optional_record_of` a reader), and the member it fills. Fields are read in the table's order
// and the first one refused is the command's answer, so that a call with several faults always
// hears of the same one.
template <typename Record, typename Value, typename Kind>
struct Field {
  using RecordType = Record;
  std::string_view key;
  Value Record::*member;
  Kind kind;
};

template <typename Record, typename Value, typename Kind>
constexpr Field<Record, Value, Kind> field(std::string_view key, Value Record::*member, Kind kind) {
  return {key, member, kind};
}

// A record kind from its reader: `Reader(const Json&)` returns std::expected<T, text>.
template <auto Reader>
constexpr auto record_of = [](const CommandCall& call, std::string_view key) {
  return record(call, key, Reader);
};
template <auto Reader>
constexpr auto optional_record_of = [](const CommandCall& call, std::string_view key) {
  return optional_record(call, key, Reader);
};

namespace detail {

template <typename F>
bool read_field(const CommandCall& call, const F& field, typename F::RecordType& record, std::string& error) {
  auto value = field.kind(call, field.key);
  if (!value) {
    error = std::move(value.error());
    return false;
  }
  record.*field.member = std::move(*value);
  return true;
}

}  // namespace detail

// The record the table's fields fill, or the error of the first field refused.
template <typename First, typename... Rest>
Result<typename First::RecordType> decode(const CommandCall& call, const std::tuple<First, Rest...>& table) {
  typename First::RecordType record{};
  std::string error;
  const bool read = std::apply(
      [&](const auto&... fields) { return (detail::read_field(call, fields, record, error) && ...); }, table);
  if (!read) return std::unexpected(std::move(error));
  return record;
}

// Runs `body` with the decoded record; a record that could not be decoded answers its error.
template <typename Table, typename Body>
auto with(const CommandCall& call, const Table& table, Body&& body) {
  using Answer = decltype(std::forward<Body>(body)(std::move(*decode(call, table))));
  auto decoded = decode(call, table);
  if (!decoded) return Answer(std::unexpected(std::move(decoded.error())));
  return std::forward<Body>(body)(std::move(*decoded));
}

}  // namespace scorvel::shell::args
