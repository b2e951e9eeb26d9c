/*
 * Checks the permission manifests, the input from which the granted table is built. Each group
 * holds permissions and a default set whose members refer to permissions or to other sets. The
 * tests count both, check the naming rule that ties a command to its allow and deny permission,
 * list the permissions outside that rule, and follow references through expand_reference. The
 * counts are literals, so adding a command means changing the totals and its group's row together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "manifest/permissions.h"

namespace scorvel::manifest {
namespace {

// Kept for the whole run, so the references and pointers that the tests take from it through
// find_group and find_permission stay usable.
const PermissionManifests& manifests() {
  static const PermissionManifests table = permission_manifests();
  return table;
}

// Expands one reference and gives its commands as "group|command" in the order of expansion,
// without sorting or removing duplicates.
std::vector<std::string> allowed_commands(std::string_view reference) {
  Expansion e;
  auto failure = expand_reference(manifests(), reference, e);
  // The message part is evaluated only when the check fails, so *failure is read only when it
  // holds a value.
  EXPECT_FALSE(failure.has_value()) << *failure;
  std::vector<std::string> out;
  for (const auto& c : e.allowed) out.push_back(c.group + "|" + c.command);
  return out;
}

TEST(PermissionManifests, GroupsInByteOrderWithTheirTotals) {
  std::vector<std::string> keys;
  std::size_t permissions = 0, commands = 0, members = 0, other_sets = 0;
  for (const auto& [key, m] : manifests()) {
    keys.push_back(key);
    permissions += m.permissions.size();
    commands += group_commands(key).size();
    // Stops the test before the default set is read in the lines below.
    ASSERT_TRUE(m.default_set.has_value()) << key;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    members += m.default_set->members.size();
    other_sets += m.permission_sets.size();
    EXPECT_FALSE(m.global_scope_schema.has_value());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"autostart", "core", "core:app", "core:event",
                                            "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview",
                                            "core:window", "dialog", "global-shortcut", "opener",
                                            "process", "updater"}));
  // Two for each of the 183 commands make 366. The other five are the allow and deny forms of ask
  // and confirm in dialog, and allow-default-urls in opener.
  EXPECT_EQ(permissions, 371u);
  EXPECT_EQ(commands, 183u);
  EXPECT_EQ(members, 116u);
  EXPECT_EQ(other_sets, 0u);
}

TEST(PermissionManifests, PerGroupCounts) {
  struct Row {
    const char* group;
    std::size_t commands, permissions, default_members;
  };
  // The core group has no commands or permissions of its own; its nine members refer to the
  // default sets of the core groups listed after it. A default set may also be empty, as that of
  // global-shortcut.
  const Row rows[] = {
      {"autostart", 3, 6, 3},      {"core", 0, 0, 9},          {"core:app", 15, 30, 8},
      {"core:event", 4, 8, 4},     {"core:image", 5, 10, 5},   {"core:menu", 22, 44, 22},
      {"core:path", 8, 16, 8},     {"core:resources", 1, 2, 1}, {"core:tray", 12, 24, 12},
      {"core:webview", 18, 36, 4}, {"core:window", 78, 156, 28}, {"dialog", 3, 10, 3},
      {"global-shortcut", 5, 10, 0}, {"opener", 3, 7, 3},     {"process", 2, 4, 2},
      {"updater", 4, 8, 4},
  };
  for (const auto& row : rows) {
    const auto* m = find_group(manifests(), row.group);
    ASSERT_NE(m, nullptr) << row.group;
    EXPECT_EQ(group_commands(row.group).size(), row.commands) << row.group;
    EXPECT_EQ(m->permissions.size(), row.permissions) << row.group;
    EXPECT_EQ(m->default_set->members.size(), row.default_members) << row.group;
  }
}

TEST(PermissionManifests, NamingRuleGivesAllowAndDenyPerCommand) {
  for (const auto& [group, m] : manifests()) {
    for (auto command : group_commands(group)) {
      std::string suffix(command);
      // Commands use underscores and permission identifiers hyphens: set_icon gives allow-set-icon
      // and deny-set-icon.
      std::ranges::replace(suffix, '_', '-');
      const auto* allow = find_permission(m, "allow-" + suffix);
      const auto* deny = find_permission(m, "deny-" + suffix);
      ASSERT_NE(allow, nullptr) << group << " " << command;
      ASSERT_NE(deny, nullptr) << group << " " << command;
      EXPECT_EQ(allow->allowed_commands, std::vector<std::string>{std::string(command)});
      EXPECT_TRUE(allow->denied_commands.empty());
      EXPECT_EQ(deny->denied_commands, std::vector<std::string>{std::string(command)});
      EXPECT_TRUE(deny->allowed_commands.empty());
      EXPECT_FALSE(allow->allowed_scope.has_value());
    }
    // The opposite direction: the key under which a permission is stored must equal its
    // identifier, and none may set one of the four optional fields.
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.version || p.description || p.platforms || p.denied_scope) << id;
    }
  }
  const auto& menu = *find_group(manifests(), "core:menu");
  EXPECT_NE(find_permission(menu, "allow-set-as-windows-menu-for-nsapp"), nullptr);
  EXPECT_NE(find_permission(menu, "deny-set-as-windows-menu-for-nsapp"), nullptr);
}

// These permissions aren't named after a command. The ask and confirm forms both act on message,
// so allowing either one allows message as a whole.
TEST(PermissionManifests, Exceptions) {
  const auto& dialog = *find_group(manifests(), "dialog");
  for (const char* id : {"allow-ask", "allow-confirm"}) {
    const auto* p = find_permission(dialog, id);
    ASSERT_NE(p, nullptr) << id;
    EXPECT_EQ(p->allowed_commands, std::vector<std::string>{"message"});
  }
  for (const char* id : {"deny-ask", "deny-confirm"}) {
    const auto* p = find_permission(dialog, id);
    ASSERT_NE(p, nullptr) << id;
    EXPECT_EQ(p->denied_commands, std::vector<std::string>{"message"});
  }
  const auto& opener = *find_group(manifests(), "opener");
  // Brings only a scope and no command. Without it in the default set, open_url would be granted
  // with no URL pattern to go with it.
  const auto* urls = find_permission(opener, "allow-default-urls");
  ASSERT_NE(urls, nullptr);
  EXPECT_TRUE(urls->allowed_commands.empty() && urls->denied_commands.empty());
  ASSERT_TRUE(urls->allowed_scope.has_value());
  std::vector<nlohmann::json> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(*urls->allowed_scope, expected);
  const auto& members = opener.default_set->members;
  EXPECT_NE(std::ranges::find(members, "allow-default-urls"), members.end());
  EXPECT_EQ(std::ranges::find(members, "allow-open-path"), members.end());
}

TEST(PermissionManifests, ExpandingSets) {
  // core's default set stands for the nine core default sets, 92 commands.
  const auto& core = *find_group(manifests(), "core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_EQ(core.default_set->members.front(), "core:path:default");
  // The members are themselves references to sets, so expansion has to go down a further level.
  // The sum of the nine sets is 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28 = 92.
  EXPECT_EQ(allowed_commands("core:default").size(), 92u);

  // Expanding an empty set succeeds with no commands; it isn't a failure.
  EXPECT_TRUE(allowed_commands("global-shortcut:default").empty());
  // Three members but two commands, as the third, allow-default-urls, adds the scope checked next.
  EXPECT_EQ(allowed_commands("opener:default"),
            (std::vector<std::string>{"opener|open_url", "opener|reveal_item_in_dir"}));
  Expansion opener;
  ASSERT_FALSE(expand_reference(manifests(), "opener:default", opener).has_value());
  ASSERT_EQ(opener.scopes.size(), 1u);
  EXPECT_EQ(opener.scopes[0].allow.size(), 4u);

  // Stored member order, not sorted.
  EXPECT_EQ(find_group(manifests(), "dialog")->default_set->members,
            (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));

  // Three references that must fail: an unknown permission in a known group, a group in the wrong
  // case, and a set name without a group.
  Expansion none;
  EXPECT_TRUE(expand_reference(manifests(), "core:window:allow-fly", none).has_value());
  EXPECT_TRUE(expand_reference(manifests(), "Core:window:default", none).has_value());
  EXPECT_TRUE(expand_reference(manifests(), "default", none).has_value());
}

}  // namespace
}  // namespace scorvel::manifest
