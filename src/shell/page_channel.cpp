#include "shell/page_channel.h"

#include "shell/app.h"

namespace scorvel::shell {

namespace {
constexpr std::string_view kPrefix =
    // "?" "?=" keeps the compiler from reading a trigraph.
    "((ipc, msg) => ipc.deliver ? ipc.deliver(msg) : (ipc.pending ?" "?= []).push(msg))"
    "(window.__SCORVEL_IPC__, ";
constexpr std::string_view kSuffix = ")";
}  // namespace

std::string delivery_script(const Json& message) {
  std::string script(kPrefix);
  script += message.dump(-1, ' ', true, Json::error_handler_t::replace);
  script += kSuffix;
  return script;
}

namespace {

// Adds what `value` takes as JSON to `total`, roughly (texts and keys by their length, every other
// value as a few bytes), until it reaches `limit`.
void add_bytes(const Json& value, std::size_t limit, std::size_t& total) {
  if (total >= limit) return;
  if (value.is_string()) {
    total += value.get_ref<const std::string&>().size() + 2;
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      total += key.size() + 4;
      add_bytes(item, limit, total);
      if (total >= limit) return;
    }
  } else if (value.is_array()) {
    for (const auto& item : value) {
      add_bytes(item, limit, total);
      if (total >= limit) return;
    }
  } else {
    total += 8;
  }
}

}  // namespace

bool at_least_bytes(const Json& value, std::size_t bytes) {
  std::size_t total = 0;
  add_bytes(value, bytes, total);
  return total >= bytes;
}

std::optional<Json> delivered_message(std::string_view script) {
  if (!script.starts_with(kPrefix) || !script.ends_with(kSuffix)) return std::nullopt;
  script.remove_prefix(kPrefix.size());
  script.remove_suffix(kSuffix.size());
  Json message = Json::parse(script, nullptr, false);
  if (message.is_discarded()) return std::nullopt;
  return message;
}

bool is_page_origin(std::string_view page_uri) {
  if (!page_uri.starts_with(kPageOrigin)) return false;
  page_uri.remove_prefix(kPageOrigin.size());
  return page_uri.empty() || page_uri.front() == '/' || page_uri.front() == '?' || page_uri.front() == '#';
}

}  // namespace scorvel::shell
