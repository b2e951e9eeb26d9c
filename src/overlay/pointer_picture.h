#pragma once
// The overlay's pointer picture: the tool's cursor as the overlay page draws it, made once into
// the overlay window's own cursor (the page then shows the default arrow, which leaves the
// pointer to the window), instead of a CSS picture cursor that is sent and made anew with every
// pointer move.
//
// Threads: the UI thread.

#include <expected>
#include <optional>
#include <string>

#include "platform/host.h"
#include "shell/app.h"

namespace scorvel::overlay {

// The largest picture side in device pixels, and the largest scale.
inline constexpr int kPointerPictureMaxSide = 256;
inline constexpr int kPointerPictureMaxScale = 4;

// {width, height, scale, hotX, hotY, rgba}: the size in device pixels (1 to 256 each), device
// pixels per logical one (1 to 4), the hot spot in logical pixels inside the picture, and the
// straight RGBA rows from the top as standard Base64, exactly width × height × 4 bytes.
std::expected<platform::PointerPicture, std::string> read_pointer_picture(const shell::Json& value);

// The overlay window's pointer picture; none gives the page's arrow places the desktop's arrow.
void set_overlay_pointer_picture(shell::App& app, std::optional<platform::PointerPicture> picture);

}  // namespace scorvel::overlay
