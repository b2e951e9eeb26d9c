#pragma once
// Reading a call's arguments with the shared error texts: a missing key gives
// "invalid args `{key}` for command `{command}`: command {command} missing required key {key}",
// a wrong type "... : invalid type: {found}, expected {what}".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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
// How the reader names a JSON value in its messages: `string "7"`, `integer `5``, `null`, ...
std::string describe(const Json& value);

Result<std::string> text(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> optional_text(const CommandCall& call, std::string_view key);
Result<bool> boolean(const CommandCall& call, std::string_view key);
Result<double> number(const CommandCall& call, std::string_view key);
Result<std::uint64_t> unsigned64(const CommandCall& call, std::string_view key);
Result<std::optional<std::int64_t>> optional_signed64(const CommandCall& call, std::string_view key);

}  // namespace scorvel::shell::args
