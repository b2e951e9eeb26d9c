/*
 * Turns the list of granted permission references into lookup maps and answers access questions
 * from them. granted_table expands each reference through the permission manifests and files the
 * resulting commands under keys such as "plugin:window|close", so a later check needs just a map
 * lookup and a label match. Denials are consulted before allowances, for commands as well as for
 * opener URLs. Both checks read the finished table by const reference and change nothing in it.
 */
#include "manifest/granted.h"

#include <fmt/format.h>


namespace scorvel::manifest {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Keys carry no "core:" part: "core:window" becomes "window", while "opener" stays as it is.
// Scopes are filed under the same short name, which opener_url_allowed relies on.
std::string_view table_group_name(std::string_view group) {
  constexpr std::string_view core = "core:";
  return group.starts_with(core) ? group.substr(core.size()) : group;
}

// The origin keeps its default, Local, and the web-view list stays empty; the window pattern "*"
// alone makes the grant match any label, even an empty one.
CommandGrant local_grant_for_every_window() {
  CommandGrant grant;
  grant.windows = {"*"};
  return grant;
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (glob_match(pattern, label)) return true;
  }
  return false;
}

// A grant applies to a call from a local page only when it is a local grant. Remote grants
// would need the page's address, which the program's own windows never have: they load only
// local pages.
bool grant_matches(const CommandGrant& grant, std::string_view window_label, bool local_origin) {
  if (grant.origin.kind != CallOrigin::Kind::Local || !local_origin) return false;
  return any_matches(grant.webviews, window_label) || any_matches(grant.windows, window_label);
}

bool any_grant_matches(const std::vector<CommandGrant>& grants, std::string_view window_label,
                       bool local_origin) {
  for (const auto& grant : grants) {
    if (grant_matches(grant, window_label, local_origin)) return true;
  }
  return false;
}

// A value counts only as an object with a string under "url"; any other shape matches nothing.
bool scope_value_matches(const nlohmann::json& value, std::string_view url) {
  if (!value.is_object()) return false;
  auto it = value.find("url");
  if (it == value.end() || !it->is_string()) return false;
  return glob_match(it->get_ref<const std::string&>(), url);
}

}  // namespace

const std::vector<std::string_view>& granted_references() {
  static const std::vector<std::string_view> references = {
      "core:default",
      // Also reached through core:default; the window defaults are granted a second time.
      "core:window:default",
      "core:window:allow-close",
      "core:window:allow-hide",
      "core:window:allow-show",
      "core:window:allow-set-always-on-top",
      "core:window:allow-set-focus",
      "core:window:allow-set-ignore-cursor-events",
      "core:window:allow-set-position",
      "core:window:allow-set-size",
      "core:window:allow-start-dragging",
      "autostart:default",
      "dialog:default",
      // The group's default set is empty.
      "global-shortcut:allow-is-registered",
      "global-shortcut:allow-register",
      "global-shortcut:allow-unregister",
      "opener:default",
      // Not process:default, which would also let a page end the process.
      "process:allow-restart",
      "updater:default",
  };
  return references;
}

std::string command_key(std::string_view group, std::string_view command) {
  return fmt::format("{}{}|{}", kPluginPrefix, table_group_name(group), command);
}

std::expected<GrantedTable, std::string> granted_table(const PermissionManifests& manifests) {
  GrantedTable table;
  for (auto reference : granted_references()) {
    Expansion expansion;
    // The first bad reference ends the build, and the partly filled table is dropped with it.
    if (auto failure = expand_reference(manifests, reference, expansion)) {
      return std::unexpected(std::move(*failure));
    }
    for (const auto& c : expansion.allowed) {
      // A command reached through two references gets two equal grants. That changes no answer,
      // since one match is enough.
      table.allowed[command_key(c.group, c.command)].push_back(local_grant_for_every_window());
    }
    for (const auto& c : expansion.denied) {
      table.denied[command_key(c.group, c.command)].push_back(local_grant_for_every_window());
    }
    for (auto& scope : expansion.scopes) {
      // The first scope of a group creates its entry; later ones append to it.
      auto& grant = table.global_scopes[std::string(table_group_name(scope.group))];
      grant.allow.insert(grant.allow.end(), scope.allow.begin(), scope.allow.end());
      grant.deny.insert(grant.deny.end(), scope.deny.begin(), scope.deny.end());
    }
  }
  return table;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard matching with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // The wildcard test must precede the literal one, or a "*" in the text would use up the
    // pattern's "*" as a plain character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last "*" swallows one more character and matching restarts behind it.
      // For "*ab" on "aab", the mismatch at index 1 sets p and t to 1, and the rest then matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> check_command_access(const GrantedTable& table, std::string_view command,
                                                std::string_view window_label, bool local_origin) {
  // A program command from a remote page goes on to the lookup and is refused there, as keys made
  // by command_key begin with "plugin:".
  if (!command.starts_with(kPluginPrefix) && local_origin) return std::nullopt;
  auto refused = [&] { return fmt::format("Command {} not allowed by ACL", command); };
  auto key = std::string(command);
  // Denials come first, so a matching one wins over any allowance.
  if (auto denied = table.denied.find(key);
      denied != table.denied.end() && any_grant_matches(denied->second, window_label, local_origin)) {
    return refused();
  }
  auto allowed = table.allowed.find(key);
  if (allowed == table.allowed.end()) return refused();
  if (!any_grant_matches(allowed->second, window_label, local_origin)) return refused();
  return std::nullopt;
}

bool opener_url_allowed(const GrantedTable& table, std::string_view url) {
  auto it = table.global_scopes.find("opener");
  if (it == table.global_scopes.end()) return false;
  for (const auto& value : it->second.deny) {
    if (scope_value_matches(value, url)) return false;
  }
  for (const auto& value : it->second.allow) {
    if (scope_value_matches(value, url)) return true;
  }
  return false;
}

}  // namespace scorvel::manifest
