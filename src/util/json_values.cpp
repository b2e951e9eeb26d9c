/*
 * Reads scalars out of parsed JSON and words the error when a value does not fit. Each reader
 * checks the kind first and returns either the value or a message; the messages are put together
 * from describe_value, which relies on float_text for floating point numbers and so on
 * shortest_digits. The integer readers share one template that tells a wrong kind from a value out
 * of range.
 */
#include "util/json_values.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "util/debug_text.h"

namespace scorvel::json {

namespace {

using Type = nlohmann::json::value_t;

// Serves every integer width: a JSON integer outside T's range is an invalid value, anything else
// that is not an integer an invalid type. For u32, 4294967296 is the first and 7.0 the second.
template <typename T, typename Json>
ReadResult<T> read_integer(const Json& value, std::string_view name) {
  // Asked first because is_number_integer is true for unsigned numbers as well, and reading those
  // as int64 would garble values above its maximum.
  if (value.is_number_unsigned()) {
    const auto v = value.template get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(invalid_value(value, name));
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.template get<std::int64_t>();
    bool fits;
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested before the cast, which would turn -5 into a huge positive number.
      fits = v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max();
    } else {
      fits = v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
    }
    if (!fits) return std::unexpected(invalid_value(value, name));
    return static_cast<T>(v);
  }
  return std::unexpected(invalid_type(value, name));
}

}  // namespace

// Takes the scientific form apart: 1234.5 is written as 1.2345e+03, which gives the digits 12345
// and the point 4.
DecimalDigits shortest_digits(double value) {
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  DecimalDigits out;
  if (sci.front() == '-') {
    out.negative = true;
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') out.digits += c;
  }
  int exponent = 0;
  const char* first = sci.data() + e_pos + 1;
  // from_chars does not accept a leading plus sign.
  if (*first == '+') ++first;
  std::from_chars(first, sci.data() + sci.size(), exponent);
  // The scientific form has one digit before its point and DecimalDigits has none, hence one more.
  out.point = exponent + 1;
  return out;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Zero is handled here because shortest_digits does not cover it; its sign is kept.
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  const DecimalDigits d = shortest_digits(value);
  const int length = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";
  // 1e-7 has the digit 1 and the point -6, so six zeros go between "0." and the digit.
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= length) {
    // 1e20 has one digit and the point 21, so 20 zeros follow it.
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - length), '0');
    out += ".0";
  } else {
    // The point falls inside the digits: 125 with the point 2 becomes 12.5.
    out += d.digits.substr(0, static_cast<std::size_t>(d.point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(d.point));
  }
  return out;
}

template <typename Json>
std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Type::boolean: return fmt::format("boolean `{}`", value.template get<bool>());
    case Type::number_integer: return fmt::format("integer `{}`", value.template get<std::int64_t>());
    case Type::number_unsigned: return fmt::format("integer `{}`", value.template get<std::uint64_t>());
    case Type::number_float: return fmt::format("floating point `{}`", float_text(value.template get<double>()));
    case Type::string: return "string " + debug_quoted(value.template get_ref<const std::string&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    default: return "null";
  }
}

template <typename Json>
std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(found), expected);
}

template <typename Json>
std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_value(found), expected);
}

template <typename Json>
ReadResult<std::string> read_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.template get<std::string>();
}

template <typename Json>
ReadResult<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.template get<bool>();
}

template <typename Json>
ReadResult<double> read_f64(const Json& value) {
  // Integers pass too and are converted, so those beyond 2^53 may be rounded.
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.template get<double>();
}

template <typename Json>
ReadResult<std::uint64_t> read_u64(const Json& value) {
  return read_integer<std::uint64_t>(value, "u64");
}
template <typename Json>
ReadResult<std::uint32_t> read_u32(const Json& value) {
  return read_integer<std::uint32_t>(value, "u32");
}
template <typename Json>
ReadResult<std::int64_t> read_i64(const Json& value) {
  return read_integer<std::int64_t>(value, "i64");
}

// The template bodies exist only in this file, and the header declares these same instantiations
// extern. A new template function needs an entry in both lists, or its callers fail to link.
#define SCORVEL_JSON_VALUES_INSTANTIATE(Json)                                       \
  template std::string describe_value<Json>(const Json&);                          \
  template std::string invalid_type<Json>(const Json&, std::string_view);          \
  template std::string invalid_value<Json>(const Json&, std::string_view);         \
  template ReadResult<std::string> read_string<Json>(const Json&);                 \
  template ReadResult<bool> read_bool<Json>(const Json&);                          \
  template ReadResult<double> read_f64<Json>(const Json&);                         \
  template ReadResult<std::uint64_t> read_u64<Json>(const Json&);                  \
  template ReadResult<std::uint32_t> read_u32<Json>(const Json&);                  \
  template ReadResult<std::int64_t> read_i64<Json>(const Json&);
SCORVEL_JSON_VALUES_INSTANTIATE(nlohmann::json)
SCORVEL_JSON_VALUES_INSTANTIATE(nlohmann::ordered_json)
#undef SCORVEL_JSON_VALUES_INSTANTIATE

}  // namespace scorvel::json
