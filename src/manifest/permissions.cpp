/*
 * Generates the permission manifests of the command groups from constant tables and expands
 * permission references into commands and scope values. permission_manifests makes an allow and a
 * deny permission for each command, adds the few irregular ones and attaches the group's default
 * set. expand_reference then splits a reference into group and identifier and walks sets
 * recursively, appending what it reaches to the caller's Expansion. Failures travel back as text,
 * with an empty optional meaning success. The two halves meet only in the identifiers, so the
 * hand-written set members must be spelled exactly as the generated permissions are.
 */
#include "manifest/permissions.h"

#include <algorithm>
#include <span>

namespace scorvel::manifest {
namespace {

using Names = std::span<const std::string_view>;

// Commands of each group, in name order.
constexpr std::string_view kAutostartCommands[] = {"disable", "enable", "is_enabled"};
// Underscores are the callable spelling; the permission identifiers made from these names use
// hyphens. Adding a name here creates its two permissions but grants nothing until a set or a
// reference names one of them.
constexpr std::string_view kAppCommands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "shell_version", "supports_multiple_windows",
    "version"};
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// The same command name may occur in several groups, as "new" does for images, menus and trays.
// The group stored beside each expanded command keeps them apart.
constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::string_view kPathCommands[] = {"basename", "dirname",   "extname", "is_absolute",
                                              "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
// Reading commands and changing ones share this table; which of them a page gets by default is
// decided in kWebviewDefault.
constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size"};
// The largest group. Its names are plain entries without arguments or scope, so a permission made
// from one covers the command as a whole, whatever it is called with.
constexpr std::string_view kWindowCommands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
    "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
    "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme",
    "title", "toggle_maximize", "unmaximize", "unminimize"};
constexpr std::string_view kDialogCommands[] = {"message", "open", "save"};
// Each name is a separate permission: allowing register does not allow register_all, because no
// prefix or pattern is applied to command names.
constexpr std::string_view kGlobalShortcutCommands[] = {"is_registered", "register", "register_all",
                                                        "unregister", "unregister_all"};
constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
constexpr std::string_view kProcessCommands[] = {"exit", "restart"};
constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install",
                                                 "install"};

// Default sets, members in their stored order.
constexpr std::string_view kAutostartDefault[] = {"allow-enable", "allow-disable",
                                                  "allow-is-enabled"};
// Every member contains a colon, so expansion leaves the "core" group and continues in the named
// one. "core:path:default" leads to the "default" set of "core:path".
constexpr std::string_view kCoreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",     "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default"};
// Covers the queries about the application and the two listener commands. Hiding or showing the
// application, themes, dock visibility and data stores are left out and would need references of
// their own.
constexpr std::string_view kAppDefault[] = {
    "allow-version",     "allow-name",          "allow-shell-version",     "allow-identifier",
    "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
    "allow-supports-multiple-windows"};
constexpr std::string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                              "allow-emit-to"};
constexpr std::string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                              "allow-rgba", "allow-size"};
// Names all of the group's commands, but in its own order; that order carries over into the
// expansion.
constexpr std::string_view kMenuDefault[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
    "allow-set-checked", "allow-set-icon"};
constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};
constexpr std::string_view kResourcesDefault[] = {"allow-close"};
constexpr std::string_view kTrayDefault[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click"};
// Creating, closing, moving and resizing web views are absent, so a page given only this set
// cannot do them.
constexpr std::string_view kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size",
                                                "allow-internal-toggle-devtools"};
// Nearly all of these only query state; internal-toggle-maximize is the one that acts on the
// window. Showing, hiding, closing, moving and resizing are absent, which is why the granted
// references name such permissions one by one.
constexpr std::string_view kWindowDefault[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
    "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
    "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize"};
constexpr std::string_view kDialogDefault[] = {"allow-message", "allow-save", "allow-open"};
// The first two members yield commands and the last yields only scope values, so expanding this
// set fills both parts of the result. open_path has a permission but is not a member.
constexpr std::string_view kOpenerDefault[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                               "allow-default-urls"};
constexpr std::string_view kProcessDefault[] = {"allow-exit", "allow-restart"};
constexpr std::string_view kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                                "allow-download-and-install"};

