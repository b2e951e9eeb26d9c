/*
 * Checks two decisions taken from the state of the system: whether the autostart entry must be
 * brought in line with the preference, and whether native texts appear in Chinese. The autostart
 * tests run sync_autostart against a fake entry and then look at four things together: the calls
 * made, the log, the live configuration and the file. The live configuration follows the system
 * only when a change was refused and the two really differ. The language tests use plain tables
 * without the configuration fixture.
 */
#include <gtest/gtest.h>

#include "config/autostart_sync.h"
#include "config/native_language.h"
#include "config_fixture.h"
#include "support/log_capture.h"
#include "support/process_cells.h"

namespace scorvel::config::test {
namespace {

using AutostartSync = ConfigTest;

// Answers reads from a script (none = the read fails); changes succeed unless told otherwise.
struct ScriptedAutostart final : platform::Autostart {
  // One answer for each query, in order. An empty one makes that query fail, which is different
  // from answering false.
  std::vector<std::optional<bool>> reads;
  // When set, both kinds of change fail with this text. The counters rise first, so refused
  // attempts are counted too.
  std::optional<std::string> change_failure;
  std::size_t next_read = 0;
  int enables = 0;
  int disables = 0;

  std::expected<bool, std::string> is_enabled() override {
    // at() throws when the script has run out, so a query more than expected cannot go unnoticed.
    const auto answer = reads.at(next_read++);
    if (!answer) return std::unexpected("unreadable");
    return *answer;
  }
  std::expected<void, std::string> enable() override {
    ++enables;
    if (change_failure) return std::unexpected(*change_failure);
    return {};
  }
  std::expected<void, std::string> disable() override {
    ++disables;
    if (change_failure) return std::unexpected(*change_failure);
    return {};
  }
};

// The entry is read first and changed only if it differs from the wanted state; an unreadable
// entry counts as off. After a refused change it is read again, and if that read fails, the state
// from before stands. Example: wanted false, entry on, disabling denied, second read fails. The
// entry counts as still on, so the live false becomes true, is logged and saved.
TEST_F(AutostartSync, DecisionTable) {
  const struct {
    const char* name;
    bool wanted;
    // The length matters as well: a row with two answers demands the second read after a failure,
    // a row with one forbids it.
    std::vector<std::optional<bool>> reads;
    std::optional<std::string> change_failure;
    bool stored;  // the live autoStart before
    int enables, disables;
    std::vector<std::string> log;
    // The live autoStart afterwards, and whether a configuration file was written. The last row
    // has both unchanged: the change fails, but the stored false already matches the system, so
    // nothing is corrected.
    bool stored_after;
    bool saved;
  } cases[] = {
      {"already active", true, {true}, {}, true, 0, 0, {}, true, false},
      {"enable succeeds", true, {false}, {}, true, 1, 0, {}, true, false},
      {"disable succeeds", false, {true}, {}, false, 0, 1, {}, false, false},
      {"unreadable counts as off", false, {std::nullopt}, {}, false, 0, 0, {}, false, false},
      {"unreadable, enabling", true, {std::nullopt}, {}, true, 1, 0, {}, true, false},
      {"enable fails, entry stays absent",
       true, {false, false}, "denied", true, 1, 0,
       {"Failed to enable autostart: denied", "Autostart preference true diverged from OS state false; updating config"},
       false, true},
      {"enable fails, second read unreadable counts as off",
       true, {false, std::nullopt}, "denied", true, 1, 0,
       {"Failed to enable autostart: denied", "Autostart preference true diverged from OS state false; updating config"},
       false, true},
      {"enable fails but another party created the entry", true, {false, true}, "denied", true, 1, 0,
       {"Failed to enable autostart: denied"}, true, false},
      {"disable fails, the user's entry stays",
       false, {true, true}, "denied", false, 0, 1,
       {"Failed to disable autostart: denied", "Autostart preference false diverged from OS state true; updating config"},
       true, true},
      {"disable fails, second read unreadable counts as unchanged",
       false, {true, std::nullopt}, "denied", false, 0, 1,
       {"Failed to disable autostart: denied", "Autostart preference false diverged from OS state true; updating config"},
       true, true},
      {"stored value already equals the system", true, {false, false}, "denied", false, 1, 0,
       {"Failed to enable autostart: denied"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by an earlier row would look like a save in this one, so each row starts without
    // the folder.
    fs::remove_all(config_file().parent_path());
    ScriptedAutostart autostart;
    autostart.reads = c.reads;
    autostart.change_failure = c.change_failure;
    Guarded<AppConfig> live;
    lock_or_recover(live)->general.auto_start = c.stored;
    testing::LogCapture log(log::Level::Info);

    sync_autostart(platform.system, autostart, live, c.wanted);

    // Catches a missing read; one too many already fails inside the script.
    EXPECT_EQ(autostart.next_read, c.reads.size());
    EXPECT_EQ(autostart.enables, c.enables);
    EXPECT_EQ(autostart.disables, c.disables);
    EXPECT_EQ(log.messages(), c.log);
    EXPECT_EQ(lock_or_recover(live)->general.auto_start, c.stored_after);
    EXPECT_EQ(fs::exists(config_file()), c.saved);
    if (c.saved) {
      // The correction has to reach the file too, or the next start would read the old preference
      // again.
      EXPECT_EQ(deserialize_app_config(read_file(config_file()))->general.auto_start, c.stored_after);
    }
  }
}

// The live configuration starts with autostart on, and the system refuses to create the entry. The
// correction to false is then what creates the file.
TEST_F(AutostartSync, FirstStartWithoutAFileSavesOnlyTheCorrection) {
  platform.autostart.change_failure = "denied";
  Guarded<AppConfig> live;
  sync_autostart(platform.system, platform.autostart, live, true);
  ASSERT_TRUE(fs::exists(config_file()));
  EXPECT_FALSE(deserialize_app_config(read_file(config_file()))->general.auto_start);
}

// In portable mode the entry is neither read nor changed, and the preference stays as it is even
// though it may not match the system.
TEST_F(AutostartSync, PortableModeLeavesTheEntryAlone) {
  ::scorvel::testing::set_portable_root(dir.path() / "app");
  platform::fake::FakeAutostart autostart;
  Guarded<AppConfig> live;
  testing::LogCapture log;
  sync_autostart(platform.system, autostart, live, true);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Portable mode: skipping autostart sync"});
  // No counter can go below zero, so a sum of zero means that each of them is zero.
  EXPECT_EQ(autostart.queries + autostart.enables + autostart.disables, 0);
  EXPECT_TRUE(lock_or_recover(live)->general.auto_start);
}

// Only the first two letters count, in lower case. That is why "zhx" passes and "ZH-CN" does not.
TEST(NativeLanguage, LocaleIsChinese) {
  for (const char* yes : {"zh", "zh-CN", "zh_TW", "zhx"}) EXPECT_TRUE(locale_is_chinese(yes)) << yes;
  for (const char* no : {"ZH-CN", "cn", "", "z", "en"}) EXPECT_FALSE(locale_is_chinese(no)) << no;
}

// A stored locale decides alone, even an empty one, which means not Chinese. Without it, a Chinese
// LANG or a Chinese system language is enough: LANG en_US.UTF-8 with the system at zh-CN still
// gives Chinese. LANGUAGE stands in only when LANG is unset or unusable.
TEST(NativeLanguage, StartupDecisionTable) {
  const struct {
    std::optional<std::string> locale;
    std::optional<std::string> lang;
    std::optional<std::string> language;
    std::string ui_language;
    bool chinese;
  } cases[] = {
      {"en", "zh_CN.UTF-8", {}, "zh-CN", false},
      {{}, "zh_CN.UTF-8", {}, "en-US", true},
      {{}, "C", "zh_CN", "en-US", false},  // LANGUAGE is not read while LANG holds a value
      {{}, {}, "zh_TW:en", "en-US", true},
      {{}, "\xFF\xFE", "zh_TW", "en-US", true},  // LANG that is not UTF-8 counts as unset
      {{}, {}, {}, "zh-TW", true},
      {{}, {}, {}, "zh-CN", true},
      {{}, {}, {}, "zh-Hans", true},
      {{}, {}, {}, "en-US", false},
      {{}, {}, {}, "", false},
      {{}, "en_US.UTF-8", {}, "zh-CN", true},
      {"", "zh_CN.UTF-8", {}, "zh-CN", false},
      {"zh-CN", "en_US", {}, "en-US", true},
  };
  for (const auto& c : cases) {
    // A new system for each row, so no variable carries over from the row before. An unset
    // variable is left out of the environment entirely, not stored as empty.
    platform::fake::FakeSystem system;
    if (c.lang) system.environment["LANG"] = *c.lang;
    if (c.language) system.environment["LANGUAGE"] = *c.language;
    system.ui_language = c.ui_language;
    EXPECT_EQ(resolve_native_language(c.locale, system), c.chinese)
        << c.locale.value_or("<unset>") << " / " << c.lang.value_or("<unset>") << " / " << c.ui_language;
  }
}

}  // namespace
}  // namespace scorvel::config::test
