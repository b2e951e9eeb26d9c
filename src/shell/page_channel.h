#pragma once
// The native half of the page channel (see web/src/bridge/transport.ts): messages reach a page
// by evaluating one line of script that hands them to window.__SCORVEL_IPC__.

#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace scorvel::shell {

// The script that delivers `message` ({kind: "reply"|"event", ...}) to the page. Everything
// outside ASCII is escaped, so the line is safe whatever the payload holds.
std::string delivery_script(const Json& message);

// The message carried by a script from delivery_script(), or none for any other script.
std::optional<Json> delivered_message(std::string_view script);

// Whether `page_uri` belongs to the embedded pages' origin.
bool is_page_origin(std::string_view page_uri);

}  // namespace scorvel::shell
