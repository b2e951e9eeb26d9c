#pragma once
// The five configured shortcuts in their fixed order: configuration key, the name log lines use,
// the text's place in Shortcuts and the settings' labels.

#include <array>
#include <string>
#include <string_view>

#include "config/app_config.h"

namespace scorvel::shortcuts {

struct ShortcutKey {
  std::string_view config_key;
  std::string_view name;
  std::string config::Shortcuts::*text;
  std::string_view english;
  std::string_view chinese;
};

inline constexpr std::array<ShortcutKey, 5> kShortcutKeys{{
    {"toggleDrawing", "toggle_drawing", &config::Shortcuts::toggle_drawing, "Toggle annotation", "开始标注"},
    {"clearDrawing", "clear_drawing", &config::Shortcuts::clear_drawing, "Clear annotations", "清除标注"},
    {"togglePenetration", "toggle_penetration", &config::Shortcuts::toggle_penetration, "Toggle click-through",
     "切换穿透模式"},
    {"screenshot", "screenshot", &config::Shortcuts::screenshot, "Screenshot", "截图"},
    {"pinFromClipboard", "pin_from_clipboard", &config::Shortcuts::pin_from_clipboard, "Pin image", "贴图"},
}};

}  // namespace scorvel::shortcuts
