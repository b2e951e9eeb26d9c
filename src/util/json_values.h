#pragma once
// The one place that words a JSON value a reader cannot take, and the scalar readers that answer
// with those words: "invalid type: floating point `2.0`, expected u32", "invalid value: integer
// `-5`, expected u64". The wording follows the program's documented reader messages.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace scorvel::json {

// Every function taking a JSON value works on nlohmann::json and nlohmann::ordered_json alike.

// How the messages name a value: "null", "boolean `true`", "integer `-5`", "floating point `2.0`",
// "string \"a\"" (debug-quoted), "sequence", "map".
template <typename Json>
std::string describe_value(const Json& value);

// A number as the messages show it: its shortest digits, never with an exponent, and with ".0"
// when it has no fraction (2.0 -> "2.0", 1e20 -> "100000000000000000000.0", 1e-7 -> "0.0000001").
std::string float_text(double value);

// "invalid type: {found}, expected {expected}" (the value of a kind that can never fit).
template <typename Json>
std::string invalid_type(const Json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}" (the right kind, out of range).
template <typename Json>
std::string invalid_value(const Json& found, std::string_view expected);

// The shortest decimal digits that read back as `value` (finite, not zero), with the position of
// the decimal point: value = 0.{digits} x 10^point, sign apart.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int point = 0;
};
DecimalDigits shortest_digits(double value);

template <typename T>
using ReadResult = std::expected<T, std::string>;

// Readers of one value. Integers must be JSON integers within the type's range (a number with a
// fraction, or written with one as 7.0, is of the wrong type); f64 takes any number; none of them
// converts between strings and numbers.
template <typename Json>
ReadResult<std::string> read_string(const Json& value);  // "a string"
template <typename Json>
ReadResult<bool> read_bool(const Json& value);  // "a boolean"
template <typename Json>
ReadResult<double> read_f64(const Json& value);  // "f64"
template <typename Json>
ReadResult<std::uint64_t> read_u64(const Json& value);  // "u64"
template <typename Json>
ReadResult<std::uint32_t> read_u32(const Json& value);  // "u32"
template <typename Json>
ReadResult<std::int64_t> read_i64(const Json& value);  // "i64"

#define SCORVEL_JSON_VALUES_EXTERN(Json)                                                     \
  extern template std::string describe_value<Json>(const Json&);                            \
  extern template std::string invalid_type<Json>(const Json&, std::string_view);            \
  extern template std::string invalid_value<Json>(const Json&, std::string_view);           \
  extern template ReadResult<std::string> read_string<Json>(const Json&);                   \
  extern template ReadResult<bool> read_bool<Json>(const Json&);                            \
  extern template ReadResult<double> read_f64<Json>(const Json&);                           \
  extern template ReadResult<std::uint64_t> read_u64<Json>(const Json&);                    \
  extern template ReadResult<std::uint32_t> read_u32<Json>(const Json&);                    \
  extern template ReadResult<std::int64_t> read_i64<Json>(const Json&);
SCORVEL_JSON_VALUES_EXTERN(nlohmann::json)
SCORVEL_JSON_VALUES_EXTERN(nlohmann::ordered_json)
#undef SCORVEL_JSON_VALUES_EXTERN

}  // namespace scorvel::json
