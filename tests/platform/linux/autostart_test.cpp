/*
 * Checks starting at login through a desktop entry in the user's autostart folder. The system
 * object supplies the executable for the Exec line and the environment that locates the folder.
 * The entry file itself holds the state, so the tests rewrite it and ask is_enabled again.
 */
#include "platform/linux/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fake/system.h"
#include "support/temp_dir.h"

namespace scorvel::platform::linux_backend {
namespace {

namespace fs = std::filesystem;

using ::scorvel::testing::read_file;
using ::scorvel::testing::TempDir;
using ::scorvel::testing::write_file;

TEST(LinuxAutostartEntry, ExecValueQuoting) {
  // Two layers of escaping apply. Inside quotes a special character gets a backslash, then each
  // backslash is doubled for the file: $ becomes \$ and then \\$, and one backslash ends up as
  // four. A percent sign is doubled because it starts a field code, but needs no quotes.
  const struct {
    std::string path;
    std::string value;
  } cases[] = {
      {"/opt/scorvel/scorvel", "/opt/scorvel/scorvel"},
      {"/home/a b/scorvel", R"("/home/a b/scorvel")"},
      {"/x/$HOME\"q`/s", R"("/x/\\$HOME\\"q\\`/s")"},
      {"/x/back\\slash", R"("/x/back\\\\slash")"},
      {"/x/100%/s", "/x/100%%/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(*desktop_exec_value(c.path), c.value) << c.path;
  // A line break cannot stand in a one-line value, so there is no result.
  EXPECT_FALSE(desktop_exec_value("/x/line\nbreak").has_value());
}

TEST(LinuxAutostartEntry, EnableDisableAndTheUsersOwnSwitch) {
  TempDir dir;
  platform::fake::FakeSystem system;
  // The space in the folder name forces the quoted form of Exec that the checks below look for.
  system.executable = dir.path() / "bin dir" / "scorvel";
  system.environment["HOME"] = (dir.path() / "home").string();
  LinuxAutostart autostart(system, "com.vumo.scorvel", "Scorvel");
  const fs::path entry = dir.path() / "home" / ".config" / "autostart" / "com.vumo.scorvel.desktop";
  EXPECT_EQ(*autostart.entry_path(), entry);

  EXPECT_FALSE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.disable());  // nothing to switch off
  EXPECT_FALSE(fs::exists(entry));

  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(*autostart.is_enabled());
  const std::string text = read_file(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"" + system.executable.string() + "\"\n"), std::string::npos);  // no arguments
  EXPECT_NE(text.find("Hidden=false\n"), std::string::npos);

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(*autostart.is_enabled());
  // Disabling keeps the entry file and marks it hidden.
  EXPECT_NE(read_file(entry).find("Hidden=true\n"), std::string::npos);

  // Switched off by the user's desktop, or pointing at another program: not enabled.
  ASSERT_TRUE(autostart.enable());
  write_file(entry, "[Desktop Entry]\nExec=\"" + system.executable.string() + "\"\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(*autostart.is_enabled());
  write_file(entry, "[Desktop Entry]\nExec=/usr/bin/other\n");
  EXPECT_FALSE(*autostart.is_enabled());
  // Only keys in the [Desktop Entry] group count, so Hidden=true under another group changes
  // nothing.
  write_file(entry, "[Other]\nHidden=true\n[Desktop Entry]\nExec=\"" + system.executable.string() + "\"\n");
  EXPECT_TRUE(*autostart.is_enabled());
}

TEST(LinuxAutostartEntry, HonoursXdgConfigHome) {
  TempDir dir;
  platform::fake::FakeSystem system;
  system.executable = "/usr/bin/scorvel";
  system.environment["HOME"] = (dir.path() / "home").string();
  system.environment["XDG_CONFIG_HOME"] = (dir.path() / "xdg").string();
  LinuxAutostart autostart(system, "com.vumo.scorvel", "Scorvel");
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(fs::exists(dir.path() / "xdg" / "autostart" / "com.vumo.scorvel.desktop"));
  EXPECT_NE(read_file(dir.path() / "xdg" / "autostart" / "com.vumo.scorvel.desktop").find("Exec=/usr/bin/scorvel\n"),
            std::string::npos);

  // A relative XDG_CONFIG_HOME is ignored in favour of .config under HOME. The same object sees
  // the change, as the environment is read on each call.
  system.environment["XDG_CONFIG_HOME"] = "relative/ignored";
  EXPECT_EQ(*autostart.entry_path(), dir.path() / "home" / ".config" / "autostart" / "com.vumo.scorvel.desktop");
  // With neither variable set no folder can be named: asking gives an error, not "disabled".
  system.environment.clear();
  EXPECT_FALSE(autostart.is_enabled().has_value());
  EXPECT_FALSE(autostart.enable().has_value());
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
