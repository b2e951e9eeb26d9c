/*
 * Exercises loading, migrating, saving and recovering the JSON settings against real files in the
 * fixture's temporary folder. Some tests call load_config_file and save_config on a path of their
 * own. Others run load_startup_config, which tries the settings file, then its backup, then the
 * older locations, and ends with defaults. The log counts as part of the result, so a LogCapture
 * must be alive before the call whose messages are compared. Portable root and similar
 * process-wide state outlives a call, which is why the fixture resets the config cells before and
 * after every test.
 */
#include "config/config_store.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "config_fixture.h"
#include "support/log_capture.h"
#include "support/process_cells.h"

namespace scorvel::config::test {
namespace {

using StoreTest = ConfigTest;

// Sends text through a real file, overwriting the same one on every call and staying clear of
// config_file(). A failed load is recorded with the offending text but does not stop the test: the
// caller gets a default AppConfig, so its comparisons still have something to read.
AppConfig load_text(const TempDir& dir, const std::string& text) {
  const fs::path file = dir.path() / "load" / "config.json";
  write_file(file, text);
  auto loaded = load_config_file(file);
  EXPECT_TRUE(loaded.has_value()) << text;
  return loaded.value_or(AppConfig{});
}

// Below version 2 the old screenshot shortcuts become Alt+S, but only on an exact match:
// "ctrl+shift+a" in lower case stays. The click-through shortcut follows another rule, as
// Ctrl+Shift+P is replaced even in a version 2 document, with no log line. A version 3 document
// keeps its number and is not lowered to 2.
TEST_F(StoreTest, MigrationOfOlderVersions) {
  const struct {
    // Raw JSON with its trailing comma, so that it can be spliced in before "shortcuts". An empty
    // string leaves the member out, which is read as version 0.
    std::string version_member;
    std::string screenshot;
    std::string click_through;
    std::string want_screenshot;
    std::string want_click_through;
    std::uint32_t want_version;
    // Null means that loading must log nothing.
    const char* log_line;
  } cases[] = {
      {R"("configVersion":1,)", "Ctrl+Shift+A", "Ctrl+Shift+P", "Alt+S", "Ctrl+Shift+X", 2,
       "Migrating config from version 1 to 2"},
      {"", "Command+Shift+A", "Ctrl+Shift+X", "Alt+S", "Ctrl+Shift+X", 2, "Migrating config from version 0 to 2"},
      {R"("configVersion":1,)", "ctrl+shift+a", "Alt+P", "ctrl+shift+a", "Alt+P", 2,
       "Migrating config from version 1 to 2"},
      {R"("configVersion":2,)", "Ctrl+Shift+A", "Ctrl+Shift+P", "Ctrl+Shift+A", "Ctrl+Shift+X", 2, nullptr},
      {R"("configVersion":3,)", "Ctrl+Shift+A", "Ctrl+Shift+p", "Ctrl+Shift+A", "Ctrl+Shift+p", 3, nullptr},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    // The second row, for example, gives
    // {"shortcuts":{...,"togglePenetration":"Ctrl+Shift+X","screenshot":"Command+Shift+A"}} with
    // no version member at all.
    const AppConfig config = load_text(dir, "{" + c.version_member +
                                                R"("shortcuts":{"toggleDrawing":"a","clearDrawing":"b",)"
                                                R"("togglePenetration":")" + c.click_through +
                                                R"(","screenshot":")" + c.screenshot + R"("}})");
    EXPECT_EQ(config.shortcuts.screenshot, c.want_screenshot);
    EXPECT_EQ(config.shortcuts.toggle_penetration, c.want_click_through);
    EXPECT_EQ(config.config_version, c.want_version);
    // The whole list is compared, so an additional message fails the row just as a missing one
    // does.
    EXPECT_EQ(log.messages(), c.log_line ? std::vector<std::string>{c.log_line} : std::vector<std::string>{});
  }
}

