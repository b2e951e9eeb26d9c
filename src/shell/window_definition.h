#pragma once
// How a window is made: what the manifest lists and what the program asks for at run time.

#include <optional>
#include <string>

#include "platform/host.h"

namespace scorvel::shell {

struct WindowDefinition {
  std::string label = "main";  // letters, digits, '-', '/', ':' and '_'
  // A path inside the embedded pages ("index.html#toolbar"), or a full address.
  std::string url = "index.html";
  std::string title = "Scorvel";
  double width = 800;  // logical pixels
  double height = 600;
  std::optional<double> min_width;  // logical pixels
  std::optional<double> min_height;
  std::optional<double> x;  // logical pixels; unset lets the window manager place it
  std::optional<double> y;
  bool center = false;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool shadow = true;
  bool focus = true;  // take the focus when first shown
  bool keyboard = true;  // false: clicked, it leaves the keyboard where it was
  bool visible = true;
  bool paint_when_drawn = false;  // see platform::WebWindowOptions
  bool create = true;  // for the manifest's list: made while the loop starts
  std::optional<platform::RgbaImage> icon;  // none: the application's default window icon
};

}  // namespace scorvel::shell
