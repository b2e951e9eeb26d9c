#pragma once
// The persisted configuration: its model, its three default levels, its strict JSON reader
// (object and array forms) and its compact and pretty writers.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace scorvel::config {

inline constexpr std::uint32_t kCurrentConfigVersion = 2;
inline constexpr std::uint32_t kDefaultLineWidth = 325;
inline constexpr double kDefaultAngleSnapStep = 15.0;

enum class DragMode : std::uint8_t { Off, Hover, Modifier };
enum class ToolbarVisibility : std::uint8_t { Space, Always };
enum class DefaultEntryMode : std::uint8_t { Screen, Whiteboard };
enum class WhiteboardBackground : std::uint8_t { White, Black };
enum class EraserMode : std::uint8_t { Stroke, Object };
enum class LaserMode : std::uint8_t { Trail, Writing };
enum class PenCursorStyle : std::uint8_t { Pen, Dot };
enum class CrosshairCursorStyle : std::uint8_t { Crosshair, Dot };
enum class ThemePreference : std::uint8_t { Dark, Light, System };

// The JSON text of each value ("off", "space", ...).
std::string_view json_text(DragMode value);
std::string_view json_text(ToolbarVisibility value);
std::string_view json_text(DefaultEntryMode value);
std::string_view json_text(WhiteboardBackground value);
std::string_view json_text(EraserMode value);
std::string_view json_text(LaserMode value);
std::string_view json_text(PenCursorStyle value);
std::string_view json_text(CrosshairCursorStyle value);
std::string_view json_text(ThemePreference value);

struct Shortcuts {
  std::string toggle_drawing = "Ctrl+Shift+A";
  std::string clear_drawing = "Ctrl+Shift+C";
  std::string toggle_penetration = "Ctrl+Shift+X";
  std::string screenshot = "Alt+S";
  std::string pin_from_clipboard = "Alt+D";

  bool operator==(const Shortcuts&) const = default;
};

// Widths in hundredths of a pixel; after reading always one of the nine steps.
struct LineWidthsConfig {
  std::uint32_t stroke = kDefaultLineWidth;
  std::uint32_t highlighter = kDefaultLineWidth;
  std::uint32_t eraser = kDefaultLineWidth;
  std::uint32_t text = kDefaultLineWidth;

  bool operator==(const LineWidthsConfig&) const = default;
};

// Member initialisers give the default configuration (level 1); see the factories below for the
// other two levels.
struct GeneralConfig {
  std::optional<DragMode> drag_mode = DragMode::Off;
  bool enable_dragging = false;          // legacy, read but never written
  bool drag_requires_modifier = false;   // legacy, read but never written
  std::optional<std::string> locale;
  bool preserve_drawings = false;
  bool whiteboard_preserve_drawings = true;
  double angle_snap_step = kDefaultAngleSnapStep;
  ToolbarVisibility toolbar_visibility = ToolbarVisibility::Space;
  DefaultEntryMode default_entry_mode = DefaultEntryMode::Screen;
  WhiteboardBackground whiteboard_background = WhiteboardBackground::White;
  EraserMode eraser_mode = EraserMode::Stroke;
  LaserMode laser_mode = LaserMode::Trail;
  PenCursorStyle pen_cursor_style = PenCursorStyle::Pen;
  CrosshairCursorStyle crosshair_cursor_style = CrosshairCursorStyle::Crosshair;
  bool auto_revert_to_pen = false;
  bool ink_taper = true;
  LineWidthsConfig line_widths;
  bool auto_start = true;
  ThemePreference theme = ThemePreference::Dark;

  bool operator==(const GeneralConfig&) const = default;
};

// Level 2: a document without a `general` member.
GeneralConfig general_config_for_missing_member();
// Level 3: the start value of each member missing inside a `general` object or array.
GeneralConfig general_config_for_missing_fields();

struct ToolbarPositionConfig {
  double left = 0.0;
  double top = 0.0;
  std::optional<std::string> coord_space;  // "logical" or "physical" after sanitising

  bool operator==(const ToolbarPositionConfig&) const = default;
};

struct UiConfig {
  std::optional<ToolbarPositionConfig> toolbar_position;
  std::optional<ToolbarPositionConfig> toolbar_window_position;

  bool operator==(const UiConfig&) const = default;
};

struct AppConfig {
  std::uint32_t config_version = kCurrentConfigVersion;
  Shortcuts shortcuts;
  GeneralConfig general;
  UiConfig ui;

  bool operator==(const AppConfig&) const = default;
};

Shortcuts default_shortcuts();
AppConfig default_app_config();
AppConfig clone_app_config(const AppConfig& config);

// Reads a whole document. The error is one line ending in " at line {} column {}".
std::expected<AppConfig, std::string> deserialize_app_config(std::string_view text);
// Reads a `general` / `lineWidths` value a page sent, by the same rules as the file's member.
// The error names the problem without a position.
std::expected<GeneralConfig, std::string> general_config_from_json(const nlohmann::json& value);
std::expected<LineWidthsConfig, std::string> line_widths_from_json(const nlohmann::json& value);
// The `shortcuts` value save_shortcuts gets: an object (toggleDrawing and clearDrawing required)
// or an array of two to five texts; the three later keys default as in the file.
std::expected<Shortcuts, std::string> shortcuts_from_json(const nlohmann::json& value);
// A toolbar position a page sent: {left, top, coordSpace} or [left, top, coordSpace].
std::expected<ToolbarPositionConfig, std::string> toolbar_position_from_json(const nlohmann::json& value);
// A JSON string's text; anything else is refused in the same wording.
std::expected<std::string, std::string> text_from_json(const nlohmann::json& value);

// Compact layout: the reply of get_config and the payload of "config-changed".
std::string serialize_app_config_json(const AppConfig& config);
// Pretty layout (two-space indentation): the text of config.json.
std::string serialize_app_config_pretty(const AppConfig& config);
// The same members as a JSON value (keys sorted, as every generic JSON value here).
nlohmann::json app_config_to_json_value(const AppConfig& config);

std::uint32_t snap_line_width(std::uint32_t width);
std::uint32_t line_width_from_number(double number);
ToolbarPositionConfig sanitize_toolbar_position(ToolbarPositionConfig position);

// Position 0..18 of the GeneralConfig field with that key, 19 for any other text.
std::size_t match_general_config_field(std::string_view key);
// Position 0..4 of the Shortcuts field with that key, 5 for any other text.
std::size_t match_shortcuts_field(std::string_view key);

}  // namespace scorvel::config
