// The shortcut facility's key set: the words users write, and the X key behind every name.

#include <gtest/gtest.h>

#include "platform/hotkeys.h"
#include "platform/linux/hotkeys.h"

namespace scorvel::platform {
namespace {

// Single letters, digits and punctuation are accepted, as are longer spellings such as "KeyQ" and
// "Digit3", which need exactly one character after the prefix: "Key" and "KeyAB" give nothing.
// Function keys end at F24, and F0 is not one. Modifiers, "+" and words with a leading space are
// refused too.
TEST(HotkeyKeys, WordsNameTheirCanonicalKeyWhateverTheCaseOrSpelling) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"a", "A"},           {"Z", "Z"},           {"7", "7"},
      {"f5", "F5"},         {"F24", "F24"},       {"F25", std::nullopt},
      {"F0", std::nullopt}, {"Esc", "Escape"},    {"ESCAPE", "Escape"},
      {"space", "Space"},   {"Return", "Enter"},  {"ArrowUp", "Up"},
      {"up", "Up"},         {"KeyQ", "Q"},        {"Digit3", "3"},
      {"-", "Minus"},       {"[", "BracketLeft"}, {"\\", "Backslash"},
      {"`", "Backquote"},   {"AudioVolumeMute", "VolumeMute"},
      {"numpad5", "Numpad5"},
      {"", std::nullopt},   {"+", std::nullopt},  {"Ctrl", std::nullopt},
      {"AB", std::nullopt}, {"Key", std::nullopt}, {"KeyAB", std::nullopt},
      {"!", std::nullopt},  {" A", std::nullopt},
  };
  for (const auto& [word, expected] : cases) {
    EXPECT_EQ(hotkey_key_name(word), expected) << '"' << word << '"';
  }
}

// Walks the whole set, so a name added without a keysym, or one that maps to a different name,
// fails here. A keysym of 0 means no key.
TEST(HotkeyKeys, EveryNameOfTheSetIsItsOwnCanonicalFormAndHasAnXKey) {
  for (auto name : hotkey_key_names()) {
    EXPECT_EQ(hotkey_key_name(name), name);
    EXPECT_NE(linux_backend::hotkey_keysym(name), 0u) << name;
  }
  EXPECT_EQ(linux_backend::hotkey_keysym("Esc"), 0u);  // the backend takes canonical names only
}

// The order is Ctrl, Alt, Shift, Super, then the key, joined by "+". Modifiers not held leave no
// trace, so a bare key is just its name.
TEST(HotkeyKeys, AcceleratorTextListsTheHeldModifiersInOneOrder) {
  EXPECT_EQ(accelerator_text({.ctrl = true, .shift = true, .key = "A"}), "Ctrl+Shift+A");
  EXPECT_EQ(accelerator_text({.ctrl = true, .alt = true, .shift = true, .super = true, .key = "F5"}),
            "Ctrl+Alt+Shift+Super+F5");
  EXPECT_EQ(accelerator_text({.key = "Escape"}), "Escape");
}

}  // namespace
}  // namespace scorvel::platform
