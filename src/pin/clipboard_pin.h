#pragma once
// The pin-from-clipboard shortcut: the clipboard's image at its natural size (scaled down when it
// would not fit), centred on the pointer and kept inside the work area of the monitor under it. During a capture the capture page pins its
// selection instead.

#include <cstdint>
#include <expected>
#include <string>

#include "pin/pin_windows.h"
#include "platform/desktop.h"
#include "platform/screen_grab.h"
#include "shell/app.h"

namespace scorvel::pin {

// The image's top-left corner on one axis: centred on the cursor, kept inside the monitor's
// [origin, origin + extent); an image larger than the monitor starts at its origin.
std::int32_t place_on_axis(std::int32_t origin, std::int32_t extent, std::uint32_t image_extent, double cursor);

// Where a new pin's image goes on its monitor and at what size: its own size centred on the
// cursor inside the work area; one that does not fit with its margin is scaled down to fit, and
// its margin is kept inside the work area too (its action bar must stay reachable).
struct FittedPin {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
FittedPin fit_clipboard_pin(const platform::Monitor& monitor, std::uint32_t width, std::uint32_t height,
                            std::int32_t pad_px, double cursor_x, double cursor_y);

// Pinning an image read from the clipboard (B, G, R, A rows), in three steps. Plan (UI thread):
// the checks, the place at the pointer and the label. Write (any thread): the pixels as R, G, B,
// A with their average background into the pin's file. Open (UI thread): the record and the
// hidden window, whose page shows the pin; returns its label.
std::expected<CreatedPin, std::string> plan_clipboard_pin(shell::App& app, const platform::BgraImage& image);
std::expected<CreatedPin, std::string> write_clipboard_pin(shell::App& app, platform::BgraImage image, CreatedPin pin);
std::expected<std::string, std::string> open_clipboard_pin(shell::App& app, const CreatedPin& pin);
// The three in a row, on the UI thread.
std::expected<std::string, std::string> pin_clipboard_image(shell::App& app, platform::BgraImage image);

// The shortcut's press (UI thread): hands over to a running capture, or asks for the clipboard's
// image and returns; the pin is made when the answer comes (up to four reads while no image is
// offered, each bounded, with a short pause between them, and never a nested loop), its file
// written on the blocking pool. A press while a pin is on its way does nothing. An image beyond
// kMaxImageSide / kMaxImagePixels is refused before it is decoded; one offered that does not
// arrive whole within its time or cannot be decoded is not read again. A failure other than an
// empty clipboard is shown in a "Pin failed" dialog that nobody waits for.
void pin_from_clipboard(shell::App& app);

}  // namespace scorvel::pin
