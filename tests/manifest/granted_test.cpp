/*
 * Checks which commands the program's windows may call and which URLs may be opened.
 * granted_table() turns the permission manifests into allowed, denied and scope entries; the
 * result is built once and shared, and a test that changes it works on a copy. The first tests pin
 * the exact content, so a grant that appears or disappears makes them fail. The later ones ask
 * check_command_access and opener_url_allowed for decisions, and the star patterns of glob_match
 * are tested on their own at the end.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "manifest/granted.h"

namespace scorvel::manifest {
namespace {

// Built on the first call and then shared, so the outcome check inside runs once, in whichever
// test comes first. If building fails, the tests go on with an empty table and fail on its content
// instead of reading a missing value.
const GrantedTable& table() {
  static const GrantedTable granted = [] {
    auto t = granted_table(permission_manifests());
    EXPECT_TRUE(t.has_value());
    return t ? std::move(*t) : GrantedTable{};
  }();
  return granted;
}

// The grants name the window pattern "*", so each of these labels must get the same answers, the
// numbered pins included.
const char* const kLabels[] = {"overlay", "toolbar", "settings", "pin-1", "pin-1234"};

// Each grant has the same shape: any window, no webview list, local pages only and no scope of its
// own. A grant limited to one window would fail here even if the totals stayed the same.
TEST(GrantedTable, SizesAndShape) {
  const auto& t = table();
  std::size_t grants = 0;
  for (const auto& [key, list] : t.allowed) {
    grants += list.size();
    for (const auto& g : list) {
      EXPECT_EQ(g.windows, std::vector<std::string>{"*"});
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_EQ(g.origin.kind, CallOrigin::Kind::Local);
      EXPECT_FALSE(g.scope_ref.has_value());
    }
  }
  // Counts distinct commands, while the next line counts grants. The 28 window commands that are
  // granted twice make the difference: 117 + 28 = 145.
  EXPECT_EQ(t.allowed.size(), 117u);
  EXPECT_EQ(grants, 145u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  ASSERT_EQ(t.global_scopes.size(), 1u);
  const auto& opener = t.global_scopes.at("opener");
  // Each element is an object with one member, such as {"url": "mailto:*"}. The comparison covers
  // the order of the entries as well.
  std::vector<nlohmann::json> urls = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(opener.allow, urls);
  EXPECT_TRUE(opener.deny.empty());
}

TEST(GrantedTable, CommandsByGroup) {
  struct Row {
    std::string group;
    std::size_t grants_each;
    std::vector<std::string> commands;
  };
  // The window group has two rows because its commands differ in the number of grants: 28 have two
  // each and nine have one.
  const std::vector<Row> rows = {
      {"app", 1, {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                  "shell_version", "supports_multiple_windows", "version"}},
      {"autostart", 1, {"disable", "enable", "is_enabled"}},
      {"dialog", 1, {"message", "open", "save"}},
      {"event", 1, {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut", 1, {"is_registered", "register", "unregister"}},
      {"image", 1, {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", 1, {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                   "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                   "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                   "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                   "set_text", "text"}},
      {"opener", 1, {"open_url", "reveal_item_in_dir"}},
      {"path", 1, {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                   "resolve_directory"}},
      {"process", 1, {"restart"}},
      {"resources", 1, {"close"}},
      {"tray", 1, {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                   "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                   "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", 1, {"check", "download", "download_and_install", "install"}},
      {"webview", 1, {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                      "webview_size"}},
      {"window", 2, {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                     "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                     "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                     "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                     "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                     "outer_position", "outer_size", "primary_monitor", "scale_factor",
                     "scene_identifier", "theme", "title"}},
      {"window", 1, {"close", "hide", "set_always_on_top", "set_focus", "set_ignore_cursor_events",
                     "set_position", "set_size", "show", "start_dragging"}},
  };
  std::map<std::string, std::size_t> expected;
  for (const auto& row : rows) {
    // Builds keys such as "plugin:window|title" with the value 2. The group stands without the
    // "core:" that the manifests put before it; the access test below shows that a key with it is
    // refused.
    for (const auto& c : row.commands) expected["plugin:" + row.group + "|" + c] = row.grants_each;
  }
  std::map<std::string, std::size_t> actual;
  for (const auto& [key, list] : table().allowed) actual[key] = list.size();
  // Comparing whole maps catches a missing command, an extra one and a wrong number of grants
  // alike, and prints both sides.
  EXPECT_EQ(actual, expected);
}

// Runs each command from each label as a local page. A name without the "plugin:" prefix passes
// even if no such command exists, so this check alone doesn't limit the program's own commands.
TEST(GrantedTable, AccessCheckFromEveryWindow) {
  struct Case {
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      // What the pages call.
      {"plugin:app|version", true},
      {"plugin:autostart|enable", true},
      {"plugin:event|listen", true},
      {"plugin:event|emit_to", true},
      {"plugin:updater|check", true},
      {"plugin:process|restart", true},
      {"plugin:window|outer_position", true},
      {"plugin:window|set_position", true},
      {"plugin:window|start_dragging", true},
      {"plugin:window|title", true},  // two grants
      {"plugin:window|close", true},  // one grant
      {"plugin:webview|webview_size", true},
      {"plugin:global-shortcut|register", true},
      {"plugin:global-shortcut|unregister", true},
      {"plugin:global-shortcut|is_registered", true},
      {"plugin:opener|open_url", true},
      {"plugin:opener|reveal_item_in_dir", true},
      // Offered by the pages' window library, never granted.
      {"plugin:window|set_title", false},
      {"plugin:window|destroy", false},
      {"plugin:window|create", false},
      {"plugin:window|center", false},
      {"plugin:window|set_effects", false},
      {"plugin:process|exit", false},
      {"plugin:global-shortcut|register_all", false},
      {"plugin:global-shortcut|unregister_all", false},
      {"plugin:opener|open_path", false},
      {"plugin:app|app_hide", false},
      {"plugin:app|app_show", false},
      {"plugin:app|set_app_theme", false},
      {"plugin:webview|create_webview_window", false},
      {"plugin:webview|set_webview_focus", false},
      // Only the table's exact key counts.
      {"plugin:core:window|set_position", false},
      {"plugin:Window|set_position", false},
      {"plugin:window|Set_position", false},
      {"plugin:window|set_position ", false},
      {"plugin:", false},
      // The program's own commands are not looked up.
      {"get_config", true},
      {"save_general", true},
      {"no_such_command", true},
  };
  for (const char* label : kLabels) {
    for (const auto& c : cases) {
      // No value means the call may go ahead; otherwise the value is the refusal text, which
      // repeats the command exactly as it was asked for.
      auto refusal = check_command_access(table(), c.command, label, true);
      if (c.allowed) {
        EXPECT_FALSE(refusal.has_value()) << c.command << " from " << label;
      } else {
        ASSERT_TRUE(refusal.has_value()) << c.command << " from " << label;
        EXPECT_EQ(*refusal, std::string("Command ") + c.command + " not allowed by ACL");
      }
    }
  }
}

// The last argument says whether the page is local. When it is false, even get_config is refused,
// though a local page may call it without a lookup, and the text is the same as for a command that
// was never granted.
TEST(GrantedTable, RemotePagesAreRefusedEverything) {
  for (const char* command : {"get_config", "plugin:app|version", "plugin:window|close"}) {
    auto refusal = check_command_access(table(), command, "overlay", false);
    ASSERT_TRUE(refusal.has_value()) << command;
    EXPECT_EQ(*refusal, std::string("Command ") + command + " not allowed by ACL");
  }
}

TEST(GrantedTable, DeniedWinsOverAllowed) {
  // Takes a copy, since plain auto drops the reference; the shared table must stay unchanged for
  // the other tests.
  auto t = table();
  // The grant for all windows stays in place, so the refusal for pin-3 can only come from this
  // entry. Its pattern doesn't match toolbar, which keeps its access.
  t.denied["plugin:window|close"].push_back({{"pin-*"}, {}, {}, std::nullopt});
  EXPECT_TRUE(check_command_access(t, "plugin:window|close", "pin-3", true).has_value());
  EXPECT_FALSE(check_command_access(t, "plugin:window|close", "toolbar", true).has_value());
}

TEST(GrantedTable, OpenerUrlScope) {
  const std::pair<const char*, bool> cases[] = {
      {"https://github.com/vumo/scorvel/issues/new?title=a&body=b", true},
      {"http://example.com", true},
      {"https://", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234", true},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"HTTPS://example.com", false},
      {"Mailto:someone@example.com", false},
      {"javascript:alert(1)", false},
      {"https:/example.com", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_url_allowed(table(), url), allowed) << url;

  auto t = table();
  t.global_scopes["opener"].deny.push_back({{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(opener_url_allowed(t, "https://blocked.example/x"));
  EXPECT_TRUE(opener_url_allowed(t, "https://fine.example/x"));
  // Without an opener scope no URL is allowed: a missing entry refuses, it doesn't mean "no
  // limit".
  EXPECT_FALSE(opener_url_allowed(GrantedTable{}, "https://fine.example/x"));
}

TEST(GlobMatch, WholeTextWithStars) {
  // A star takes any run of characters, slashes included, or none, and the pattern must use up the
  // whole text. In "a*b*c" against "axxbyyc" the stars take "xx" and "yy"; "axxbyy" fails for want
  // of the final c. "*.js" fails on "x.js.map" because ".map" is left over, and two stars in a row
  // act as one.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*", "", true},          {"*", "pin-7", true},       {"pin-*", "pin-7", true},
      {"pin-*", "pin", false},  {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
      {"http://*", "http://a/b/c", true}, {"*.js", "x.js.map", false}, {"a**", "abc", true},
      {"overlay", "Overlay", false},
  };
  for (const auto& [pattern, text, match] : cases) {
    EXPECT_EQ(glob_match(pattern, text), match) << pattern << " ~ " << text;
  }
}

}  // namespace
}  // namespace scorvel::manifest
