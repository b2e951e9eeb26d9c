#pragma once
// The permission vocabulary of the shell's built-in command groups: for each group its
// permissions, its named sets and its default set. Built from constants once at start-up and
// only read afterwards.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scorvel::manifest {

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> allowed_scope;
  std::optional<std::vector<nlohmann::json>> denied_scope;
  std::optional<std::uint64_t> version;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Bare identifiers name entries of the same group; "group:identifier" names another group's.
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;       // by identifier, byte order
  std::map<std::string, PermissionSet> permission_sets;  // sets other than the default one
  std::optional<nlohmann::json> global_scope_schema;
};

// Group key ("core:window", "opener", ...) to its manifest, in byte order of the keys.
using PermissionManifests = std::map<std::string, PermissionManifest>;

PermissionManifests permission_manifests();

// The commands of a group in name order (the table the permissions are made from).
std::vector<std::string_view> group_commands(std::string_view group);

const PermissionManifest* find_group(const PermissionManifests& manifests, std::string_view group);
const Permission* find_permission(const PermissionManifest& manifest, std::string_view identifier);
// A named set; "default" is the group's default set.
const PermissionSet* find_set(const PermissionManifest& manifest, std::string_view identifier);

// What a reference ("group:identifier") stands for once its sets are expanded. Commands and scope
// values keep the order in which they are reached; a command reached twice appears twice.
struct ExpandedCommand {
  std::string group;  // the group key, "core:window"
  std::string command;
};
struct ExpandedScope {
  std::string group;
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};
struct Expansion {
  std::vector<ExpandedCommand> allowed;
  std::vector<ExpandedCommand> denied;
  std::vector<ExpandedScope> scopes;  // from permissions that carry scope values and no commands
};

// Expands `reference`; an unknown group or identifier gives the text naming it.
std::optional<std::string> expand_reference(const PermissionManifests& manifests,
                                            std::string_view reference, Expansion& out);

}  // namespace scorvel::manifest
