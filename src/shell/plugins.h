#pragma once
// The shell's stock plug-ins. Each owns the built-in command group of its name and works through
// the matching platform facility; without that facility its commands are "not found".

#include <functional>
#include <string_view>

#include "shell/plugin.h"

namespace scorvel::shell {

// Which addresses the opener may open for a page (the manifest's opener scope).
using UrlScope = std::function<bool(std::string_view url)>;

// "autostart": enable, disable, is_enabled.
Plugin autostart_plugin();
// Which files reveal_item_in_dir may show in the file manager.
using PathScope = std::function<bool(std::string_view path)>;

// "opener": open_url (within `scope`), reveal_item_in_dir (only paths `reveal_scope` allows; none
// without one). Links a page tries to open in a new window, or with Ctrl or Shift held, open in
// the default handler when `scope` allows them. Without a scope: mailto:, tel:, http:// and
// https:// addresses.
Plugin opener_plugin(UrlScope scope = {}, PathScope reveal_scope = {});
// "dialog": message (a plain message, or with buttons "OkCancel"/"YesNo" a question answering
// true or false).
Plugin dialog_plugin();
// "process": restart, exit.
Plugin process_plugin();

}  // namespace scorvel::shell
