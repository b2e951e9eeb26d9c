#pragma once
// The argument kinds of the pages' commands. Each reads one key of the call's arguments object
// and answers the shared texts: "invalid args `{key}` for command `{command}`: {reason}", the
// reason being "command {command} missing required key {key}" for an absent required key, else
// the reader's message. Optional kinds take an absent key and null alike as none. No kind
// converts between strings and numbers. The kinds are the shell's (shell/args.h).

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "shell/args.h"

namespace scorvel::commands::args {

using shell::args::Result;

// The value under `key`, or null when absent (also when the arguments are not an object).
using shell::args::find;

// text, optional text, bool, optional bool, number (any JSON number as a 64-bit float).
using shell::args::boolean;
using shell::args::optional_boolean;
using shell::args::number;
using shell::args::optional_number;
using shell::args::optional_text;
using shell::args::text;

// The integer kinds: a JSON integer within the type's range; a number with a fraction, or one
// written with a fraction or exponent, is refused.
using shell::args::optional_signed64;
using shell::args::optional_unsigned32;
using shell::args::optional_unsigned64;
using shell::args::signed64;
using shell::args::unsigned32;
using shell::args::unsigned64;

// The argument error for `key` with the reader's own message as the reason, and for an absent
// required key.
using shell::args::absent;
using shell::args::refused;

// A record read by its own reader: `reader(const shell::Json&)` returns std::expected<T, text>;
// the optional form takes an absent key or null as none.
using shell::args::optional_record;
using shell::args::record;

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

// A record kind from its reader: `Reader(const shell::Json&)` returns std::expected<T, text>.
template <auto Reader>
constexpr auto record_of = [](const shell::CommandCall& call, std::string_view key) {
  return record(call, key, Reader);
};
template <auto Reader>
constexpr auto optional_record_of = [](const shell::CommandCall& call, std::string_view key) {
  return optional_record(call, key, Reader);
};

namespace detail {

template <typename F>
bool read_field(const shell::CommandCall& call, const F& field, typename F::RecordType& record, std::string& error) {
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
Result<typename First::RecordType> decode(const shell::CommandCall& call, const std::tuple<First, Rest...>& table) {
  typename First::RecordType record{};
  std::string error;
  const bool read = std::apply(
      [&](const auto&... fields) { return (detail::read_field(call, fields, record, error) && ...); }, table);
  if (!read) return std::unexpected(std::move(error));
  return record;
}

// Runs `body` with the decoded record; a record that could not be decoded answers its error.
template <typename Table, typename Body>
auto with(const shell::CommandCall& call, const Table& table, Body&& body) {
  using Answer = decltype(std::forward<Body>(body)(std::move(*decode(call, table))));
  auto decoded = decode(call, table);
  if (!decoded) return Answer(std::unexpected(std::move(decoded.error())));
  return std::forward<Body>(body)(std::move(*decoded));
}

}  // namespace scorvel::commands::args