TEST_F(StoreTest, NormalisesAnglesDragModeWidthsAndPositions) {
  // An angle outside 1 to 90 falls back to 15 instead of being clamped to the nearer limit: 0.5
  // gives 15, not 1, and 91 gives 15, not 90. Both limits are themselves valid, and fractions are
  // kept.
  const struct {
    double angle;
    double want;
  } angles[] = {{0.5, 15}, {91, 15}, {1, 1}, {90, 90}, {45.5, 45.5}, {-3, 15}};
  for (const auto& c : angles) {
    // std::to_string writes six decimals, so 45.5 goes in as 45.500000. The angles used here have
    // exact binary forms, which is why comparing doubles with EXPECT_EQ holds.
    EXPECT_EQ(load_text(dir, R"({"configVersion":2,"general":{"angleSnapStep":)" + std::to_string(c.angle) + "}}")
                  .general.angle_snap_step,
              c.want);
  }
  // A dragMode that is present and not null wins over both older flags. Otherwise
  // dragRequiresModifier is looked at before enableDragging, so the first row, with both set,
  // gives Modifier and not Hover. With neither flag the mode is Off.
  const struct {
    std::string members;
    DragMode want;
  } drags[] = {
      {R"("dragMode":null,"enableDragging":true,"dragRequiresModifier":true)", DragMode::Modifier},
      {R"("enableDragging":true)", DragMode::Hover},
      {R"("dragRequiresModifier":true)", DragMode::Modifier},
      {R"("dragMode":null)", DragMode::Off},
      {R"("dragMode":"hover","enableDragging":false,"dragRequiresModifier":true)", DragMode::Hover},
  };
  for (const auto& c : drags) {
    const GeneralConfig general = load_text(dir, R"({"configVersion":2,"general":{)" + c.members + "}}").general;
    EXPECT_EQ(general.drag_mode, c.want) << c.members;
    // Both older flags end up false even where dragMode was given and they were ignored, as in the
    // last row. After loading, drag_mode alone carries the choice.
    EXPECT_FALSE(general.enable_dragging);
    EXPECT_FALSE(general.drag_requires_modifier);
  }
  // A document without `general` still ends with a drag mode.
  EXPECT_EQ(load_text(dir, "{}").general.drag_mode, DragMode::Off);

  // The coordinate space is matched by exact spelling. "Logical" with a capital is dropped while
  // its left and top survive, so one unknown word does not cost the user the position.
  const AppConfig config = load_text(
      dir, R"({"configVersion":2,"ui":{"toolbarPosition":{"left":5,"top":6,"coordSpace":"Logical"},)"
           R"("toolbarWindowPosition":{"left":1,"top":2,"coordSpace":"physical"}}})");
  EXPECT_EQ(*config.ui.toolbar_position, (ToolbarPositionConfig{5, 6, std::nullopt}));
  EXPECT_EQ(*config.ui.toolbar_window_position, (ToolbarPositionConfig{1, 2, "physical"}));
}

TEST_F(StoreTest, LoadRefusesWhatItCannotReadQuietlyAndLogsParseFailures) {
  // One capture spans the three refusals below, since a missing file, a folder and text that is
  // not UTF-8 must all fail without a message.
  testing::LogCapture log;
  EXPECT_FALSE(load_config_file(dir.path() / "missing.json"));
  EXPECT_FALSE(load_config_file(dir.path()));  // a folder
  // The byte E9 followed by a quote is not valid UTF-8. The JSON around it is well formed, so the
  // encoding is the reason for the refusal.
  write_file(dir.path() / "latin1.json", "{\"general\":{\"locale\":\"\xE9\"}}");
  EXPECT_FALSE(load_config_file(dir.path() / "latin1.json"));
  EXPECT_TRUE(log.messages().empty());

  // An empty file, an object that ends early, and an empty object behind a UTF-8 byte order mark.
  // The mark is not skipped, so even a complete object after it is a parse failure.
  for (const std::string& text : {std::string(), std::string("{"), std::string("\xEF\xBB\xBF{}")}) {
    write_file(dir.path() / "bad.json", text);
    log.clear();
    EXPECT_FALSE(load_config_file(dir.path() / "bad.json"));
    // Stops here on a wrong count, because the checks below index the first line.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, log::Level::Warn);
    EXPECT_TRUE(log.lines()[0].message.starts_with("Config file " + (dir.path() / "bad.json").string() + " is invalid ("));
    EXPECT_TRUE(log.lines()[0].message.ends_with("), trying backup"));
  }
  EXPECT_EQ(log.messages()[0], "Config file " + (dir.path() / "bad.json").string() +
                                   " is invalid (expected value at line 1 column 1), trying backup");
}

