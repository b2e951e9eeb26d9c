#pragma once
// The argument kinds of the pages' commands. Each reads one key of the call's arguments object
// and answers the shared texts: "invalid args `{key}` for command `{command}`: {reason}", the
// reason being "command {command} missing required key {key}" for an absent required key, else
// the reader's message. Optional kinds take an absent key and null alike as none. No kind
// converts between strings and numbers. The kinds are the shell's (shell/args.h).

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

// A command's arguments are decoded into a record of its own through a table of fields (see
// shell/args.h): `field(key, &Record::member, kind)`, read in order by `decode` and `with`.
using shell::args::decode;
using shell::args::field;
using shell::args::Field;
using shell::args::optional_record_of;
using shell::args::record_of;
using shell::args::with;

}  // namespace scorvel::commands::args
