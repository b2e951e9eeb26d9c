#pragma once
// The floating toolbar window ("toolbar", page "index.html#toolbar"): made hidden on first use,
// shown pinned inside the overlay's monitor or opened as a pop-up at the pointer, kept above the
// overlay, and its remembered positions stored in the configuration.
//
// Threads: the UI thread (commands, the mode machine); window operations go through the shell.

#include <optional>
#include <string_view>

#include "config/app_config.h"
#include "shell/app.h"

namespace scorvel::overlay {

inline constexpr std::string_view kToolbarPositionedEvent = "toolbar-window-positioned";

// The panel's size before it has been measured (logical pixels); a measured side below the
// minimum is replaced by these.
inline constexpr double kPanelWidth = 320;
inline constexpr double kPanelHeight = 234;
inline constexpr double kMinPanelSide = 64;
// Distance kept from the monitor's edges.
inline constexpr double kToolbarEdgeMargin = 8;

void ensure_toolbar_window(shell::App& app);
// Shows (and, when pinned, keeps inside the overlay's monitor) or hides the toolbar window.
void apply_toolbar_visibility(shell::App& app, bool visible);

struct PopupRequest {
  bool visible = false;
  std::optional<double> x, y, width, height;  // logical pixels
};
// Opens the toolbar as a pop-up at (x, y), held inside the overlay's monitor; without a point it
// is shown where it is. Hiding leaves the focus rule alone.
void position_toolbar_popup(shell::App& app, const PopupRequest& request);

// Stores the toolbar window's (`standalone`) or the panel's position; none clears it. Only
// written to config.json: the pages are not told.
void save_toolbar_position(shell::App& app, std::optional<config::ToolbarPositionConfig> position, bool standalone);

// A window event of the toolbar: at the end of a drag of its grip it is kept inside the overlay's
// monitor, its place is written to the configuration at once and it goes above the overlay again.
void on_toolbar_window_event(shell::Window& window, const shell::WindowEvent& event);

// `value` held within [low, max(low, high)].
double clamp_to_span(double value, double low, double high);

}  // namespace scorvel::overlay