TEST_F(StoreTest, SaveKeepsTheLastParsableFileAsBackup) {
  const fs::path file = dir.path() / "new" / "folder" / "config.json";
  const fs::path bak = file.parent_path() / "config.json.bak";
  AppConfig config;
  // On the first save there is no earlier file, so no backup may appear either.
  ASSERT_TRUE(save_config(file, config));  // creates the folders
  const std::string first = read_file(file);
  EXPECT_EQ(first, serialize_app_config_pretty(config));
  EXPECT_FALSE(fs::exists(bak));

  config.general.theme = ThemePreference::Light;
  ASSERT_TRUE(save_config(file, config));
  // The backup is the previous file's own text and not a fresh serialisation, so it holds the
  // settings from before the theme change.
  EXPECT_EQ(read_file(bak), first);  // byte for byte

  // Breaks the current file while a good backup exists. The save must still replace the broken
  // text, but must not copy it over the backup, or the last usable settings would be lost.
  write_file(file, "{ not json");
  config.general.theme = ThemePreference::System;
  ASSERT_TRUE(save_config(file, config));
  EXPECT_EQ(read_file(bak), first);  // an unparsable file never becomes the backup
  EXPECT_EQ(deserialize_app_config(read_file(file))->general.theme, ThemePreference::System);
  // The new text is written to this neighbouring file and then renamed into place, so nothing is
  // left under the temporary name after a success.
  EXPECT_FALSE(fs::exists(file.parent_path() / "config.json.tmp"));
}

TEST_F(StoreTest, FailedWriteLeavesTheFileAndReportsIt) {
  testing::LogCapture log;
  const fs::path file = dir.path() / "config.json";
  AppConfig config;
  ASSERT_TRUE(save_config(file, config));
  const std::string before = read_file(file);

  // A folder in the temporary file's place makes creating it fail.
  const fs::path tmp = dir.path() / "config.json.tmp";
  // The inner folder keeps the temporary path from being empty, so a plain remove of a single
  // entry cannot clear it out of the way.
  fs::create_directories(tmp / "occupied");
  config.general.ink_taper = false;
  auto saved = save_config(file, config);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to write config to " + file.string() + ": Is a directory (os error 21)");
  // save_config logs the same text that it returns, exactly once, so a caller that logs the error
  // again would double it.
  EXPECT_EQ(log.count(saved.error()), 1);
  EXPECT_EQ(read_file(file), before);

  fs::remove_all(tmp);
  // A plain file left by an interrupted save is no obstacle: it is overwritten, and the rename
  // then takes it away.
  write_file(tmp, "left over");
  ASSERT_TRUE(save_config(file, config));
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_FALSE(deserialize_app_config(read_file(file))->general.ink_taper);

  // Renaming over a folder fails too.
  const fs::path folder_target = dir.path() / "dir" / "config.json";
  // Creates the parent as well, so the temporary file can be written and the failure comes from
  // the rename: a file cannot be renamed over a directory.
  fs::create_directories(folder_target / "x");
  EXPECT_FALSE(save_config(folder_target, config));
}

