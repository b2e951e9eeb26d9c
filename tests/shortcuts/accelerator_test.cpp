// The accelerator grammar: which texts name which accelerator, and which are refused.

#include <gtest/gtest.h>

#include "shortcuts/accelerator.h"

namespace scorvel::shortcuts {
namespace {

platform::Accelerator accel(std::string key, bool ctrl = false, bool shift = false, bool alt = false,
                            bool super = false) {
  platform::Accelerator a;
  a.ctrl = ctrl;
  a.shift = shift;
  a.alt = alt;
  a.super = super;
  a.key = std::move(key);
  return a;
}

TEST(Accelerator, SpellingsOfOneAcceleratorAreEqual) {
  struct Case {
    const char* text;
    platform::Accelerator expected;
  };
  const Case cases[] = {
      {"Ctrl+Shift+A", accel("A", true, true)},
      {"ctrl+shift+a", accel("A", true, true)},
      {" Shift + Control +a ", accel("A", true, true)},
      {"CONTROL+SHIFT+KeyA", accel("A", true, true)},
      {"Ctrl+Ctrl+Shift+A", accel("A", true, true)},
      {"Alt+S", accel("S", false, false, true)},
      {"option+s", accel("S", false, false, true)},
      {"Super+F5", accel("F5", false, false, false, true)},
      {"Cmd+f5", accel("F5", false, false, false, true)},
      {"Command+F5", accel("F5", false, false, false, true)},
      {"Esc", accel("Escape")},
      {"escape", accel("Escape")},
      {"ESC", accel("Escape")},
      {"Ctrl+1", accel("1", true)},
      {"Ctrl+Digit1", accel("1", true)},
      {"Shift+F24", accel("F24", false, true)},
      {"Alt+PageUp", accel("PageUp", false, false, true)},
      {"Alt+ArrowUp", accel("Up", false, false, true)},
      {"Ctrl+-", accel("Minus", true)},
      {"Ctrl+numpad5", accel("Numpad5", true)},
      {"Space", accel("Space")},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(Accelerator, MalformedTextsAreRefusedWithAReason) {
  const char* cases[] = {
      "",               // empty
      "Ctrl+",          // empty word at the end
      "+A",             // empty word at the start
      "Ctrl++A",        // two "+" in a row
      "Ctrl+Shift+",    // the settings page's half-typed shortcut
      "Ctrl+Shift",     // no key
      "Ctrl+A+B",       // a word after the key
      "A+Ctrl",         // a modifier after the key
      "Ctrl+Banana",    // unknown key
      "Ctrl+F25",       // beyond the function keys
      "Ctrl+F0",
      "Meta+A",         // not a modifier word here: "Meta" is taken as the key
      " Esc",           // one word keeps its blanks
      "Shift",          // a modifier alone is not a key
      "Ctrl+Page Up",
  };
  for (const char* text : cases) {
    auto parsed = parse_accelerator(text);
    EXPECT_FALSE(parsed.has_value()) << "'" << text << "' parsed";
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty()) << text;
    }
  }
}

}  // namespace
}  // namespace scorvel::shortcuts
