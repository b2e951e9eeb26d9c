#pragma once
// Which built-in commands the pages may call, from which windows and origins, and the scope
// values the plug-ins see. Built once from the permission tables; the shell's access check and
// the opener's URL check read it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/permissions.h"

namespace scorvel::manifest {

struct CallOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url_pattern;  // remote only
};

struct CommandGrant {
  std::vector<std::string> windows;   // window-label glob patterns
  std::vector<std::string> webviews;  // web-view-label glob patterns
  CallOrigin origin;
  std::optional<std::uint64_t> scope_ref;  // a key of command_scopes
};

struct ScopeGrant {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct GrantedTable {
  // "plugin:<group>|<command>" to its grants; byte order of the keys.
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, ScopeGrant> command_scopes;
  std::map<std::string, ScopeGrant> global_scopes;  // by group name ("opener")
};

// The permissions granted to every window's local pages, as "group:identifier" references.
const std::vector<std::string_view>& granted_references();

// Expands the granted references through `manifests`; a reference that names nothing fails
// with its text.
std::expected<GrantedTable, std::string> granted_table(const PermissionManifests& manifests);

// "plugin:window|set_position" for group "core:window" and command "set_position".
std::string command_key(std::string_view group, std::string_view command);

// Glob over the whole text, case counting; "*" stands for any run of characters ("/" included),
// every other character for itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The access check for a page's call: nothing when the call may proceed, else the refusal text
// ("Command {} not allowed by ACL"). The program's own commands (no "plugin:" prefix) pass
// unchecked from a local page. The web view of a window carries the window's label.
std::optional<std::string> check_command_access(const GrantedTable& table, std::string_view command,
                                                std::string_view window_label, bool local_origin);

// Whether the opener may open `url`: no deny value of its scope matches and an allow value does.
bool opener_url_allowed(const GrantedTable& table, std::string_view url);

}  // namespace scorvel::manifest
