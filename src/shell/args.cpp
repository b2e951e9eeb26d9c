#include "shell/args.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace scorvel::shell {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

namespace args {

namespace {

std::string wrong_type(const CommandCall& call, std::string_view key, const Json& value,
                       std::string_view expected) {
  return invalid_args(call.name, key, fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

std::string absent(const CommandCall& call, std::string_view key) {
  return invalid_args(call.name, key, missing_key(call.name, key));
}

}  // namespace

bool refused(const CommandCall& call) {
  if (!call.refused_args) return false;
  call.reply.error(*call.refused_args);
  return true;
}

const Json* find(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Result<std::string> text(const CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value) return std::unexpected(absent(call, key));
  if (!value->is_string()) return std::unexpected(wrong_type(call, key, *value, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(wrong_type(call, key, *value, "a string"));
  return value->get<std::string>();
}

Result<bool> boolean(const CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value) return std::unexpected(absent(call, key));
  if (!value->is_boolean()) return std::unexpected(wrong_type(call, key, *value, "a boolean"));
  return value->get<bool>();
}

Result<double> number(const CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value) return std::unexpected(absent(call, key));
  if (!value->is_number()) return std::unexpected(wrong_type(call, key, *value, "f64"));
  return value->get<double>();
}

Result<std::uint64_t> unsigned64(const CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value) return std::unexpected(absent(call, key));
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::unexpected(wrong_type(call, key, *value, "u64"));
}

Result<std::optional<std::int64_t>> optional_signed64(const CommandCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (!value || value->is_null()) return std::optional<std::int64_t>();
  if (value->is_number_unsigned()) {
    if (value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(value->get<std::uint64_t>());
  } else if (value->is_number_integer()) {
    return value->get<std::int64_t>();
  }
  return std::unexpected(wrong_type(call, key, *value, "i64"));
}

}  // namespace args
}  // namespace scorvel::shell
