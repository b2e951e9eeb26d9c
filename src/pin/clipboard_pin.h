#pragma once
// The pin-from-clipboard shortcut: the clipboard's image at its natural size, centred on the
// pointer and kept inside the monitor under it. During a capture the capture page pins its
// selection instead.

#include <cstdint>
#include <expected>
#include <string>

#include "pin/pin_windows.h"
#include "shell/app.h"

namespace scorvel::pin {

// The image's top-left corner on one axis: centred on the cursor, kept inside the monitor's
// [origin, origin + extent); an image larger than the monitor starts at its origin.
std::int32_t place_on_axis(std::int32_t origin, std::int32_t extent, std::uint32_t image_extent, double cursor);

// Runs the clipboard pin and returns its label, or the failure ("clipboard has no image" when
// the clipboard holds none). UI thread.
std::expected<std::string, std::string> pin_clipboard_image(shell::App& app);

// The shortcut's press (UI thread): hands over to a running capture, or pins the clipboard's
// image; a failure other than an empty clipboard is shown in a "Pin failed" dialog that nobody
// waits for.
void pin_from_clipboard(shell::App& app);

}  // namespace scorvel::pin
