#pragma once
// What the pin page asks of its pin. Every operation acts on the pin of the calling window,
// named by its label; the dispatcher's handlers call these.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace scorvel::pin {

// The calling window: "current webview is not a WebviewWindow" when the caller is none.
std::expected<shell::Window, std::string> caller_window(shell::App& app, const std::string& label);

// The bytes of a pin's PNG file. A path not ending ".png" is decoded and encoded again as PNG.
std::expected<std::vector<std::uint8_t>, std::string> read_pin_png(const std::string& path);

// The payload JSON of the caller's pin.
std::expected<std::string, std::string> get_pin_image(shell::App& app, const std::string& caller);
// "data:image/png;base64,..." of the image the caller's page shows (its scaled-down copy when it has
// one). Reads and encodes the whole file: off the UI thread.
std::expected<std::string, std::string> get_pin_data_url(shell::App& app, const std::string& caller);
// Marks the warm window ready when the caller is it, and wakes the pin maker in any case.
std::expected<void, std::string> pin_warm_ready(shell::App& app, const std::string& caller);
// Ends the capture the pin came from and shows the window (kept hidden during a newer capture).
std::expected<void, std::string> show_pin_window(shell::App& app, const std::string& caller);
// Asks where to save the caller's pin and writes it there, waiting on no thread: `done` hears
// true once written, false when the dialog was cancelled, or the error, once, on the thread that
// ended it.
using SaveDone = std::function<void(std::expected<bool, std::string>)>;
void pin_save(shell::App& app, const std::string& caller, const std::optional<std::string>& file_name,
              SaveDone done);
std::expected<void, std::string> pin_close(shell::App& app, const std::string& caller);
// Copies the caller's pin to the clipboard. Off the UI thread.
std::expected<void, std::string> pin_copy(shell::App& app, const std::string& caller);

// The name the save dialog offers: `requested` trimmed when it is a plain file name ending
// ".png", else "Tindrelo-pin.png".
std::string save_file_name(const std::optional<std::string>& requested);

}  // namespace scorvel::pin
