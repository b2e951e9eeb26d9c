#include <fmt/format.h>

#include <optional>
#include <string>

#include "shell/app_private.h"
#include "shell/page_channel.h"
#include "util/strict_json.h"

namespace scorvel::shell {

namespace {

// How much of an over-long page message is read for its call's id and name.
constexpr std::size_t kCallHeadBytes = 4096;

// Picks the top-level "id" and "cmd" (when they are plain values) out of the first bytes of an
// over-long page message; the pages write them first. The rest, cut off, is not read.
class CallHead : public json::PlainSaxTypes {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return --depth_ > 0; }
  bool end_array() { return --depth_ > 0; }
  bool key(string_t& key) {
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json found() { return std::move(found_); }

 private:
  bool open() {
    if (depth_ == 0) found_ = Json::object();
    ++depth_;
    return true;
  }
  bool put(Json value) {
    if (depth_ == 1 && (key_ == "id" || key_ == "cmd")) found_[key_] = std::move(value);
    return depth_ > 0;
  }

  int depth_ = 0;
  std::string key_;
  Json found_;
};

Json call_head(std::string_view text) {
  CallHead head;
  text = text.substr(0, kCallHeadBytes);
  nlohmann::json::sax_parse(text.begin(), text.end(), &head);
  return head.found();
}

// The call's id and name from a message that the strict reading refused; none unless the message
// is JSON at all. Read as plain JSON, whose objects are looked up in logarithmic time (an
// order-keeping object's lookup would make a message of many keys take quadratic time).
Json loose_call(std::string_view text) {
  auto loose = nlohmann::json::parse(text, nullptr, false);
  if (loose.is_discarded() || !loose.is_object()) return Json();
  Json call = Json::object();
  for (const char* key : {"id", "cmd"}) {
    if (auto it = loose.find(key); it != loose.end()) call[key] = Json(*it);
  }
  return call;
}

}  // namespace

// --- Reply

void Reply::ok(Json value) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->send(true, std::move(value));
}

void Reply::error(std::string text) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->send(false, Json(std::move(text)));
}

bool Reply::answered() const { return !state_ || state_->answered.load(); }

Reply Reply::to(Sink sink, std::string command) {
  auto state = std::make_shared<detail::ReplyState>();
  state->sink = std::move(sink);
  state->command = std::move(command);
  return Reply(std::move(state));
}

// --- commands

// One page message on its way: where it came from, and what reading it found.
struct App::PageMessage {
  std::string label;
  std::uint64_t generation = 0;
  bool local_origin = false;
  std::size_t size = 0;
  std::expected<Json, json::JsonError> parsed = std::unexpected(json::JsonError{});
  Json envelope;  // the whole message when it was read, else what of it could be read
};

// A message beyond the bound is not read: its call is answered when its first bytes name it.
void App::read_page_message(PageMessage& message, std::string_view text) {
  message.size = text.size();
  const bool too_long = text.size() > kMaxPageMessageBytes;
  if (!too_long) message.parsed = json::parse_strict<Json>(text);
  message.envelope = message.parsed ? std::move(*message.parsed) : too_long ? call_head(text) : loose_call(text);
}

void App::on_ipc_message(platform::WindowId id, std::string_view page_uri, std::string text) {
  auto* rec = record(id);
  if (!rec) return;
  auto message = std::make_shared<PageMessage>();
  message->label = rec->label;
  message->generation = rec->generation;
  message->local_origin = is_page_origin(page_uri);
  if (rec->called_generation != rec->generation) {
    // When a page's own script is up and running (start-up timing).
    rec->called_generation = rec->generation;
    log::debug(kLog, "First call from the page of window {} (load {})", rec->label, rec->generation);
  }

  // A large message (a drawing) is read on a worker; the messages after it wait for its answer.
  if (text.size() < kOffUiMessageBytes || text.size() > kMaxPageMessageBytes) {
    read_page_message(*message, text);
    incoming_.run([this, message] { answer_page_message(*message); });
    return;
  }
  const InOrder::Ticket ticket = incoming_.reserve();
  auto pending = std::make_shared<std::string>(std::move(text));
  auto read = [this, ticket, message, pending, handle = handle()] {
    // A message that cannot be read has no call to answer; its place is given up all the same.
    guarded("Reading a page message", [&] { read_page_message(*message, *pending); });
    pending->clear();
    pending->shrink_to_fit();
    if (auto lease = handle.lease())
      post_guarded([this, ticket, message] { incoming_.ready(ticket, [this, message] { answer_page_message(*message); }); });
  };
  if (!runtime_->spawn_blocking(read)) {
    read_page_message(*message, *pending);
    incoming_.ready(ticket, [this, message] { answer_page_message(*message); });
  }
}

