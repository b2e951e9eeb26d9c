/*
 * Starts the program on the fake platform and checks what a start does with the configuration, the
 * language, the tray, autostart and leftovers of earlier updates. A test that runs the whole
 * program puts its actions into "then", which gets the running app and ends it with exit(0); the
 * checks follow once run_program has returned. The other update tests skip that run and call
 * log_update_notes directly, with files whose ages are measured against a fixed fake clock.
 */
#include <gmock/gmock.h>

#include "lib/setup.h"
#include "lifecycle_fixture.h"
#include "support/log_capture.h"

namespace scorvel::lib::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Flattens the menu to "id=text" entries with "---" for separators, so that one matcher can check
// order, ids and texts together.
std::vector<std::string> menu_texts(const std::vector<platform::TrayMenuItem>& menu) {
  std::vector<std::string> texts;
  for (const auto& item : menu) texts.push_back(item.separator() ? "---" : item.id + "=" + item.text);
  return texts;
}

TEST_F(LifecycleTest, TheRecoveredConfigurationDecidesLanguageTrayStartEntryAndTheme) {
  // The JSON breaks off after "general", so it cannot be parsed and the backup has to decide.
  write_file(config_dir() / "config.json", "{\"configVersion\": 2, \"general\": ");
  const std::string backup =
      R"({"configVersion":2,"general":{"locale":"zh-CN","autoStart":false,"theme":"light"}})";
  write_file(config_dir() / "config.json.bak", backup);
  // Switched on beforehand so that the backup's autoStart of false has something to undo. The
  // count of enables further down shows that the entry was not turned on again on the way.
  fake.autostart.enabled = true;
  // The settings window opened from the tray takes the theme the configuration chose.
  std::optional<platform::WindowTheme> settings_theme;
  // The theme is copied out while the app is still running. If no window appears, the optional
  // stays empty and the comparison fails instead of reading through a null pointer.
  then = [&](shell::App& running) {
    fake.tray.choose("settings");
    if (auto* settings = fake.host.window_by_label("settings")) settings_theme = settings->theme;
    running.exit(0);
  };

  EXPECT_EQ(run_program(), 0);

  EXPECT_EQ(fake.tray.tooltip, "Pemberlo Scorvel - 屏幕标注工具");
  EXPECT_THAT(menu_texts(fake.tray.menu), ElementsAre("screenshot=截图", "---", "settings=设置", "help=使用帮助",
                                                      "about=关于", "---", "quit=退出"));
  EXPECT_FALSE(fake.autostart.enabled);
  EXPECT_EQ(fake.autostart.enables, 0);
  EXPECT_EQ(settings_theme, platform::WindowTheme::Light);
  // The backup is in force and written back; the broken file is kept aside.
  auto written = nlohmann::json::parse(read_file(config_dir() / "config.json"));
  EXPECT_EQ(written["general"]["locale"], "zh-CN");
  // Only the "corrupt-" part of the name is relied on, so the folder is searched rather than one
  // exact path tested.
  bool corrupt_kept = false;
  for (const auto& entry : fs::directory_iterator(config_dir()))
    corrupt_kept |= entry.path().filename().string().find("corrupt-") != std::string::npos;
  EXPECT_TRUE(corrupt_kept);
  EXPECT_THAT(console_text(), HasSubstr("Recovered config from backup"));
}

