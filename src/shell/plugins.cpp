/*
 * Builds four plug-ins whose command handlers follow one path: claim the name, settle refused
 * arguments, decode the rest, check any scope, then act. Returning false leaves the call
 * unanswered for the shell; returning true means its Reply has been answered or handed to whatever
 * will answer it. Work that may block goes to the task runtime with a copy of that Reply. The
 * handlers keep no state of their own beyond the opener's two scopes, and fetch the platform
 * facility anew on each call.
 */
#include "shell/plugins.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "shell/app.h"
#include "shell/args.h"

namespace scorvel::shell {

namespace {

// Passes a platform result on as the call's one answer: the error text on failure, null for a
// success without a value, else the value itself.
template <typename T>
void answer(const Reply& reply, const std::expected<T, std::string>& result) {
  if (!result) {
    reply.error(result.error());
  } else if constexpr (std::is_void_v<T>) {
    reply.ok(nullptr);
  } else {
    reply.ok(*result);
  }
}

bool default_scope(std::string_view url) {
  return url.starts_with("mailto:") || url.starts_with("tel:") || url.starts_with("http://") ||
         url.starts_with("https://");
}

struct OpenUrlArgs {
  std::string url;
};
constexpr std::tuple kOpenUrlFields{args::field("url", &OpenUrlArgs::url, args::text)};

// reveal_item_in_dir takes `paths` when it is a list (its texts; other items are passed over),
// else the one `path`.
std::expected<std::vector<std::string>, std::string> read_path_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(std::string("not a list"));
  std::vector<std::string> paths;
  // From ["a", 5, "b"] this keeps "a" and "b"; [5] gives an empty list, which is still a list and
  // not an error.
  for (const auto& item : value)
    if (item.is_string()) paths.push_back(item.get<std::string>());
  return paths;
}
struct RevealManyArgs {
  std::optional<std::vector<std::string>> paths;
};
constexpr std::tuple kRevealManyFields{
    args::field("paths", &RevealManyArgs::paths, args::optional_record_of<read_path_list>)};
struct RevealOneArgs {
  std::string path;
};
constexpr std::tuple kRevealOneFields{args::field("path", &RevealOneArgs::path, args::text)};

// `buttons` asks a question when it is "OkCancel" or "YesNo"; any other value shows a message.
std::expected<bool, std::string> read_question(const Json& value) {
  // Never fails: a value that is not a text simply means no question.
  return value.is_string() && (value.get<std::string>() == "OkCancel" || value.get<std::string>() == "YesNo");
}
struct MessageArgs {
  std::string message;
  std::optional<std::string> title;
  std::optional<std::string> kind;
  // Filled from the key `buttons`, not from a key of its own name.
  std::optional<bool> question;
};
constexpr std::tuple kMessageFields{
    args::field("message", &MessageArgs::message, args::text),
    args::field("title", &MessageArgs::title, args::optional_text),
    args::field("kind", &MessageArgs::kind, args::optional_text),
    args::field("buttons", &MessageArgs::question, args::optional_record_of<read_question>),
};

struct ExitArgs {
  std::optional<std::int64_t> code;
};
constexpr std::tuple kExitFields{args::field("code", &ExitArgs::code, args::optional_signed64)};

}  // namespace

Plugin autostart_plugin() {
  Plugin plugin;
  plugin.name = "autostart";
  plugin.commands = [](std::string_view command, CommandCall& call) {
    platform::Autostart* autostart = call.app->platform().autostart;
    // The name is checked before the arguments, so a name outside the group returns false even
    // when its arguments were refused.
    if (!autostart || (command != "enable" && command != "disable" && command != "is_enabled")) return false;
    if (args::refused(call)) return true;
    if (command == "enable") {
      answer(call.reply, autostart->enable());
    } else if (command == "disable") {
      answer(call.reply, autostart->disable());
    } else {
      answer(call.reply, autostart->is_enabled());
    }
    return true;
  };
  return plugin;
}

