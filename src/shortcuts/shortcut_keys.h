#pragma once
// The five configured shortcuts in their fixed order: configuration key, the name log lines use,
// the text's place in Shortcuts, the settings' labels and what a press does.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "config/app_config.h"

namespace scorvel::shell {
class App;
}

namespace scorvel::shortcuts {

// The presses' actions (global_shortcuts.cpp), on the UI thread.
void on_toggle_drawing(shell::App& app);
void on_clear_drawing(shell::App& app);
void on_toggle_click_through(shell::App& app);
void on_screenshot(shell::App& app);
void on_pin_from_clipboard(shell::App& app);

struct ShortcutKey {
  using Action = void (*)(shell::App&);
  std::string_view config_key;
  std::string_view name;
  std::string config::Shortcuts::*text;
  std::string_view english;
  std::string_view chinese;
  Action action;
};

inline constexpr std::array<ShortcutKey, 5> kShortcutKeys{{
    {"toggleDrawing", "toggle_drawing", &config::Shortcuts::toggle_drawing, "Toggle annotation", "开始标注",
     &on_toggle_drawing},
    {"clearDrawing", "clear_drawing", &config::Shortcuts::clear_drawing, "Clear annotations", "清除标注",
     &on_clear_drawing},
    {"togglePenetration", "toggle_penetration", &config::Shortcuts::toggle_penetration, "Toggle click-through",
     "切换穿透模式", &on_toggle_click_through},
    {"screenshot", "screenshot", &config::Shortcuts::screenshot, "Screenshot", "截图", &on_screenshot},
    {"pinFromClipboard", "pin_from_clipboard", &config::Shortcuts::pin_from_clipboard, "Pin image", "贴图",
     &on_pin_from_clipboard},
}};
// A row left short, or one more row than the array holds, has no action: the build stops here.
static_assert(std::ranges::none_of(kShortcutKeys, [](const ShortcutKey& key) { return key.action == nullptr; }),
              "every shortcut row names its action");

}  // namespace scorvel::shortcuts
