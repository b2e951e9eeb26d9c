/*
 * Reads integers and optional numbers from a command call's arguments and words the errors for
 * values it refuses. A reader looks its key up with find, settles the absent case itself (an error
 * for a required key, none for an optional one) and, for integers, hands the value to a shared
 * template that checks kind and range. Failures come back as text through refused, which adds the
 * command and key, so its callers supply just the reason.
 */
#include "commands/arguments.h"

#include <fmt/format.h>

#include <limits>
#include <type_traits>

namespace scorvel::commands::args {

namespace {

using shell::Json;

std::string wrong_type(const shell::CommandCall& call, std::string_view key, const Json& value,
                       std::string_view expected) {
  return refused(call, key, fmt::format("invalid type: {}, expected {}", shell::args::describe(value), expected));
}

std::string out_of_range(const shell::CommandCall& call, std::string_view key, const Json& value,
                         std::string_view expected) {
  return refused(call, key, fmt::format("invalid value: {}, expected {}", shell::args::describe(value), expected));
}

// An integer within [min, max]. Numbers with a fraction (or written with one, as 7.0) are not
// integers; neither is anything that is not a JSON number.
template <typename T>
Result<T> integer(const shell::CommandCall& call, std::string_view key, const Json& value, std::string_view name) {
  // Tested first because nlohmann's is_number_integer is also true for unsigned values, and
  // reading one above 9223372036854775807 as int64 would change it. For u32, 4294967296 is refused
  // here.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(out_of_range(call, key, value, name));
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested before the cast, which would turn -1 into 18446744073709551615 and let
      // it pass as a u64.
      if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
        return std::unexpected(out_of_range(call, key, value, name));
    } else {
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return std::unexpected(out_of_range(call, key, value, name));
    }
    return static_cast<T>(v);
  }
  return std::unexpected(wrong_type(call, key, value, name));
}

}  // namespace

std::string refused(const shell::CommandCall& call, std::string_view key, std::string_view reason) {
  return shell::invalid_args(call.name, key, reason);
}

std::string absent(const shell::CommandCall& call, std::string_view key) {
  // The missing-key sentence becomes the reason inside the usual wrapper, so command and key
  // appear twice in the text.
  return refused(call, key, shell::missing_key(call.name, key));
}

Result<std::optional<double>> optional_number(const shell::CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value || value->is_null()) return std::optional<double>();
  if (!value->is_number()) return std::unexpected(wrong_type(call, key, *value, "f64"));
  // Integers pass too and become doubles; beyond 2^53 they may be rounded.
  return value->get<double>();
}

Result<std::uint64_t> unsigned64(const shell::CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value) return std::unexpected(absent(call, key));
  // A null is present, so it is refused as a wrong type, not reported as missing.
  return integer<std::uint64_t>(call, key, *value, "u64");
}

Result<std::optional<std::uint64_t>> optional_unsigned64(const shell::CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value || value->is_null()) return std::optional<std::uint64_t>();
  // The plain result converts to the optional one: a number becomes a filled optional and an error
  // keeps its text.
  return integer<std::uint64_t>(call, key, *value, "u64");
}

Result<std::int64_t> signed64(const shell::CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value) return std::unexpected(absent(call, key));
  return integer<std::int64_t>(call, key, *value, "i64");
}

Result<std::uint32_t> unsigned32(const shell::CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value) return std::unexpected(absent(call, key));
  return integer<std::uint32_t>(call, key, *value, "u32");
}

Result<std::optional<std::uint32_t>> optional_unsigned32(const shell::CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value || value->is_null()) return std::optional<std::uint32_t>();
  return integer<std::uint32_t>(call, key, *value, "u32");
}

}  // namespace scorvel::commands::args