Plugin opener_plugin(UrlScope scope, PathScope reveal_scope) {
  // Both handlers below call `scope` without testing it, and calling an empty std::function
  // throws, so the default goes in before they copy it. `reveal_scope` may stay empty and is
  // tested where it is used.
  if (!scope) scope = default_scope;
  Plugin plugin;
  plugin.name = "opener";
  plugin.commands = [scope, reveal_scope](std::string_view command, CommandCall& call) {
    platform::Opener* opener = call.app->platform().opener;
    if (!opener || (command != "open_url" && command != "reveal_item_in_dir")) return false;
    if (args::refused(call)) return true;
    if (command == "open_url") {
      auto decoded = args::decode(call, kOpenUrlFields);
      if (!decoded) {
        call.reply.error(decoded.error());
      } else if (!scope(decoded->url)) {
        call.reply.error(fmt::format("Not allowed to open url {}", decoded->url));
      } else {
        // The desktop's handler lookup may block; keep it off the UI thread.
        call.app->tasks().spawn(
            [opener, url = std::move(decoded->url), reply = call.reply] { answer(reply, opener->open_url(url)); });
      }
      return true;
    }
    // reveal_item_in_dir
    std::vector<std::string> paths;
    auto many = args::decode(call, kRevealManyFields);
    // A failed decode of `paths` is not reported: it falls through to `path`, whose own error is
    // the one the page sees. When `paths` is a list, `path` is not looked at.
    if (many && many->paths) {
      paths = std::move(*many->paths);
    } else {
      auto one = args::decode(call, kRevealOneFields);
      if (!one) {
        call.reply.error(one.error());
        return true;
      }
      paths.push_back(std::move(one->path));
    }
    // A page names the path: only what the program wrote itself is shown, never any folder.
    for (const auto& path : paths) {
      // Every path is checked before the first is shown, so one refused path among several means
      // that none is revealed.
      if (!reveal_scope || !reveal_scope(path)) {
        call.reply.error(fmt::format("Not allowed to reveal {}", path));
        return true;
      }
    }
    call.app->tasks().spawn([opener, paths = std::move(paths), reply = call.reply] {
      for (const auto& path : paths) {
        // Stops at the first failure. If the second of three paths fails, the first has already
        // been shown, the third is not tried, and the page gets that one error.
        if (auto shown = opener->reveal(path); !shown) {
          reply.error(shown.error());
          return;
        }
      }
      reply.ok(nullptr);
    });
    return true;
  };
  // No call stands behind this, so there is no Reply: an address outside the scope is passed over
  // silently and the result of opening is discarded. The scope is the same one open_url uses.
  plugin.on_external_navigation = [scope](App& app, const std::string& uri) {
    platform::Opener* opener = app.platform().opener;
    if (!opener || !scope(uri)) return;
    app.tasks().spawn([opener, uri] { (void)opener->open_url(uri); });
  };
  return plugin;
}

Plugin dialog_plugin() {
  Plugin plugin;
  plugin.name = "dialog";
  plugin.commands = [](std::string_view command, CommandCall& call) {
    platform::Dialogs* dialogs = call.app->platform().dialogs;
    if (!dialogs || command != "message") return false;
    if (args::refused(call)) return true;
    auto decoded = args::decode(call, kMessageFields);
    if (!decoded) {
      call.reply.error(decoded.error());
      return true;
    }
    // Refers into `decoded`, which ends with this handler; the task below therefore takes copies
    // of the texts.
    const MessageArgs& a = *decoded;
    std::string heading = a.title.value_or(call.app->info().name);
    // "YesNo" with the kind "error" still takes this branch: a question carries only heading and
    // text, and its kind is ignored.
    if (a.question.value_or(false)) {
      // A question waits for the user; the UI thread must not.
      call.app->tasks().spawn([dialogs, heading, text = a.message, reply = call.reply] {
        reply.ok(dialogs->confirm(heading, text));
      });
      return true;
    }
    // An absent or unknown kind stays Info, since an empty optional equals neither text.
    platform::MessageKind level = platform::MessageKind::Info;
    if (a.kind == "warning") level = platform::MessageKind::Warning;
    if (a.kind == "error") level = platform::MessageKind::Error;
    // The callback holds the Reply, so the call stays open until the dialog runs it, and the
    // handler returns without an answer of its own.
    dialogs->message(heading, a.message, level, [reply = call.reply] { reply.ok(nullptr); });
    return true;
  };
  return plugin;
}

Plugin process_plugin() {
  Plugin plugin;
  plugin.name = "process";
  plugin.commands = [](std::string_view command, CommandCall& call) {
    // No platform facility is needed here, so these two names are claimed on any platform.
    if (command != "restart" && command != "exit") return false;
    if (args::refused(call)) return true;
    if (command == "restart") {
      // Answered before restart() is called, so the reply does not depend on what still runs
      // afterwards; exit below keeps the same order.
      call.reply.ok(nullptr);
      call.app->restart();
      return true;
    }
    auto decoded = args::decode(call, kExitFields);
    if (!decoded) {
      call.reply.error(decoded.error());
      return true;
    }
    call.reply.ok(nullptr);
    // Without a `code` the program exits with 0. A `code` that fails to decode has already been
    // answered with an error above, and the program keeps running.
    call.app->exit(static_cast<int>(decoded->code.value_or(0)));
    return true;
  };
  return plugin;
}

}  // namespace scorvel::shell