// A settings file the user keeps elsewhere and links to is saved where the link leads; the link
// stays. Only a link to a regular file is followed: anything else is replaced as a plain file is.
TEST_F(StoreTest, SaveThroughALinkWritesTheFileItLeadsTo) {
  const fs::path folder = dir.path() / "links";
  const fs::path file = folder / "config.json";
  // Lies in another folder and under another name than the link, so the checks can tell whether
  // the backup went beside the link or beside the file it leads to.
  const fs::path kept = dir.path() / "dotfiles" / "scorvel.json";
  struct Case {
    const char* name;
    std::function<void()> make;
    fs::path written;  // where the new text must be; the link at `file` stays when it is not `file`
  };
  // The actions capture the paths by reference and run later, once the loop has rebuilt both
  // folders. The relative link is resolved from the link's own folder:
  // links/../dotfiles/scorvel.json is the kept file.
  const std::vector<Case> cases = {
      {"absolute link", [&] { fs::create_symlink(kept, file); }, kept},
      {"relative link", [&] { fs::create_symlink("../dotfiles/scorvel.json", file); }, kept},
      {"link to a link",
       [&] {
         // Following one link only would stop at middle.json and replace that link, leaving the
         // kept file with its old text.
         fs::create_symlink(kept, folder / "middle.json");
         fs::create_symlink("middle.json", file);
       },
       kept},
      {"dangling link", [&] { fs::create_symlink(dir.path() / "nowhere.json", file); }, file},
      {"link to a folder", [&] { fs::create_symlink(dir.path() / "dotfiles", file); }, file},
  };
  AppConfig old_config;
  const std::string old_text = serialize_app_config_pretty(old_config);
  AppConfig config;
  config.general.theme = ThemePreference::Light;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link itself and not what it points to, so the folder of the kept file
    // has to be removed separately.
    fs::remove_all(folder);
    fs::remove_all(kept.parent_path());
    fs::create_directories(folder);
    write_file(kept, old_text);
    c.make();

    ASSERT_TRUE(save_config(file, config));
    EXPECT_EQ(read_file(c.written), serialize_app_config_pretty(config));
    if (c.written != file) {
      EXPECT_TRUE(fs::is_symlink(file));
      // The backup takes the name and folder of the file that was really written, so scorvel.json
      // gets scorvel.json.bak and nothing is added beside the link.
      EXPECT_EQ(read_file(kept.parent_path() / "scorvel.json.bak"), old_text);
      EXPECT_FALSE(fs::exists(folder / "config.json.bak"));
    } else {
      // The link has been replaced by a regular file. For the link to a folder, the kept file
      // inside that folder must come through unchanged.
      EXPECT_FALSE(fs::is_symlink(file));
      EXPECT_EQ(read_file(kept), old_text);
    }
  }
}

TEST_F(StoreTest, StartupRecoversFromTheBackupAndSetsTheBadFileAside) {
  testing::LogCapture log;
  AppConfig backup_config;
  // The backup is itself an old document, so recovery has to migrate it too: version 1 becomes 2
  // and the old screenshot shortcut becomes Alt+S.
  backup_config.config_version = 1;
  backup_config.shortcuts.screenshot = "Ctrl+Shift+A";
  backup_config.general.theme = ThemePreference::Light;
  write_file(config_file(), "{");
  write_file(backup_file(), serialize_app_config_pretty(backup_config));

  auto loaded = load_startup_config(platform.system, platform.clock);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->general.theme, ThemePreference::Light);
  EXPECT_EQ(loaded->config_version, 2u);
  EXPECT_EQ(loaded->shortcuts.screenshot, "Alt+S");

  const fs::path aside = config_file().parent_path() / "config.corrupt-1797163200.json";
  EXPECT_EQ(read_file(aside), "{");
  // The recovered settings are written back in their migrated form, so this file differs from the
  // backup, which still said version 1.
  EXPECT_EQ(read_file(config_file()), serialize_app_config_pretty(*loaded));

  // The order matters: the broken file is moved aside before the backup is loaded and written back
  // in its place. Writing first would destroy the only copy of what the user had.
  const std::vector<std::string> expected = {
      "Config file " + config_file().string() + " is invalid (EOF while parsing an object at line 1 column 1), trying backup",
      "Preserved corrupted config as " + aside.string(),
      "Migrating config from version 1 to 2",
      "Recovered config from backup " + backup_file().string(),
  };
  EXPECT_EQ(log.messages(), expected);
}

