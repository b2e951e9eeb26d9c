// save_shortcuts: validation in the interface language, trial registration, and what is stored.

#include <gtest/gtest.h>

#include "config/config_store.h"
#include "config/data_dirs.h"
#include "shortcuts/accelerator.h"
#include "shortcuts/settings.h"
#include "support/log_capture.h"
#include "support/overlay_world.h"

namespace scorvel::shortcuts {
namespace {

using World = testing::OverlayWorld;

// The texts fill the aggregate in field order. Going by the replies below, the first is reported
// as Toggle annotation, the third as Toggle click-through, the fourth as Screenshot and the fifth
// as Pin image.
config::Shortcuts texts(std::string a, std::string c, std::string x, std::string s, std::string d) {
  return {std::move(a), std::move(c), std::move(x), std::move(s), std::move(d)};
}

// Validation and trial registration fail differently. A text that does not parse or repeats
// another gives ok:false and stops the save; a combination the system refuses gives ok:true with a
// failed list and is saved all the same. Duplicates are found by text, so Alt+D and alt+d pass
// validation and the second of them is refused at registration.
TEST(SaveShortcuts, Table) {
  struct Case {
    const char* what;
    bool chinese;
    config::Shortcuts sent;
    std::vector<std::string> held_elsewhere;
    const char* reply;
    bool saved;
  };
  const Case cases[] = {
      {"all fine", false, texts("Ctrl+Alt+A", "Ctrl+Shift+C", "Ctrl+Shift+X", "Alt+S", "Alt+D"), {}, R"({"ok":true})",
       true},
      {"an empty text is accepted", false, texts("Ctrl+Shift+A", "Ctrl+Shift+C", "Ctrl+Shift+X", "", "Alt+D"), {},
       R"({"ok":true})", true},
      {"a half-typed shortcut, English", false,
       texts("Ctrl+Shift+A", "Ctrl+Shift+C", "Ctrl+Shift+", "Alt+S", "Alt+D"), {},
       R"({"ok":false,"failed":["Toggle click-through: Ctrl+Shift+"]})", false},
      {"a duplicate, Chinese", true, texts("Alt+D", "Ctrl+Shift+C", "Ctrl+Shift+X", "Alt+S", "Alt+D"), {},
       R"({"ok":false,"failed":["Duplicate shortcut: 开始标注 and 贴图"]})", false},
      {"unparsable and duplicated: the parse message first", false,
       texts("Ctrl+Q+Q", "Ctrl+Shift+C", "Ctrl+Q+Q", "Alt+S", "Alt+D"), {},
       R"({"ok":false,"failed":["Toggle annotation: Ctrl+Q+Q","Toggle click-through: Ctrl+Q+Q","Duplicate shortcut: Toggle annotation and Toggle click-through"]})",
       false},
      {"equal accelerators in other case pass validation and fail the trial", false,
       texts("Ctrl+Shift+A", "Ctrl+Shift+C", "Ctrl+Shift+X", "Alt+D", "alt+d"), {},
       R"({"ok":true,"failed":["Pin image: alt+d"]})", true},
      {"held by another program, Chinese", true,
       texts("Ctrl+Shift+A", "Ctrl+Shift+C", "Ctrl+Shift+X", "Alt+S", "Alt+D"), {"Alt+S"},
       R"({"ok":true,"failed":["截图: Alt+S"]})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.build();
    w.state->chinese_ui = c.chinese;
    const auto path = *config::config_path(w.fake.system);
    const config::AppConfig before = *lock_or_recover(w.state->config);
    // Puts a known file on disk first, so that a refused save can be compared with it byte for
    // byte.
    ASSERT_TRUE(config::save_config(path, before).has_value());
    const std::string bytes_before = testing::read_file(path);
    // Filled before the save, because the trial registration inside save_shortcuts has to meet
    // these. Each text must parse, as its result is dereferenced.
    for (const auto& text : c.held_elsewhere) w.fake.hotkeys.held_elsewhere.push_back(*parse_accelerator(text));

    // Starts after the set-up, so that the empty-log check below sees only lines of the save.
    testing::LogCapture log(log::Level::Info);
    EXPECT_EQ(save_shortcuts(*w.app, c.sent).dump(), c.reply);
    w.settle();  // the file is written on a worker

    const config::Shortcuts live = lock_or_recover(w.state->config)->shortcuts;
    if (c.saved) {
      EXPECT_EQ(live, c.sent);
      auto stored = config::load_config_file(path);
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(stored->shortcuts, c.sent);
      // Saving the shortcuts must carry the general settings over unchanged.
      EXPECT_EQ(stored->general, before.general);
      // The new texts are bound with their handlers (an empty one and a refused one are not).
      EXPECT_EQ(w.fake.hotkeys.is_registered(*parse_accelerator("Ctrl+Shift+C")), true);
      for (const auto& entry : w.fake.hotkeys.table) EXPECT_TRUE(static_cast<bool>(entry.on_key));
    } else {
      EXPECT_EQ(live, before.shortcuts);
      EXPECT_EQ(testing::read_file(path), bytes_before);
      EXPECT_TRUE(log.messages().empty());
      // A refused save never gets as far as the system: the old bindings are neither dropped nor
      // made again.
      EXPECT_TRUE(w.fake.calls.matching({"register", "unregister"}).empty());
    }
  }
}

// The default texts include Alt+S and Alt+D, so holding both elsewhere gives two warnings in one
// line.
TEST(SaveShortcuts, RegistrationWarningsAreLoggedAsAList) {
  World w;
  w.build();
  w.fake.hotkeys.held_elsewhere = {*parse_accelerator("Alt+S"), *parse_accelerator("Alt+D")};
  testing::LogCapture log(log::Level::Info);
  (void)save_shortcuts(*w.app, config::Shortcuts{});
  EXPECT_EQ(log.count(R"(Shortcuts saved with OS registration warnings: ["Screenshot: Alt+S", "Pin image: Alt+D"])"),
            1);
  // The warning takes the place of the success line.
  EXPECT_EQ(log.count("Shortcuts saved successfully"), 0);
}

}  // namespace
}  // namespace scorvel::shortcuts
