#pragma once
// A page's call of a command and its one answer.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace scorvel::shell {

class App;

namespace detail {
class ReplyChannel;
struct ReplyState;
}  // namespace detail

// The answer to one call. Copies share one answer: the first ok() or error() is sent, every
// later one is dropped. A call whose last copy goes away unanswered is answered with an error,
// so a page never waits for a reply that cannot come. Usable from any thread.
class Reply {
 public:
  Reply() = default;
  void ok(Json value) const;
  void error(std::string text) const;
  bool answered() const;

  // A reply that reports to `sink` instead of a page (tests, native callers).
  using Sink = std::function<void(bool ok, const Json& value_or_error)>;
  static Reply to(Sink sink, std::string command = {});

 private:
  friend class App;
  explicit Reply(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ReplyState> state_;
};

// The longest message a page may send. The largest real ones carry an image as Base64 (ink of
// up to a third of an 8K screen as raw pixels); anything longer is refused unread.
inline constexpr std::size_t kMaxPageMessageBytes = 64 * 1024 * 1024;

struct CommandCall {
  std::string name;          // as the page sent it, e.g. "get_config" or "plugin:window|show"
  Json args;                 // normally an object; anything else means every key is absent
  std::string window_label;  // the calling window
  Reply reply;
  App* app = nullptr;
  // Set when the page's arguments could not be read (a key given twice): the command that takes
  // the call answers with this argument error (args::refused) and runs nothing; a name that no
  // command takes is answered "not found" all the same.
  std::optional<std::string> refused_args;
};

// Returns whether the name is one of its commands. When it returns true the call is answered,
// now or later; when false it must not have answered (the shell answers "not found"). A handler
// that takes the name of a call with refused arguments answers with them (args::refused).
using CommandHandler = std::function<bool(CommandCall& call)>;

// Runs before anything else for every call: the refusal text, or nothing to let it through.
using AccessCheck = std::function<std::optional<std::string>(
    std::string_view command, std::string_view window_label, bool local_origin)>;

// The text of an argument error, shared by every command.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);

}  // namespace scorvel::shell