void App::answer_page_message(PageMessage& message) {
  Json& envelope = message.envelope;
  const std::string& label = message.label;
  if (!envelope.is_object() || !envelope.contains("id")) {
    log::debug(kLog, "Dropped a page message without a call id from window {}", label);
    return;
  }
  auto state = std::make_shared<detail::ReplyState>();
  state->channel = replies_;
  state->label = label;
  state->generation = message.generation;
  state->id = envelope["id"];
  auto cmd = envelope.find("cmd");
  state->command = cmd != envelope.end() && cmd->is_string() ? cmd->get<std::string>() : std::string();
  Reply reply(std::move(state));
  if (message.size > kMaxPageMessageBytes) {
    reply.error(fmt::format("invalid IPC message: {} bytes, more than the {} a message may hold", message.size,
                            kMaxPageMessageBytes));
    return;
  }
  const bool has_command = cmd != envelope.end() && cmd->is_string();
  // A key given twice inside the arguments is an error of that argument, answered as such; any
  // other unreadable message is refused as a whole.
  std::optional<std::string> refused_args;
  if (!message.parsed) {
    const auto& error = message.parsed.error();
    const bool in_args = !error.duplicate_key.empty() && !error.path.empty() && error.path[0] == "args";
    if (!in_args || !has_command) {
      reply.error("invalid IPC message: " + error.display());
      return;
    }
    const std::string& key = error.path.size() >= 2 ? error.path[1] : error.duplicate_key;
    refused_args = invalid_args(cmd->get<std::string>(), key, error.display());
  }
  if (!has_command) {
    reply.error("invalid IPC message: `cmd` must be a string");
    return;
  }
  auto args = envelope.find("args");
  CommandCall call{.name = cmd->get<std::string>(),
                   .args = args != envelope.end() ? std::move(*args) : Json::object(),
                   .window_label = label,
                   .reply = std::move(reply),
                   .app = this,
                   .refused_args = std::move(refused_args)};
  dispatch(std::move(call), message.local_origin);
}

void App::dispatch(CommandCall call, bool local_origin) {
  call.app = this;
  try {
    std::optional<std::string> refusal;
    if (access_check_) {
      refusal = access_check_(call.name, call.window_label, local_origin);
    } else if (!local_origin) {
      refusal = fmt::format("Command {} not allowed by ACL", call.name);
    }
    if (refusal) {
      call.reply.error(std::move(*refusal));
      return;
    }
    std::string_view name = call.name;
    if (name.starts_with("plugin:")) {
      std::string_view rest = name.substr(7);
      auto bar = rest.find('|');
      if (bar != std::string_view::npos) {
        std::string group(rest.substr(0, bar));
        std::string command(rest.substr(bar + 1));
        if (detail::dispatch_core_command(*this, group, command, call)) return;
        for (auto& plugin : plugins_) {
          if (plugin.name == group && plugin.commands && plugin.commands(command, call)) return;
        }
      }
    }
    if (invoke_handler_ && invoke_handler_(call)) return;
    call.reply.error(fmt::format("Command {} not found", call.name));
  } catch (const std::exception& e) {
    log::warn(kLog, "Command {} failed: {}", call.name, e.what());
    call.reply.error(e.what());
  }
}

}  // namespace scorvel::shell
