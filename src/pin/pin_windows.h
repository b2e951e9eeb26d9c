#pragma once
// Pin windows: small borderless windows kept above the others that show one pinned image each.
// A warm window is built hidden during a capture with its page already running, and is only
// told which image to show; a cold window is built when the pin is made and reads its pin when
// its page starts. Either page shows its window once the image is loaded; the show watchdog
// forces it on screen when that does not happen.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "pin/pin_manager.h"
#include "shell/app.h"
#include "shell/window_definition.h"

namespace scorvel::pin {

inline constexpr std::string_view kWarmPinUrl = "index.html#pin/warm";

// The same for warm, cold and clipboard pins: hidden, undecorated, transparent, kept above,
// out of the taskbar, not focused when shown, not resizable by the frame, no shadow. Warm
// windows start at 240 × 160; others get their size at once.
shell::WindowDefinition pin_window_definition(const shell::App& app, const std::string& label, bool warm);

// An image to pin: 8-bit RGBA rows from the top.
struct PinPixels {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct CreatedPin {
  std::string label;
  std::string path;
  double scale = 1;
  std::int32_t x = 0;  // the image's top-left corner, physical pixels
  std::int32_t y = 0;
  double pad = 12;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Color background = 0;
  std::int32_t pad_px = 12;
  bool warm = false;  // the label is that of a warm window
  // The image in the host's native layout, painted over the window until its page shows it.
  std::shared_ptr<const std::vector<std::uint8_t>> picture;
  // The image's size on screen when the new pin is scaled down to fit its monitor; 0: its own.
  std::uint32_t shown_width = 0;
  std::uint32_t shown_height = 0;
  // The image at that size, for the page; empty when it shows at its own size.
  std::string shown_path;
};

// The pin window's outer rectangle for an image at (x, y): the image keeps its place on screen
// inside a margin of pad_px.
platform::PhysicalRect pin_window_rect(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                                       std::int32_t pad_px);

// Builds the hidden warm window of the running capture, unless one exists. Off the UI thread.
void prewarm_pin_window(shell::App& app);

// Takes the warm window when it reports ready within the warm wait (else issues a new label),
// writes the image file and registers the pin. Off the UI thread.
std::expected<CreatedPin, std::string> create_pin(shell::App& app, PinPixels image, double scale_factor,
                                                  std::int32_t x, std::int32_t y, Color background,
                                                  std::uint64_t generation);

// The pin's PNG file, "<label>.png" in the private temporary image folder.
std::expected<std::string, std::string> write_pin_image(shell::App& app, PinPixels image, const std::string& label);

// Places the warm window and hands it its image, or builds a cold window. The label, or the
// reason; after a failure the pin is forgotten and its file deleted.
std::expected<std::string, std::string> open_pin_window(shell::App& app, const CreatedPin& pin);

// A capture's pin takes the capture's place as soon as its window holds the image, without
// waiting for its page: its picture is painted natively from the window's first frame. The pin is
// shown above the capture layer first and the capture ends after, so the frozen frame stays under
// the pin until it goes. UI thread. A pin without a native picture stays hidden until its page
// shows it.
void show_pin_over_capture(shell::App& app, const CreatedPin& pin, std::uint64_t generation);

// Undoes a pin that will not be shown (its capture ended while it was made): forgets it, deletes
// its file and destroys its window, the taken warm window included.
void abandon_pin(shell::App& app, const CreatedPin& pin);

// Checks after each of the timings' show checks that the pin window is on screen, and forces it
// when not (ending its capture first); during a newer capture it stays hidden, listed for that
// capture's end.
void spawn_pin_show_thread(shell::App& app, const std::string& label, std::uint64_t generation);

// Shows the pin window without taking the focus from a drawing overlay and puts it on top.
std::expected<void, std::string> force_show_pin_window(shell::App& app, shell::Window& window);

// Forgets the pin and destroys its window; the window's destruction deletes the file.
void close_pin_window(shell::App& app, const std::string& label);

// The window-event handler of every pin window (the application adds it to the shell): a
// destroyed pin window is forgotten and its file deleted.
void on_pin_window_event(shell::Window& window, const shell::WindowEvent& event);

// Start-up: deletes, on the blocking pool, the "pin-*.png" and "pin-*.bmp" files earlier runs left
// behind.
void remove_stale_pin_images(shell::App& app);

}  // namespace scorvel::pin
