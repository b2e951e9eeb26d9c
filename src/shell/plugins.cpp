#include "shell/plugins.h"

#include <fmt/format.h>

#include "shell/app.h"
#include "shell/args.h"

namespace scorvel::shell {

namespace {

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

}  // namespace

Plugin autostart_plugin() {
  Plugin plugin;
  plugin.name = "autostart";
  plugin.commands = [](std::string_view command, CommandCall& call) {
    platform::Autostart* autostart = call.app->platform().autostart;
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

Plugin opener_plugin(UrlScope scope) {
  if (!scope) scope = default_scope;
  Plugin plugin;
  plugin.name = "opener";
  plugin.commands = [scope](std::string_view command, CommandCall& call) {
    platform::Opener* opener = call.app->platform().opener;
    if (!opener || (command != "open_url" && command != "reveal_item_in_dir")) return false;
    if (args::refused(call)) return true;
    if (command == "open_url") {
      auto url = args::text(call, "url");
      if (!url) {
        call.reply.error(url.error());
      } else if (!scope(*url)) {
        call.reply.error(fmt::format("Not allowed to open url {}", *url));
      } else {
        // The desktop's handler lookup may block; keep it off the UI thread.
        call.app->tasks().spawn([opener, url = *url, reply = call.reply] { answer(reply, opener->open_url(url)); });
      }
      return true;
    }
    // reveal_item_in_dir
    std::vector<std::string> paths;
    const Json* many = args::find(call, "paths");
    if (many && many->is_array()) {
      for (const auto& item : *many)
        if (item.is_string()) paths.push_back(item.get<std::string>());
    } else {
      auto path = args::text(call, "path");
      if (!path) {
        call.reply.error(path.error());
        return true;
      }
      paths.push_back(*path);
    }
    call.app->tasks().spawn([opener, paths = std::move(paths), reply = call.reply] {
      for (const auto& path : paths) {
        if (auto shown = opener->reveal(path); !shown) {
          reply.error(shown.error());
          return;
        }
      }
      reply.ok(nullptr);
    });
    return true;
  };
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
    auto message = args::text(call, "message");
    auto title = args::optional_text(call, "title");
    auto kind = args::optional_text(call, "kind");
    for (const std::string* error : {message ? nullptr : &message.error(), title ? nullptr : &title.error(),
                                     kind ? nullptr : &kind.error()}) {
      if (error) {
        call.reply.error(*error);
        return true;
      }
    }
    std::string heading = title->value_or(call.app->info().name);
    const Json* buttons = args::find(call, "buttons");
    bool question = buttons && buttons->is_string() &&
                    (buttons->get<std::string>() == "OkCancel" || buttons->get<std::string>() == "YesNo");
    if (question) {
      // A question waits for the user; the UI thread must not.
      call.app->tasks().spawn([dialogs, heading, text = *message, reply = call.reply] {
        reply.ok(dialogs->confirm(heading, text));
      });
      return true;
    }
    platform::MessageKind level = platform::MessageKind::Info;
    if (*kind == "warning") level = platform::MessageKind::Warning;
    if (*kind == "error") level = platform::MessageKind::Error;
    dialogs->message(heading, *message, level, [reply = call.reply] { reply.ok(nullptr); });
    return true;
  };
  return plugin;
}

Plugin process_plugin() {
  Plugin plugin;
  plugin.name = "process";
  plugin.commands = [](std::string_view command, CommandCall& call) {
    if (command != "restart" && command != "exit") return false;
    if (args::refused(call)) return true;
    if (command == "restart") {
      call.reply.ok(nullptr);
      call.app->restart();
      return true;
    }
    auto code = args::optional_signed64(call, "code");
    if (!code) {
      call.reply.error(code.error());
      return true;
    }
    call.reply.ok(nullptr);
    call.app->exit(static_cast<int>(code->value_or(0)));
    return true;
  };
  return plugin;
}

}  // namespace scorvel::shell