// What is not a settings object in a regular file of sane size goes the unreadable way: the
// backup's settings are in force and the backup stays as it was. Nothing here may block the start.
TEST_F(StoreTest, StartupTreatsAnythingButAnObjectInARegularFileAsUnreadable) {
  AppConfig good;
  good.general.theme = ThemePreference::Light;
  const std::string good_text = serialize_app_config_pretty(good);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // The first three are valid JSON but no object. Opening a pipe for reading would wait for a
  // writer, and /dev/zero never ends, so the kind of file must be known before it is read. The
  // last text holds 5 << 20, that is 5,242,880, spaces.
  const std::vector<Case> cases = {
      {"an array", [](const fs::path& file) { write_file(file, "[]"); }},
      {"null", [](const fs::path& file) { write_file(file, " null\n"); }},
      {"a number", [](const fs::path& file) { write_file(file, "5"); }},
      {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"larger than a settings file can be",
       [](const fs::path& file) { write_file(file, "{\"general\":{}," + std::string(5 << 20, ' ') + "}"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the files set aside by the previous case as well, so each case starts with just the
    // bad entry and the backup.
    fs::remove_all(config_file().parent_path());
    fs::create_directories(config_file().parent_path());
    c.make(config_file());
    write_file(backup_file(), good_text);

    auto loaded = load_startup_config(platform.system, platform.clock);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->general.theme, ThemePreference::Light);
    EXPECT_EQ(read_file(backup_file()), good_text);
    // The bad entry has been replaced by a regular file. Its text equals the backup's because
    // those settings are already current and serialise to the same bytes.
    EXPECT_EQ(read_file(config_file()), good_text);
  }

  // A settings file kept elsewhere and linked to is read through the link.
  fs::remove_all(config_file().parent_path());
  write_file(dir.path() / "dotfiles" / "config.json", good_text);
  fs::create_directories(config_file().parent_path());
  // What counts is the thing at the end of the link: a regular file is accepted here, while the
  // link to /dev/zero above is refused.
  fs::create_symlink(dir.path() / "dotfiles" / "config.json", config_file());
  auto linked = load_startup_config(platform.system, platform.clock);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->general.theme, ThemePreference::Light);
}

TEST_F(StoreTest, StartupNeverOverwritesAnEarlierSetAsideFile) {
  const fs::path folder = config_file().parent_path();
  // Two names are already taken, so the search has to go past the plain name and -1 and settle on
  // -2. A rename onto a taken name would silently replace that file.
  write_file(folder / "config.corrupt-1797163200.json", "first");
  write_file(folder / "config.corrupt-1797163200-1.json", "second");
  write_file(config_file(), "third");
  testing::LogCapture log;
  auto loaded = load_startup_config(platform.system, platform.clock);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, default_app_config());
  EXPECT_EQ(read_file(folder / "config.corrupt-1797163200.json"), "first");
  EXPECT_EQ(read_file(folder / "config.corrupt-1797163200-1.json"), "second");
  EXPECT_EQ(read_file(folder / "config.corrupt-1797163200-2.json"), "third");
  // With no backup and no older location to load from, defaults are returned but not written, so
  // the next start again finds no settings file.
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_EQ(log.messages().back(), "No config file found, using defaults");
}

TEST_F(StoreTest, StartupLoadsTheCurrentFileWithoutWriting) {
  // An older version is used on purpose: it is migrated in memory, yet loading leaves the file
  // byte for byte as it was.
  write_file(config_file(), R"({"configVersion":1,"general":{"theme":"system"}})");
  testing::LogCapture log;
  auto loaded = load_startup_config(platform.system, platform.clock);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->general.theme, ThemePreference::System);
  EXPECT_EQ(read_file(config_file()), R"({"configVersion":1,"general":{"theme":"system"}})");
  EXPECT_EQ(log.messages().back(), "Loaded config from " + config_file().string());

  // A folder in the file's place is neither loaded nor set aside.
  fs::remove(config_file());
  fs::create_directories(config_file());
  log.clear();
  EXPECT_EQ(*load_startup_config(platform.system, platform.clock), default_app_config());
  EXPECT_TRUE(fs::is_directory(config_file()));
  // One message in all, so the folder is treated like a missing file and not reported as invalid.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"No config file found, using defaults"});
}

