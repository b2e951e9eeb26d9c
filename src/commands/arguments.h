#pragma once
// The argument kinds of the pages' commands. Each reads one key of the call's arguments object
// and answers the shared texts: "invalid args `{key}` for command `{command}`: {reason}", the
// reason being "command {command} missing required key {key}" for an absent required key, else
// the reader's message. Optional kinds take an absent key and null alike as none. No kind
// converts between strings and numbers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/args.h"
#include "shell/ipc.h"

namespace scorvel::commands::args {

using shell::args::Result;

// The value under `key`, or null when absent (also when the arguments are not an object).
using shell::args::find;

// text, optional text, bool, number (any JSON number as a 64-bit float).
using shell::args::boolean;
using shell::args::number;
using shell::args::optional_text;
using shell::args::text;

// The integer kinds: a JSON integer within the type's range; a number with a fraction, or one
// written with a fraction or exponent, is refused.
Result<std::uint64_t> unsigned64(const shell::CommandCall& call, std::string_view key);

Result<std::optional<double>> optional_number(const shell::CommandCall& call, std::string_view key);
Result<std::optional<std::uint64_t>> optional_unsigned64(const shell::CommandCall& call, std::string_view key);
Result<std::int64_t> signed64(const shell::CommandCall& call, std::string_view key);
Result<std::uint32_t> unsigned32(const shell::CommandCall& call, std::string_view key);
Result<std::optional<std::uint32_t>> optional_unsigned32(const shell::CommandCall& call, std::string_view key);

// The argument error for `key` with the reader's own message as the reason.
std::string refused(const shell::CommandCall& call, std::string_view key, std::string_view reason);
// The argument error for an absent required key.
std::string absent(const shell::CommandCall& call, std::string_view key);

// A record read by its own reader: `reader(const shell::Json&)` returns std::expected<T, text>.
template <typename Reader>
auto record(const shell::CommandCall& call, std::string_view key, Reader&& reader)
    -> Result<typename std::invoke_result_t<Reader, const shell::Json&>::value_type> {
  const shell::Json* value = find(call, key);
  if (!value) return std::unexpected(absent(call, key));
  auto read = std::forward<Reader>(reader)(*value);
  if (!read) return std::unexpected(refused(call, key, read.error()));
  return std::move(*read);
}

// The same for an optional record: an absent key or null is none.
template <typename Reader>
auto optional_record(const shell::CommandCall& call, std::string_view key, Reader&& reader)
    -> Result<std::optional<typename std::invoke_result_t<Reader, const shell::Json&>::value_type>> {
  using T = typename std::invoke_result_t<Reader, const shell::Json&>::value_type;
  const shell::Json* value = find(call, key);
  if (!value || value->is_null()) return std::optional<T>();
  auto read = std::forward<Reader>(reader)(*value);
  if (!read) return std::unexpected(refused(call, key, read.error()));
  return std::optional<T>(std::move(*read));
}

}  // namespace scorvel::commands::args
