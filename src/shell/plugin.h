#pragma once
// A plug-in of the shell: set up while the application is built, told when the loop has ended,
// and optionally the owner of the built-in command group "plugin:<name>|...".

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/ipc.h"

namespace scorvel::shell {

class App;

struct Plugin {
  std::string name;
  // Runs in the order the plug-ins were added, while App is built; an error fails the build.
  std::function<std::expected<void, std::string>(App&)> setup;
  // Runs on the UI thread after the loop has ended, in the order the plug-ins were added.
  std::function<void(App&)> on_exit;
  // Calls of "plugin:<name>|<command>", handed `command`; returns whether it was one of its own
  // (and then answers the call).
  std::function<bool(std::string_view command, CommandCall& call)> commands;
  // A page tried to open `uri` outside the program (new window, modifier click); refused in the
  // page before this runs.
  std::function<void(App&, const std::string& uri)> on_external_navigation;
};

}  // namespace scorvel::shell