TEST_F(LifecycleTest, TrayTextsFollowTheEnvironmentWhenNoLocaleIsSet) {
  struct Case {
    std::optional<std::string> lang;
    std::string ui_language;
    std::string tooltip;
    std::string quit;
  };
  // LANG decides when it is set, and the system's UI language only when it is not: the first row
  // is Chinese despite "en-US", while the second has no LANG and takes Chinese from "zh-CN".
  const std::vector<Case> cases = {
      {"zh_CN.UTF-8", "en-US", "Pemberlo Scorvel - 屏幕标注工具", "退出"},
      {std::nullopt, "zh-CN", "Pemberlo Scorvel - 屏幕标注工具", "退出"},
      {"en_GB.UTF-8", "en-US", "Scorvel - Screen annotation", "Quit"},
      {std::nullopt, "en-US", "Scorvel - Screen annotation", "Quit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang.value_or("(no LANG)") + " / " + c.ui_language);
    // Each row is a complete program run within the same process, so the process-wide state is
    // reset and a new platform used; otherwise a language settled in one row could carry over into
    // the next.
    reset_process_state();
    platform::fake::FakePlatform fresh;
    configure(fresh);
    if (c.lang) fresh.system.environment["LANG"] = *c.lang;
    fresh.system.ui_language = c.ui_language;
    then = [](shell::App& running) { running.exit(0); };
    auto o = options();
    // The run has to use this row's platform, because the tray checks below read from it.
    o.platform = fresh.view();

    EXPECT_EQ(run_program(std::move(o)), 0);

    EXPECT_EQ(fresh.tray.tooltip, c.tooltip);
    // Five entries and two separators. The size is asserted first so that back() is valid, and
    // quit comes last.
    ASSERT_EQ(fresh.tray.menu.size(), 7u);
    EXPECT_EQ(fresh.tray.menu.back().text, c.quit);
  }
}

// Pins the fake clock to one moment so that the ages in the messages come out as exact seconds.
class UpdateNotesTest : public LifecycleTest {
 protected:
  // "now" has its initializer further down, but members are initialized before this body runs, so
  // it can be used here.
  UpdateNotesTest() { fake.clock.set_system_now(now); }

  // Writes the file first and sets its time afterwards, since writing would stamp it with the real
  // time. A negative age puts the file in the future.
  void touch(const fs::path& path, std::chrono::seconds age, const std::string& text = "") {
    write_file(path, text);
    fs::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
  }

  // Captures only what this one call logs. Target and level are checked here for each line, so the
  // tests need to compare nothing but the messages.
  std::vector<std::string> notes() {
    ::scorvel::testing::LogCapture capture;
    log_update_notes(fake.system, fake.clock);
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
      EXPECT_EQ(line.target, "scorvel_lib::diagnostics");
      EXPECT_EQ(line.level, log::Level::Info);
      out.push_back(line.message);
    }
    return out;
  }

  const std::chrono::system_clock::time_point now =
      std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours(9);
  fs::path temp() const { return root / "temp"; }
};

