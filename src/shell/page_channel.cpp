/*
 * Turns messages to a page into JSON text and recognises such text again when it comes back. It
 * also estimates a value's written size without writing it, and tests whether an address belongs
 * to the pages' origin. The functions share no state.
 */
#include "shell/page_channel.h"

#include "shell/app.h"

namespace scorvel::shell {

std::string message_text(const Json& message) { return message.dump(-1, ' ', true, Json::error_handler_t::replace); }

namespace {

// Adds what `value` takes as JSON to `total`, roughly (texts and keys by their length, every other
// value as a few bytes), until it reaches `limit`.
void add_bytes(const Json& value, std::size_t limit, std::size_t& total) {
  // The total is shared down the recursion, so a large value is walked only until the limit is
  // met. {"kind":"x"} counts 4 + 4 for the key and 1 + 2 for the text, 11 in all; empty lists and
  // objects add nothing.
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

std::optional<Json> delivered_message(std::string_view text) {
  if (!text.starts_with('{')) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value instead of a throw.
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("kind")) return std::nullopt;
  return message;
}

bool is_page_origin(std::string_view page_uri) {
  if (!page_uri.starts_with(kPageOrigin)) return false;
  page_uri.remove_prefix(kPageOrigin.size());
  // The origin must end where the prefix does, so a longer host or port that merely begins with it
  // does not match.
  return page_uri.empty() || page_uri.front() == '/' || page_uri.front() == '?' || page_uri.front() == '#';
}

}  // namespace scorvel::shell
