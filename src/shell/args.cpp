/*
 * The typed argument readers are thin instances of the record and optional_record templates, each
 * pairing a kind with one of util's JSON readers. The templates fetch the value through find and
 * turn a failure into text through absent or refused, both of which end in invalid_args, so errors
 * share one form. The readers hand errors back as values; the one function here that answers a
 * call itself is refused(call), which has to run before arguments are decoded.
 */
#include "shell/args.h"

#include <fmt/format.h>

#include "util/json_values.h"

namespace scorvel::shell {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

namespace args {

// A message with a key given twice keeps just its id and name, so args is an empty object by now.
// Decoding it would report required keys as missing and take optional ones as none, hence the
// stored error is sent first.
bool refused(const CommandCall& call) {
  if (!call.refused_args) return false;
  call.reply.error(*call.refused_args);
  return true;
}

const Json* find(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  // Points into call.args, so the result is valid while those arguments are neither changed nor
  // moved away.
  return it == call.args.end() ? nullptr : &*it;
}

std::string refused(const CommandCall& call, std::string_view key, std::string_view reason) {
  return invalid_args(call.name, key, reason);
}

std::string absent(const CommandCall& call, std::string_view key) {
  // The command is named twice in the result, once by missing_key and once by the wrapper around
  // it.
  return refused(call, key, missing_key(call.name, key));
}

Result<std::string> text(const CommandCall& call, std::string_view key) {
  return record(call, key, json::read_string<Json>);
}
// Leniency covers an absent key and null; a value of the wrong type is still an error, not none.
Result<std::optional<std::string>> optional_text(const CommandCall& call, std::string_view key) {
  return optional_record(call, key, json::read_string<Json>);
}
Result<bool> boolean(const CommandCall& call, std::string_view key) { return record(call, key, json::read_bool<Json>); }
Result<std::optional<bool>> optional_boolean(const CommandCall& call, std::string_view key) {
  return optional_record(call, key, json::read_bool<Json>);
}
Result<double> number(const CommandCall& call, std::string_view key) { return record(call, key, json::read_f64<Json>); }
Result<std::optional<double>> optional_number(const CommandCall& call, std::string_view key) {
  return optional_record(call, key, json::read_f64<Json>);
}
Result<std::uint64_t> unsigned64(const CommandCall& call, std::string_view key) {
  return record(call, key, json::read_u64<Json>);
}
Result<std::optional<std::uint64_t>> optional_unsigned64(const CommandCall& call, std::string_view key) {
  return optional_record(call, key, json::read_u64<Json>);
}
Result<std::int64_t> signed64(const CommandCall& call, std::string_view key) {
  return record(call, key, json::read_i64<Json>);
}
Result<std::optional<std::int64_t>> optional_signed64(const CommandCall& call, std::string_view key) {
  return optional_record(call, key, json::read_i64<Json>);
}
Result<std::uint32_t> unsigned32(const CommandCall& call, std::string_view key) {
  return record(call, key, json::read_u32<Json>);
}
Result<std::optional<std::uint32_t>> optional_unsigned32(const CommandCall& call, std::string_view key) {
  return optional_record(call, key, json::read_u32<Json>);
}

}  // namespace args
}  // namespace scorvel::shell