TEST_F(UpdateNotesTest, TheInstallerTimingFileIsReadOnceByItsFirstNonBlankLineAndRemoved) {
  struct Case {
    std::string text;
    std::chrono::seconds age;
    std::string note;
  };
  // In the first row the empty line and the one with only blanks and "\r" are skipped, and the
  // next line is trimmed at both ends. A file with nothing but white space still gives a note,
  // with empty brackets.
  const std::vector<Case> cases = {
      {"\n   \r\n  installer 1.2.11 started  \r\nsecond line\n", std::chrono::seconds(90),
       "Updater installer started 90s before this launch (installer 1.2.11 started)"},
      {"only line without end", std::chrono::seconds(0), "Updater installer started 0s before this launch (only line without end)"},
      {" \n\t\n", std::chrono::seconds(3), "Updater installer started 3s before this launch ()"},
      // A file stamped in the future counts as written now.
      {"x", std::chrono::seconds(-40), "Updater installer started 0s before this launch (x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const fs::path file = log_dir() / "updater-timing.log";
    touch(file, c.age, c.text);
    EXPECT_THAT(notes(), ElementsAre(c.note));
    EXPECT_FALSE(fs::exists(file));
  }
  // The last row's file has been removed, so a further call has nothing to report.
  EXPECT_THAT(notes(), IsEmpty());
}

TEST_F(UpdateNotesTest, ARecentInstallerIsNotedUpTo1800SecondsOld) {
  struct Case {
    std::chrono::seconds age;
    bool noted;
  };
  // The limit is inclusive: 1800 seconds is noted and 1801 is not. An age of -5 is noted too and
  // shows as 0s, which the std::max below mirrors.
  for (const auto& c : std::vector<Case>{{std::chrono::seconds(1800), true},
                                         {std::chrono::seconds(1801), false},
                                         {std::chrono::seconds(-5), true}}) {
    SCOPED_TRACE(c.age.count());
    // Clears the previous row's installer so that only this row's file can be found.
    fs::remove_all(temp());
    const fs::path installer = temp() / "Tindrelo-1.2.12-updater-ab12" / "Scorvel_1.2.12_x64-setup.exe";
    touch(installer, c.age);
    std::vector<std::string> expected;
    if (c.noted)
      expected.push_back(fmt::format("Updater installer downloaded {}s before this launch ({})",
                                     std::max<long>(c.age.count(), 0), installer.string()));
    EXPECT_EQ(notes(), expected);
    // Unlike the timing file, the installer is only noted and stays where it is.
    EXPECT_TRUE(fs::exists(installer));
  }
}

TEST_F(UpdateNotesTest, OnlyTheNewestExeOfTheUpdaterFoldersCounts) {
  // Both this file and new.exe are recent enough, so age alone picks the one of 60 seconds. The
  // decoys below are just 1 second old: if a name rule let one through, it would win and change
  // the message.
  touch(temp() / "Tindrelo-a-updater-1" / "old.exe", std::chrono::seconds(600));
  touch(temp() / "Tindrelo-b-updater-2" / "new.exe", std::chrono::seconds(60));
  touch(temp() / "Tindrelo-b-updater-2" / "newer.EXE", std::chrono::seconds(1));      // not "exe"
  touch(temp() / "Tindrelo-b-updater-2" / "newest.exe.part", std::chrono::seconds(1));
  touch(temp() / "Tindrelo-c-download" / "other.exe", std::chrono::seconds(1));      // no "-updater-"
  touch(temp() / "Scorvel-updater-d" / "other.exe", std::chrono::seconds(1));        // not "Tindrelo-"
  // Its name fits the folder pattern, so it checks that a plain file is passed over without
  // disturbing the search.
  write_file(temp() / "Tindrelo-e-updater-file", "a file, not a folder");

  EXPECT_THAT(notes(), ElementsAre(fmt::format("Updater installer downloaded 60s before this launch ({})",
                                               (temp() / "Tindrelo-b-updater-2" / "new.exe").string())));
}

// The start removes what killed installs left, once logging is up to say so.
TEST_F(UpdateNotesTest, DownloadFoldersOfKilledInstallsAreRemovedAndLogged) {
  const fs::path dead = temp() / "Tindrelo-scorvel-updater-dead";
  const fs::path fresh = temp() / "Tindrelo-scorvel-updater-fresh";
  touch(dead / "scorvel.pkg", std::chrono::hours(1));
  touch(fresh / "scorvel.pkg", std::chrono::seconds(30));
  // Folder times are set after the files are in place, because creating a file inside a folder
  // updates the folder's own time.
  fs::last_write_time(dead, std::chrono::file_clock::from_sys(now - std::chrono::hours(1)));
  fs::last_write_time(fresh, std::chrono::file_clock::from_sys(now - std::chrono::seconds(30)));
  then = [](shell::App& running) { running.exit(0); };

  // Uses a full run rather than notes(), because the removal belongs to the program's start. The
  // folder one hour old goes and the one 30 seconds old stays, as it could belong to an install
  // still under way.
  EXPECT_EQ(run_program(), 0);

  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(fresh / "scorvel.pkg"));
  EXPECT_TRUE(contains(console_text(), "Removed 1 download folders of unfinished updates")) << console_text();
}

}  // namespace
}  // namespace scorvel::lib::testing