TEST_F(StoreTest, StartupFailsOnlyWithoutAConfigFolder) {
  // Takes the folder away from the fake system, so the settings path cannot be formed. That is an
  // error to the caller, unlike missing or broken files, which end in defaults.
  platform.system.folders.erase(platform::KnownFolder::RoamingAppData);
  auto loaded = load_startup_config(platform.system, platform.clock);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "failed to get config dir");

  testing::LogCapture log;
  auto saved = save_config_to_config_path(platform.system, AppConfig{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "failed to get config dir");
  // The log line has a prefix that the returned error lacks.
  EXPECT_EQ(log.count("Failed to save config: failed to get config dir"), 1);
}

TEST_F(StoreTest, LegacyCandidatesInOrderAndNewestWins) {
  // The program's own roaming and local folders are the bases, with no APPDATA or LOCALAPPDATA
  // in the environment.
  const fs::path appdata = dir.path() / "roaming";
  const fs::path local = dir.path() / "local";
  // Guards the premise of the test: with these variables set, the expected paths might not show
  // that the known folders are used.
  ASSERT_FALSE(platform.system.environment.contains("APPDATA"));
  fs::create_directories(local / "Packages" / "brisel.Tindrelo_abc");
  // A package folder with an unrelated name, which must add nothing to the list.
  fs::create_directories(local / "Packages" / "Other_abc");

  const auto list = legacy_config_candidates(platform.system);
  // One path beside the program, three under roaming, three under local and four in the matching
  // package folder make eleven. Inside the package only two of the three folder names are tried,
  // with Roaming before Local.
  const std::vector<fs::path> expected = {
      dir.path() / "app" / "data" / "config.json",
      appdata / "com.tindrelo.app" / "config.json",
      appdata / "com.tindro.app" / "config.json",
      appdata / "com.qarpex.scorvel" / "config.json",
      local / "com.tindrelo.app" / "config.json",
      local / "com.tindro.app" / "config.json",
      local / "com.qarpex.scorvel" / "config.json",
      local / "Packages" / "brisel.Tindrelo_abc" / "LocalCache" / "Roaming" / "com.tindrelo.app" / "config.json",
      local / "Packages" / "brisel.Tindrelo_abc" / "LocalCache" / "Roaming" / "com.tindro.app" / "config.json",
      local / "Packages" / "brisel.Tindrelo_abc" / "LocalCache" / "Local" / "com.tindrelo.app" / "config.json",
      local / "Packages" / "brisel.Tindrelo_abc" / "LocalCache" / "Local" / "com.tindro.app" / "config.json",
  };
  EXPECT_EQ(list, expected);  // none exists yet: the built order

  // Two that load: the newer wins wherever it stands; an invalid one is passed over.
  const fs::path older = appdata / "com.tindro.app" / "config.json";
  const fs::path newer = local / "Packages" / "brisel.Tindrelo_abc" / "LocalCache" / "Local" / "com.tindro.app" /
                         "config.json";
  const fs::path broken = appdata / "com.tindrelo.app" / "config.json";
  write_file(older, R"({"configVersion":2,"general":{"theme":"light"}})");
  write_file(newer, R"({"configVersion":2,"general":{"theme":"system"}})");
  write_file(broken, "[");
  // All times are taken from this one instant, so the gaps are exact and do not depend on how fast
  // the files were written.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(older, now - std::chrono::hours(2));
  fs::last_write_time(newer, now - std::chrono::hours(1));
  // The broken file is made the newest so that it is tried first, which proves that a failed
  // candidate leads on to the next one.
  fs::last_write_time(broken, now);

  const auto sorted = legacy_config_candidates(platform.system);
  EXPECT_EQ(sorted[0], broken);
  EXPECT_EQ(sorted[1], newer);
  EXPECT_EQ(sorted[2], older);
  EXPECT_EQ(sorted[3], expected[0]);  // then the missing ones in their built order

  testing::LogCapture log;
  auto loaded = load_startup_config(platform.system, platform.clock);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->general.theme, ThemePreference::System);
  EXPECT_EQ(log.count("Migrated config from " + newer.string()), 1);
  EXPECT_TRUE(log.messages().at(0).starts_with("Config file " + broken.string() + " is invalid"));
  // The settings found are saved to the current location, so later starts no longer depend on the
  // old one. The losing candidate below keeps its text.
  EXPECT_EQ(deserialize_app_config(read_file(config_file()))->general.theme, ThemePreference::System);
  EXPECT_EQ(read_file(older), R"({"configVersion":2,"general":{"theme":"light"}})");

  // Equal times keep the built order: roaming before local.
  fs::remove(broken);
  // Gives exactly the time that the older file already has, since both are computed from the same
  // instant.
  fs::last_write_time(newer, now - std::chrono::hours(2));
  EXPECT_EQ(legacy_config_candidates(platform.system)[0], older);
}

