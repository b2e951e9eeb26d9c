#pragma once
// The native half of the page channel (see web/src/bridge/transport.ts): messages reach a page
// as JSON text that the host hands to window.__SCORVEL_IPC__ (Host::deliver_message).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace scorvel::shell {

// The text of `message` ({kind: "reply"|"event", ...}) for the page. Everything outside ASCII is
// escaped and invalid UTF-8 replaced, so the text is valid whatever the payload holds.
std::string message_text(const Json& message);

// Messages between the program and its pages this long or longer are read and written on a
// worker: the strict reading of a quarter of a megabyte takes the UI thread a few milliseconds,
// that of a large drawing (13 MB) most of a second.
inline constexpr std::size_t kOffUiMessageBytes = 256 * 1024;
// Whether `value` written as JSON comes to at least `bytes` (counted roughly, stopping there).
bool at_least_bytes(const Json& value, std::size_t bytes);

// The message a page was handed as `text` (from message_text()), or none for any other text
// (a script the page was given to run).
std::optional<Json> delivered_message(std::string_view text);

// Whether `page_uri` belongs to the embedded pages' origin.
bool is_page_origin(std::string_view page_uri);

}  // namespace scorvel::shell