// One row per group. The spans refer to the constant arrays above, which last for the whole run,
// so a row owns nothing and can be copied freely.
struct GroupData {
  std::string_view key;
  Names commands;
  Names default_members;
};

// "core" has no commands and serves only to gather the other core defaults; "global-shortcut" has
// commands but an empty default. Both still get a default set, so a reference to
// "global-shortcut:default" expands to nothing instead of failing. Row order has no effect on the
// manifests, which are kept in a sorted map.
constexpr GroupData kGroups[] = {
    {"autostart", kAutostartCommands, kAutostartDefault},
    {"core", {}, kCoreDefault},
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"dialog", kDialogCommands, kDialogDefault},
    {"global-shortcut", kGlobalShortcutCommands, {}},
    {"opener", kOpenerCommands, kOpenerDefault},
    {"process", kProcessCommands, kProcessDefault},
    {"updater", kUpdaterCommands, kUpdaterDefault},
};

// Turns "set_always_on_top" into "set-always-on-top"; the command stored in the permission keeps
// its underscores.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

void add(PermissionManifest& manifest, Permission permission) {
  // The key is a copy taken before the permission is moved away, since both go into the same call.
  // An identifier that is already present would be replaced.
  auto key = permission.identifier;
  manifest.permissions.insert_or_assign(std::move(key), std::move(permission));
}

Permission allow(std::string identifier, std::string_view command) {
  Permission p;
  p.identifier = std::move(identifier);
  p.allowed_commands.emplace_back(command);
  return p;
}

Permission deny(std::string identifier, std::string_view command) {
  Permission p;
  p.identifier = std::move(identifier);
  p.denied_commands.emplace_back(command);
  return p;
}

// Called after the regular permissions of a group are in place, and does nothing for groups other
// than the two named. Its identifiers have no command of the same name behind them, so the loop
// over the command table cannot produce them.
void add_exceptions(std::string_view group, PermissionManifest& manifest) {
  if (group == "dialog") {
    // ask and confirm are message boxes too: they stand for the message command.
    add(manifest, allow("allow-ask", "message"));
    add(manifest, allow("allow-confirm", "message"));
    // Because the denial names the message command, denying "ask" denies every use of message, not
    // just the questions.
    add(manifest, deny("deny-ask", "message"));
    add(manifest, deny("deny-confirm", "message"));
  } else if (group == "opener") {
    Permission urls;
    // Carries scope values and no command, which is what makes expand_in report them as a scope of
    // the whole group. Opening a URL still needs allow-open-url as well.
    urls.identifier = "allow-default-urls";
    // The doubled braces make each element an object, {"url": "mailto:*"}. A single pair would
    // give an array of two strings, which the URL check does not match.
    urls.allowed_scope = std::vector<nlohmann::json>{
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    add(manifest, std::move(urls));
  }
}

// "core:window:default" -> ("core:window", "default"): the group is what precedes the last colon.
std::optional<std::pair<std::string_view, std::string_view>> split_reference(std::string_view ref) {
  // Searching from the right matters for nested groups: the first colon of "core:window:default"
  // would give the group "core". The returned views point into the argument, so its text must
  // outlive them.
  auto colon = ref.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{ref.substr(0, colon), ref.substr(colon + 1)};
}

// Resolves one identifier of one group, calling itself for the members of a set. Results are
// appended as they are reached and are not taken back on failure, so the contents of `out` count
// only when nothing is returned. Duplicates are kept.
std::optional<std::string> expand_in(const PermissionManifests& manifests, std::string_view group,
                                     std::string_view identifier, Expansion& out, int depth) {
  // Bounds the recursion should sets ever contain each other. The reference itself is depth 0;
  // "core:default" reaches "core:window:default" at 1 and its permissions at 2, far below the
  // limit.
  if (depth > 16) return "permission set nesting too deep at " + std::string(group);
  const auto* manifest = find_group(manifests, group);
  if (!manifest) return "unknown permission group " + std::string(group);
  // Permissions are tried before sets, so a permission would hide a set with the same identifier.
  if (const auto* permission = find_permission(*manifest, identifier)) {
    for (const auto& c : permission->allowed_commands) out.allowed.push_back({std::string(group), c});
    for (const auto& c : permission->denied_commands) out.denied.push_back({std::string(group), c});
    // An absent list and an empty one count the same; neither produces a scope entry.
    bool has_scope = (permission->allowed_scope && !permission->allowed_scope->empty()) ||
                     (permission->denied_scope && !permission->denied_scope->empty());
    // Scope values are reported for the group only when the permission names no command. One that
    // has both contributes just its commands here.
    if (has_scope && permission->allowed_commands.empty() && permission->denied_commands.empty()) {
      ExpandedScope scope{std::string(group), {}, {}};
      if (permission->allowed_scope) scope.allow = *permission->allowed_scope;
      if (permission->denied_scope) scope.deny = *permission->denied_scope;
      out.scopes.push_back(std::move(scope));
    }
    return std::nullopt;
  }
  if (const auto* set = find_set(*manifest, identifier)) {
    for (const auto& member : set->members) {
      std::optional<std::string> failure;
      // A member with a colon moves to the group it names; a bare one such as "allow-close" stays
      // in the current group.
      if (auto parts = split_reference(member)) {
        failure = expand_in(manifests, parts->first, parts->second, out, depth + 1);
      } else {
        failure = expand_in(manifests, group, member, out, depth + 1);
      }
      // The first failing member stops the walk, and its text passes unchanged through all outer
      // levels.
      if (failure) return failure;
    }
    return std::nullopt;
  }
  // Reached when the group exists but has neither a permission nor a set of that name. A misspelt
  // member of a default set ends here too, named with its group.
  return "unknown permission " + std::string(group) + ":" + std::string(identifier);
}

}  // namespace

