/*
 * Checks where settings, snapshots, logs and web view data go, in installed and in portable mode,
 * and how folders under an earlier identifier are moved. The mode is decided once, from a marker
 * beside the executable, and then kept for the process. A test that changes the marker must
 * therefore reset the portable root before it asks again, while set_portable_root picks the mode
 * without a marker. The fixture's fake system supplies the executable path and the known folders.
 */
#include "config/data_dirs.h"

#include <gtest/gtest.h>

#include "config_fixture.h"
#include "support/log_capture.h"
#include "support/process_cells.h"

namespace scorvel::config::test {
namespace {

using DataDirs = ConfigTest;

TEST_F(DataDirs, PortableRootFromTheMarkerBesideTheExecutable) {
  const fs::path app = dir.path() / "app";
  fs::create_directories(app);
  // The marker counts only if it is a regular file, directly or through a link. Its content does
  // not matter, so an empty file is enough.
  const struct {
    const char* name;
    std::function<void()> make;
    bool portable;
  } cases[] = {
      {"no marker", [] {}, false},
      {"marker is a folder", [&] { fs::create_directories(app / "tindrelo.portable"); }, false},
      {"empty file", [&] { write_file(app / "tindrelo.portable", ""); }, true},
      {"link to a file",
       [&] {
         write_file(dir.path() / "target", "x");
         fs::create_symlink(dir.path() / "target", app / "tindrelo.portable");
       },
       true},
      {"dangling link", [&] { fs::create_symlink(dir.path() / "nowhere", app / "tindrelo.portable"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a file, a folder or a link alike, and leaves the file that a link points to.
    fs::remove_all(app / "tindrelo.portable");
    c.make();
    ::scorvel::testing::reset_portable_root();
    EXPECT_EQ(portable_root(platform.system).has_value(), c.portable);
    if (c.portable) {
      // A second call must give the folder of the executable, not the path of the marker.
      EXPECT_EQ(*portable_root(platform.system), app);
    }
  }

  // Fixed once computed, whatever happens to the marker.
  fs::remove_all(app / "tindrelo.portable");
  write_file(app / "tindrelo.portable", "");
  ::scorvel::testing::reset_portable_root();
  EXPECT_TRUE(is_portable_mode(platform.system));
  fs::remove_all(app / "tindrelo.portable");
  // The marker is gone, yet the answer stays. Otherwise the program could change its data folder
  // while running.
  EXPECT_TRUE(is_portable_mode(platform.system));

  // No executable path: installed mode.
  write_file(app / "tindrelo.portable", "");
  ::scorvel::testing::reset_portable_root();
  // The marker is in place again, so the missing executable path alone must turn portable mode
  // off.
  platform.system.executable.clear();
  EXPECT_FALSE(is_portable_mode(platform.system));
}

TEST_F(DataDirs, PathsByMode) {
  EXPECT_EQ(*config_path(platform.system), dir.path() / "roaming" / "com.vumo.scorvel" / "config.json");
  EXPECT_EQ(*roaming_data_dir(platform.system, "snapshots"), dir.path() / "roaming" / "com.vumo.scorvel" / "snapshots");
  // The installed path ends in logs twice, the portable one below only once. Code that builds log
  // paths cannot assume a common ending.
  EXPECT_EQ(*log_dir_path(platform.system), dir.path() / "local" / "com.vumo.scorvel" / "logs" / "logs");
  EXPECT_FALSE(prepare_portable_webview_dir(platform.system).has_value());

  // The folders stay cleared for the rest of the test, so the portable paths below would fail if
  // they looked up any known folder.
  platform.system.folders.clear();
  EXPECT_EQ(config_path(platform.system).error(), "failed to get config dir");
  EXPECT_FALSE(log_dir_path(platform.system).has_value());

  // Portable mode never asks for the known folders.
  ::scorvel::testing::set_portable_root(dir.path() / "app");
  EXPECT_EQ(*config_path(platform.system), dir.path() / "app" / "data" / "config.json");
  EXPECT_EQ(*roaming_data_dir(platform.system, "exports"), dir.path() / "app" / "data" / "exports");
  EXPECT_EQ(*log_dir_path(platform.system), dir.path() / "app" / "data" / "logs");
  EXPECT_EQ(prepare_portable_webview_dir(platform.system), dir.path() / "app" / "data" / "webview");
  // Unlike the plain path functions, this one also has to create the folder.
  EXPECT_TRUE(fs::is_directory(dir.path() / "app" / "data" / "webview"));

  // A webview folder that cannot be created gives none, silently.
  write_file(dir.path() / "ro" / "data", "a file where the folder belongs");
  ::scorvel::testing::set_portable_root(dir.path() / "ro");
  EXPECT_FALSE(prepare_portable_webview_dir(platform.system).has_value());
}

TEST_F(DataDirs, LegacyIdentifierFoldersMoveWhenTheNewNameIsFree) {
  // The bases are the program's own roaming and local folders (no APPDATA or LOCALAPPDATA set).
  const fs::path appdata = dir.path() / "appdata";
  const fs::path local = dir.path() / "localappdata";
  // Replaces the fixture's folders with fresh ones. Roaming then has just the old name, and local
  // has both old and new.
  platform.system.folders[platform::KnownFolder::RoamingAppData] = appdata;
  platform.system.folders[platform::KnownFolder::LocalAppData] = local;
  write_file(appdata / "com.qarpex.scorvel" / "config.json", "roaming");
  write_file(local / "com.qarpex.scorvel" / "logs" / "a.log", "local");
  write_file(local / "com.vumo.scorvel" / "keep", "new");

  testing::LogCapture log;
  migrate_legacy_identifier_dirs(platform.system);
  EXPECT_EQ(read_file(appdata / "com.vumo.scorvel" / "config.json"), "roaming");
  EXPECT_FALSE(fs::exists(appdata / "com.qarpex.scorvel"));
  // Both exist under LOCALAPPDATA: neither changes.
  EXPECT_EQ(read_file(local / "com.qarpex.scorvel" / "logs" / "a.log"), "local");
  // Nothing is merged or overwritten when the new folder exists, so its content cannot be lost to
  // the older one.
  EXPECT_EQ(read_file(local / "com.vumo.scorvel" / "keep"), "new");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"migrated legacy identifier dir " +
                                                     (appdata / "com.qarpex.scorvel").string() + " -> " +
                                                     (appdata / "com.vumo.scorvel").string()});
  log.clear();
  // Local still holds both folders, and that conflict is passed over without a message.
  migrate_legacy_identifier_dirs(platform.system);  // the second run finds nothing to do
  EXPECT_TRUE(log.messages().empty());

  // An old path that is a file stays; a roaming folder that cannot be looked up skips only that base.
  fs::remove_all(local / "com.vumo.scorvel");
  fs::remove_all(local / "com.qarpex.scorvel");
  write_file(local / "com.qarpex.scorvel", "a file");
  platform.system.folders.erase(platform::KnownFolder::RoamingAppData);
  migrate_legacy_identifier_dirs(platform.system);
  EXPECT_TRUE(fs::is_regular_file(local / "com.qarpex.scorvel"));
  EXPECT_FALSE(fs::exists(local / "com.vumo.scorvel"));

  fs::remove(local / "com.qarpex.scorvel");
  // The same path is now a folder, and it moves although roaming is still missing. This shows that
  // one failed lookup does not end the whole migration.
  fs::create_directories(local / "com.qarpex.scorvel");
  migrate_legacy_identifier_dirs(platform.system);
  EXPECT_TRUE(fs::is_directory(local / "com.vumo.scorvel"));
}

}  // namespace
}  // namespace scorvel::config::test