TEST_F(StoreTest, PortableModeNeverRetriesItsOwnFileAsACandidate) {
  ::scorvel::testing::set_portable_root(dir.path() / "app");
  // In portable mode this is the settings file itself, and it is also the first path in the list
  // of older locations. Trying it in both roles would report the same broken file twice.
  write_file(dir.path() / "app" / "data" / "config.json", "{bad");
  testing::LogCapture log;
  auto loaded = load_startup_config(platform.system, platform.clock);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(log.count("No config file found, using defaults"), 1);
  int invalid = 0;
  for (const auto& m : log.messages()) invalid += m.find("is invalid") != std::string::npos;
  // Counts the matching messages, each comparison adding 0 or 1.
  EXPECT_EQ(invalid, 1);
  // Portable mode must not leave anything in the user's roaming folder, even when its own file is
  // broken.
  EXPECT_FALSE(fs::exists(dir.path() / "roaming"));
}

// Marks a folder immutable, so that nothing inside it can be renamed or created.
class ImmutableFolder {
 public:
  // Remembers whether the flag was really set, because the file system or missing privileges can
  // refuse it. Callers must check ok() before relying on the folder being frozen.
  explicit ImmutableFolder(const fs::path& folder) : folder_(folder) { ok_ = set(true); }
  // Without this the temporary folder could not be deleted afterwards, as the flag blocks removing
  // entries too.
  ~ImmutableFolder() {
    if (ok_) set(false);
  }
  bool ok() const { return ok_; }

 private:
  // Reads the present flags first and changes one bit, so other attributes of the folder survive.
  // Unlike permission bits, the immutable flag also holds for root.
  bool set(bool on) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
  fs::path folder_;
  bool ok_ = false;
};

TEST_F(StoreTest, AFileThatCannotBeSetAsideIsNeverOverwritten) {
  write_file(config_file(), "{broken");
  write_file(backup_file(), R"({"configVersion":2})");
  testing::LogCapture log;
  {
    // The block ends the freeze before the later save. That save therefore meets an ordinary
    // writable folder, and its refusal can come only from what startup remembered about this path.
    ImmutableFolder frozen(config_file().parent_path());
    // Skips instead of failing where the flag cannot be set.
    if (!frozen.ok()) GTEST_SKIP() << "cannot make a folder immutable here";
    auto loaded = load_startup_config(platform.system, platform.clock);
    // Startup itself still succeeds: being unable to move the broken file does not stop the
    // program.
    ASSERT_TRUE(loaded);
  }
  EXPECT_EQ(log.count("Could not preserve corrupted config " + config_file().string() +
                      "; it will not be overwritten"),
            1);
  EXPECT_EQ(read_file(config_file()), "{broken");
  // Later saves refuse as well, and say so.
  auto saved = save_config(config_file(), AppConfig{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(read_file(config_file()), "{broken");
}

}  // namespace
}  // namespace scorvel::config::test