std::vector<std::string_view> group_commands(std::string_view group) {
  for (const auto& data : kGroups) {
    // The strings viewed are constants, so the result stays valid without any manifest. An unknown
    // group gives an empty list, just as "core" does.
    if (data.key == group) return {data.commands.begin(), data.commands.end()};
  }
  return {};
}

// Builds a fresh, independent map on each call. For "opener", three commands give six permissions
// and allow-default-urls makes seven; "dialog" gets six plus the four for ask and confirm.
PermissionManifests permission_manifests() {
  PermissionManifests manifests;
  for (const auto& data : kGroups) {
    PermissionManifest manifest;
    // The suffix is hyphenated for the identifier, while the command itself is passed on
    // unchanged, because it must equal the name a page calls.
    for (auto command : data.commands) {
      auto suffix = hyphenated(command);
      add(manifest, allow("allow-" + suffix, command));
      add(manifest, deny("deny-" + suffix, command));
    }
    add_exceptions(data.key, manifest);
    // The default set is attached even when it has no members, so find_set succeeds for "default"
    // in each of these groups.
    PermissionSet defaults;
    defaults.identifier = "default";
    defaults.members.assign(data.default_members.begin(), data.default_members.end());
    manifest.default_set = std::move(defaults);
    manifests.emplace(std::string(data.key), std::move(manifest));
  }
  return manifests;
}

// The pointer leads into the caller's map and is valid only while that entry exists; null means
// there is no such group.
const PermissionManifest* find_group(const PermissionManifests& manifests, std::string_view group) {
  auto it = manifests.find(std::string(group));
  return it == manifests.end() ? nullptr : &it->second;
}

const Permission* find_permission(const PermissionManifest& manifest, std::string_view identifier) {
  auto it = manifest.permissions.find(std::string(identifier));
  return it == manifest.permissions.end() ? nullptr : &it->second;
}

const PermissionSet* find_set(const PermissionManifest& manifest, std::string_view identifier) {
  // "default" is answered from its own field and never looked up among the named sets, so a set
  // stored there under that name would not be found.
  if (identifier == "default") return manifest.default_set ? &*manifest.default_set : nullptr;
  auto it = manifest.permission_sets.find(std::string(identifier));
  return it == manifest.permission_sets.end() ? nullptr : &it->second;
}

std::optional<std::string> expand_reference(const PermissionManifests& manifests,
                                            std::string_view reference, Expansion& out) {
  auto parts = split_reference(reference);
  // A reference needs at least one colon. Set members may do without, because there the
  // surrounding group is known.
  if (!parts) return "permission reference without a group: " + std::string(reference);
  return expand_in(manifests, parts->first, parts->second, out, 0);
}

}  // namespace scorvel::manifest
