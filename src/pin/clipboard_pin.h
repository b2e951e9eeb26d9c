#pragma once
// The pin-from-clipboard shortcut: the clipboard's image at its natural size, centred on the
// pointer and kept inside the monitor under it. During a capture the capture page pins its
// selection instead.

#include <cstdint>
#include <expected>
#include <string>

#include "pin/pin_windows.h"
#include "platform/screen_grab.h"
#include "shell/app.h"

namespace scorvel::pin {

// The image's top-left corner on one axis: centred on the cursor, kept inside the monitor's
// [origin, origin + extent); an image larger than the monitor starts at its origin.
std::int32_t place_on_axis(std::int32_t origin, std::int32_t extent, std::uint32_t image_extent, double cursor);

// Pins an image read from the clipboard (B, G, R, A rows) and returns its label, or the failure.
// UI thread.
std::expected<std::string, std::string> pin_clipboard_image(shell::App& app, platform::BgraImage image);

// The shortcut's press (UI thread): hands over to a running capture, or asks for the clipboard's
// image and returns; the pin is made when the answer comes (up to four reads, each bounded, with
// a short pause between them, and never a nested loop). A press while a read is out does
// nothing. An image beyond kMaxImageSide / kMaxImagePixels is refused before it is decoded. A
// failure other than an empty clipboard is shown in a "Pin failed" dialog that nobody waits for.
void pin_from_clipboard(shell::App& app);

}  // namespace scorvel::pin
