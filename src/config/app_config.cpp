#include "config/app_config.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "util/debug_text.h"
#include "util/strict_json.h"

namespace scorvel::config {

namespace {

template <typename E, std::size_t N>
E enum_from_text(const std::array<std::string_view, N>& texts, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return static_cast<E>(0);
}

constexpr std::array<std::string_view, 3> kDragModeTexts{"off", "hover", "modifier"};
constexpr std::array<std::string_view, 2> kToolbarVisibilityTexts{"space", "always"};
constexpr std::array<std::string_view, 2> kDefaultEntryModeTexts{"screen", "whiteboard"};
constexpr std::array<std::string_view, 2> kWhiteboardBackgroundTexts{"white", "black"};
constexpr std::array<std::string_view, 2> kEraserModeTexts{"stroke", "object"};
constexpr std::array<std::string_view, 2> kLaserModeTexts{"trail", "writing"};
constexpr std::array<std::string_view, 2> kPenCursorStyleTexts{"pen", "dot"};
constexpr std::array<std::string_view, 2> kCrosshairCursorStyleTexts{"crosshair", "dot"};
constexpr std::array<std::string_view, 3> kThemeTexts{"dark", "light", "system"};

constexpr std::array<std::uint32_t, 9> kWidthSteps{115, 149, 193, 251, 325, 422, 547, 709, 920};
constexpr double kMaxU32 = 4294967295.0;

constexpr std::array<std::string_view, 19> kGeneralKeys{
    "dragMode",        "enableDragging",       "dragRequiresModifier", "locale",
    "preserveDrawings", "whiteboardPreserveDrawings", "angleSnapStep", "toolbarVisibility",
    "defaultEntryMode", "whiteboardBackground", "eraserMode",           "laserMode",
    "penCursorStyle",  "crosshairCursorStyle", "autoRevertToPen",      "inkTaper",
    "lineWidths",      "autoStart",            "theme"};
constexpr std::array<std::string_view, 5> kShortcutKeys{
    "toggleDrawing", "clearDrawing", "togglePenetration", "screenshot", "pinFromClipboard"};

}  // namespace

std::string_view json_text(DragMode value) { return kDragModeTexts[static_cast<std::size_t>(value)]; }
std::string_view json_text(ToolbarVisibility value) {
  return kToolbarVisibilityTexts[static_cast<std::size_t>(value)];
}
std::string_view json_text(DefaultEntryMode value) {
  return kDefaultEntryModeTexts[static_cast<std::size_t>(value)];
}
std::string_view json_text(WhiteboardBackground value) {
  return kWhiteboardBackgroundTexts[static_cast<std::size_t>(value)];
}
std::string_view json_text(EraserMode value) { return kEraserModeTexts[static_cast<std::size_t>(value)]; }
std::string_view json_text(LaserMode value) { return kLaserModeTexts[static_cast<std::size_t>(value)]; }
std::string_view json_text(PenCursorStyle value) {
  return kPenCursorStyleTexts[static_cast<std::size_t>(value)];
}
std::string_view json_text(CrosshairCursorStyle value) {
  return kCrosshairCursorStyleTexts[static_cast<std::size_t>(value)];
}
std::string_view json_text(ThemePreference value) { return kThemeTexts[static_cast<std::size_t>(value)]; }

GeneralConfig general_config_for_missing_member() {
  GeneralConfig general;
  general.drag_mode.reset();
  return general;
}

GeneralConfig general_config_for_missing_fields() {
  GeneralConfig general = general_config_for_missing_member();
  general.whiteboard_preserve_drawings = false;
  return general;
}

Shortcuts default_shortcuts() { return Shortcuts{}; }
AppConfig default_app_config() { return AppConfig{}; }
AppConfig clone_app_config(const AppConfig& config) { return config; }

// ---------------------------------------------------------------------------------------------
// Value rules

std::uint32_t snap_line_width(std::uint32_t width) {
  if (width >= 1 && width <= 8) {
    width *= 100;
  } else if (width < 100) {
    return kDefaultLineWidth;
  }
  std::uint32_t best = kWidthSteps[0];
  std::uint32_t best_distance = width > best ? width - best : best - width;
  for (std::uint32_t step : kWidthSteps) {
    const std::uint32_t distance = width > step ? width - step : step - width;
    if (distance < best_distance) {  // ties keep the smaller step
      best = step;
      best_distance = distance;
    }
  }
  return best;
}

std::uint32_t line_width_from_number(double number) {
  if (!std::isfinite(number) || number < 0.0 || number > kMaxU32) return kDefaultLineWidth;
  if (number == std::floor(number)) return snap_line_width(static_cast<std::uint32_t>(number));
  const double hundredths = std::round(number * 100.0);  // halves away from zero
  if (hundredths > kMaxU32) return kDefaultLineWidth;
  return snap_line_width(static_cast<std::uint32_t>(hundredths));
}

ToolbarPositionConfig sanitize_toolbar_position(ToolbarPositionConfig position) {
  if (!std::isfinite(position.left) || !std::isfinite(position.top)) return ToolbarPositionConfig{};
  if (position.coord_space && *position.coord_space != "logical" && *position.coord_space != "physical") {
    position.coord_space.reset();
  }
  return position;
}

std::size_t match_general_config_field(std::string_view key) {
  for (std::size_t i = 0; i < kGeneralKeys.size(); ++i) {
    if (kGeneralKeys[i] == key) return i;
  }
  return kGeneralKeys.size();
}

std::size_t match_shortcuts_field(std::string_view key) {
  for (std::size_t i = 0; i < kShortcutKeys.size(); ++i) {
    if (kShortcutKeys[i] == key) return i;
  }
  return kShortcutKeys.size();
}

// ---------------------------------------------------------------------------------------------
// Reading. One typed reader consumes a stream of JSON events, from the text (with positions for
// the messages) or from an already parsed value (command arguments, no positions).

namespace {

enum class StructKind : std::uint8_t { AppConfig, Shortcuts, General, LineWidths, Ui, Position };
enum class FieldKind : std::uint8_t {
  U32, Str, Bool, F64, OptStr, Enum, OptDragMode, Width, Struct, OptStruct
};

struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  StructKind nested = StructKind::AppConfig;  // for Struct / OptStruct
};

struct StructSpec {
  std::string_view expected;  // "struct AppConfig"
  std::vector<FieldSpec> fields;
};

const StructSpec& spec_of(StructKind kind) {
  static const std::array<StructSpec, 6> specs{{
      {"struct AppConfig",
       {{"configVersion", FieldKind::U32},
        {"shortcuts", FieldKind::Struct, StructKind::Shortcuts},
        {"general", FieldKind::Struct, StructKind::General},
        {"ui", FieldKind::Struct, StructKind::Ui}}},
      {"struct Shortcuts",
       {{"toggleDrawing", FieldKind::Str},
        {"clearDrawing", FieldKind::Str},
        {"togglePenetration", FieldKind::Str},
        {"screenshot", FieldKind::Str},
        {"pinFromClipboard", FieldKind::Str}}},
      {"struct GeneralConfig",
       {{"dragMode", FieldKind::OptDragMode},
        {"enableDragging", FieldKind::Bool},
        {"dragRequiresModifier", FieldKind::Bool},
        {"locale", FieldKind::OptStr},
        {"preserveDrawings", FieldKind::Bool},
        {"whiteboardPreserveDrawings", FieldKind::Bool},
        {"angleSnapStep", FieldKind::F64},
        {"toolbarVisibility", FieldKind::Enum},
        {"defaultEntryMode", FieldKind::Enum},
        {"whiteboardBackground", FieldKind::Enum},
        {"eraserMode", FieldKind::Enum},
        {"laserMode", FieldKind::Enum},
        {"penCursorStyle", FieldKind::Enum},
        {"crosshairCursorStyle", FieldKind::Enum},
        {"autoRevertToPen", FieldKind::Bool},
        {"inkTaper", FieldKind::Bool},
        {"lineWidths", FieldKind::Struct, StructKind::LineWidths},
        {"autoStart", FieldKind::Bool},
        {"theme", FieldKind::Enum}}},
      {"struct LineWidthsConfig",
       {{"stroke", FieldKind::Width},
        {"highlighter", FieldKind::Width},
        {"eraser", FieldKind::Width},
        {"text", FieldKind::Width}}},
      {"struct UiConfig",
       {{"toolbarPosition", FieldKind::OptStruct, StructKind::Position},
        {"toolbarWindowPosition", FieldKind::OptStruct, StructKind::Position}}},
      {"struct ToolbarPositionConfig",
       {{"left", FieldKind::F64}, {"top", FieldKind::F64}, {"coordSpace", FieldKind::OptStr}}},
  }};
  return specs[static_cast<std::size_t>(kind)];
}

// Shortcuts whose absence fails the read (the others have defaults).
constexpr std::size_t kRequiredShortcuts = 2;

struct Scalar {
  enum class Type : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String } type = Type::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;
  std::string text;

  bool is_number() const {
    return type == Type::Unsigned || type == Type::Signed || type == Type::Float;
  }
  double as_double() const {
    switch (type) {
      case Type::Unsigned: return static_cast<double>(unsigned_value);
      case Type::Signed: return static_cast<double>(signed_value);
      default: return float_value;
    }
  }
};

std::string float_for_message(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc{} ? end : buffer);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string describe(const Scalar& value) {
  switch (value.type) {
    case Scalar::Type::Null: return "null";
    case Scalar::Type::Bool: return fmt::format("boolean `{}`", value.boolean);
    case Scalar::Type::Unsigned: return fmt::format("integer `{}`", value.unsigned_value);
    case Scalar::Type::Signed: return fmt::format("integer `{}`", value.signed_value);
    case Scalar::Type::Float: return fmt::format("floating point `{}`", float_for_message(value.float_value));
    case Scalar::Type::String: return "string " + debug_quoted(value.text);
  }
  return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

// Where an error is reported: an offset into the text, or nothing for a parsed value.
using Offset = std::optional<std::size_t>;

struct ReadFailure {
  std::string message;
  Offset offset;
};

class TypedReader {
 public:
  TypedReader(StructKind root_kind, void* root) : root_kind_(root_kind), root_(root) {}

  std::optional<ReadFailure>& failure() { return failure_; }
  bool finished() const { return root_done_; }

  bool on_scalar(const Scalar& value, Offset end) {
    Slot slot;
    if (!next_slot(slot, end)) return false;
    if (slot.skip) return true;
    return apply_scalar(slot, value, end);
  }

  // `begin` is the offset of the bracket, `after` the offset just past it.
  bool on_open(bool object, Offset begin, Offset after) {
    Slot slot;
    if (!next_slot(slot, after)) return false;
    if (slot.skip) {
      frames_.push_back(Frame::skip());
      return true;
    }
    switch (slot.kind) {
      case FieldKind::Struct:
      case FieldKind::OptStruct: {
        void* target = prepare_struct(slot);
        frames_.push_back(Frame::structure(slot.nested, target, object));
        return true;
      }
      case FieldKind::Enum:
      case FieldKind::OptDragMode:
        // Read whatever it holds, as long as it is well-formed; it is no known text.
        set_enum(slot, std::nullopt);
        frames_.push_back(Frame::skip());
        return true;
      default:
        return fail(invalid_type(object ? "map" : "sequence", expected_text(slot.kind)), begin);
    }
  }

  bool on_key(std::string_view key, Offset after) {
    Frame& frame = frames_.back();
    if (frame.skipping) return true;
    const auto& fields = spec_of(frame.kind).fields;
    frame.pending = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      if (frame.seen & (1u << i)) return fail(fmt::format("duplicate field `{}`", key), after);
      frame.seen |= 1u << i;
      frame.pending = i;
      break;
    }
    return true;
  }

  bool on_close(Offset after) {
    Frame frame = frames_.back();
    if (!frame.skipping && frame.kind == StructKind::Shortcuts) {
      if (frame.object) {
        for (std::size_t i = 0; i < kRequiredShortcuts; ++i) {
          if (!(frame.seen & (1u << i))) {
            return fail(fmt::format("missing field `{}`", spec_of(frame.kind).fields[i].key), after);
          }
        }
      } else if (frame.count < kRequiredShortcuts) {
        return fail(fmt::format("invalid length {}, expected struct Shortcuts with 5 elements", frame.count),
                    after);
      }
    }
    frames_.pop_back();
    if (frames_.empty()) root_done_ = true;
    return true;
  }

 private:
  struct Frame {
    bool skipping = false;
    StructKind kind = StructKind::AppConfig;
    void* target = nullptr;
    bool object = true;
    std::uint32_t seen = 0;   // object form: fields already given
    std::size_t count = 0;    // array form: elements read
    std::size_t pending = 0;  // object form: the field the next value belongs to

    static Frame skip() {
      Frame f;
      f.skipping = true;
      return f;
    }
    static Frame structure(StructKind kind, void* target, bool object) {
      Frame f;
      f.kind = kind;
      f.target = target;
      f.object = object;
      return f;
    }
  };

  struct Slot {
    bool skip = false;
    FieldKind kind = FieldKind::Struct;
    StructKind nested = StructKind::AppConfig;
    StructKind owner = StructKind::AppConfig;
    void* owner_target = nullptr;
    std::size_t field = 0;
    bool root = false;
  };

  bool fail(std::string message, Offset offset) {
    failure_ = ReadFailure{std::move(message), offset};
    return false;
  }

  bool next_slot(Slot& slot, Offset error_offset) {
    if (frames_.empty()) {
      slot.kind = FieldKind::Struct;
      slot.nested = root_kind_;
      slot.root = true;
      return true;
    }
    Frame& frame = frames_.back();
    if (frame.skipping) {
      slot.skip = true;
      return true;
    }
    const auto& fields = spec_of(frame.kind).fields;
    std::size_t index;
    if (frame.object) {
      index = frame.pending;
      if (index >= fields.size()) {
        slot.skip = true;
        return true;
      }
    } else {
      index = frame.count++;
      if (index >= fields.size()) return fail("trailing characters", error_offset);
    }
    slot.kind = fields[index].kind;
    slot.nested = fields[index].nested;
    slot.owner = frame.kind;
    slot.owner_target = frame.target;
    slot.field = index;
    return true;
  }

  static std::string_view expected_text(FieldKind kind) {
    switch (kind) {
      case FieldKind::U32: return "u32";
      case FieldKind::Str:
      case FieldKind::OptStr: return "a string";
      case FieldKind::Bool: return "a boolean";
      case FieldKind::F64:
      case FieldKind::Width: return "f64";
      default: return "";
    }
  }

  void* prepare_struct(const Slot& slot) {
    if (slot.root) {
      reset_struct(root_kind_, root_, true);
      return root_;
    }
    void* target = field_struct(slot, true);
    reset_struct(slot.nested, target, false);
    return target;
  }

  static void reset_struct(StructKind kind, void* target, bool is_root) {
    switch (kind) {
      case StructKind::AppConfig: {
        auto& config = *static_cast<AppConfig*>(target);
        config = AppConfig{};
        config.config_version = 0;
        config.general = general_config_for_missing_member();
        break;
      }
      case StructKind::Shortcuts: *static_cast<Shortcuts*>(target) = default_shortcuts(); break;
      case StructKind::General:
        *static_cast<GeneralConfig*>(target) = general_config_for_missing_fields();
        break;
      case StructKind::LineWidths: *static_cast<LineWidthsConfig*>(target) = LineWidthsConfig{}; break;
      case StructKind::Ui: *static_cast<UiConfig*>(target) = UiConfig{}; break;
      case StructKind::Position:
        *static_cast<ToolbarPositionConfig*>(target) = ToolbarPositionConfig{};
        break;
    }
    (void)is_root;
  }

  // The nested struct a Struct/OptStruct field stands for (created for an optional one).
  static void* field_struct(const Slot& slot, bool create) {
    switch (slot.owner) {
      case StructKind::AppConfig: {
        auto& config = *static_cast<AppConfig*>(slot.owner_target);
        if (slot.field == 1) return &config.shortcuts;
        if (slot.field == 2) return &config.general;
        return &config.ui;
      }
      case StructKind::General:
        return &static_cast<GeneralConfig*>(slot.owner_target)->line_widths;
      case StructKind::Ui: {
        auto& ui = *static_cast<UiConfig*>(slot.owner_target);
        auto& position = slot.field == 0 ? ui.toolbar_position : ui.toolbar_window_position;
        if (!create) {
          position.reset();
          return nullptr;
        }
        position.emplace();
        return &*position;
      }
      default: return nullptr;
    }
  }

  bool apply_scalar(const Slot& slot, const Scalar& value, Offset end) {
    using T = Scalar::Type;
    switch (slot.kind) {
      case FieldKind::Struct:
        return fail(invalid_type(describe(value), spec_of(slot.nested).expected), end);
      case FieldKind::OptStruct:
        if (value.type != T::Null) {
          return fail(invalid_type(describe(value), spec_of(slot.nested).expected), end);
        }
        field_struct(slot, false);
        return true;
      case FieldKind::U32:
        if (value.type == T::Unsigned) {
          if (value.unsigned_value > std::numeric_limits<std::uint32_t>::max()) {
            return fail(fmt::format("invalid value: {}, expected u32", describe(value)), end);
          }
          set_u32(slot, static_cast<std::uint32_t>(value.unsigned_value));
          return true;
        }
        if (value.type == T::Signed) {
          return fail(fmt::format("invalid value: {}, expected u32", describe(value)), end);
        }
        return fail(invalid_type(describe(value), "u32"), end);
      case FieldKind::Str:
        if (value.type != T::String) return fail(invalid_type(describe(value), "a string"), end);
        set_text(slot, value.text);
        return true;
      case FieldKind::OptStr:
        if (value.type == T::Null) {
          set_optional_text(slot, std::nullopt);
          return true;
        }
        if (value.type != T::String) return fail(invalid_type(describe(value), "a string"), end);
        set_optional_text(slot, value.text);
        return true;
      case FieldKind::Bool:
        if (value.type != T::Bool) return fail(invalid_type(describe(value), "a boolean"), end);
        set_bool(slot, value.boolean);
        return true;
      case FieldKind::F64:
        if (!value.is_number()) return fail(invalid_type(describe(value), "f64"), end);
        set_f64(slot, value.as_double());
        return true;
      case FieldKind::Width:
        if (!value.is_number()) return fail(invalid_type(describe(value), "f64"), end);
        set_width(slot, line_width_from_number(value.as_double()));
        return true;
      case FieldKind::Enum:
      case FieldKind::OptDragMode:
        set_enum(slot, value.type == T::String ? std::optional<std::string_view>(value.text) : std::nullopt);
        return true;
    }
    return true;
  }

  static void set_u32(const Slot& slot, std::uint32_t value) {
    static_cast<AppConfig*>(slot.owner_target)->config_version = value;
  }

  static void set_text(const Slot& slot, const std::string& value) {
    auto& s = *static_cast<Shortcuts*>(slot.owner_target);
    std::string* fields[] = {&s.toggle_drawing, &s.clear_drawing, &s.toggle_penetration, &s.screenshot,
                             &s.pin_from_clipboard};
    *fields[slot.field] = value;
  }

  static void set_optional_text(const Slot& slot, std::optional<std::string> value) {
    if (slot.owner == StructKind::General) {
      static_cast<GeneralConfig*>(slot.owner_target)->locale = std::move(value);
    } else {
      static_cast<ToolbarPositionConfig*>(slot.owner_target)->coord_space = std::move(value);
    }
  }

  static void set_bool(const Slot& slot, bool value) {
    auto& g = *static_cast<GeneralConfig*>(slot.owner_target);
    switch (slot.field) {
      case 1: g.enable_dragging = value; break;
      case 2: g.drag_requires_modifier = value; break;
      case 4: g.preserve_drawings = value; break;
      case 5: g.whiteboard_preserve_drawings = value; break;
      case 14: g.auto_revert_to_pen = value; break;
      case 15: g.ink_taper = value; break;
      case 17: g.auto_start = value; break;
      default: break;
    }
  }

  static void set_f64(const Slot& slot, double value) {
    if (slot.owner == StructKind::General) {
      static_cast<GeneralConfig*>(slot.owner_target)->angle_snap_step = value;
      return;
    }
    auto& p = *static_cast<ToolbarPositionConfig*>(slot.owner_target);
    (slot.field == 0 ? p.left : p.top) = value;
  }

  static void set_width(const Slot& slot, std::uint32_t value) {
    auto& w = *static_cast<LineWidthsConfig*>(slot.owner_target);
    std::uint32_t* fields[] = {&w.stroke, &w.highlighter, &w.eraser, &w.text};
    *fields[slot.field] = value;
  }

  static void set_enum(const Slot& slot, std::optional<std::string_view> text) {
    auto& g = *static_cast<GeneralConfig*>(slot.owner_target);
    const std::string_view t = text.value_or(std::string_view{});
    switch (slot.field) {
      case 0: {
        g.drag_mode.reset();
        if (!text) break;
        for (std::size_t i = 0; i < kDragModeTexts.size(); ++i) {
          if (kDragModeTexts[i] == t) g.drag_mode = static_cast<DragMode>(i);
        }
        break;
      }
      case 7: g.toolbar_visibility = enum_from_text<ToolbarVisibility>(kToolbarVisibilityTexts, t); break;
      case 8: g.default_entry_mode = enum_from_text<DefaultEntryMode>(kDefaultEntryModeTexts, t); break;
      case 9:
        g.whiteboard_background = enum_from_text<WhiteboardBackground>(kWhiteboardBackgroundTexts, t);
        break;
      case 10: g.eraser_mode = enum_from_text<EraserMode>(kEraserModeTexts, t); break;
      case 11: g.laser_mode = enum_from_text<LaserMode>(kLaserModeTexts, t); break;
      case 12: g.pen_cursor_style = enum_from_text<PenCursorStyle>(kPenCursorStyleTexts, t); break;
      case 13:
        g.crosshair_cursor_style = enum_from_text<CrosshairCursorStyle>(kCrosshairCursorStyleTexts, t);
        break;
      case 18: g.theme = enum_from_text<ThemePreference>(kThemeTexts, t); break;
      default: break;
    }
  }

  StructKind root_kind_;
  void* root_;
  bool root_done_ = false;
  std::vector<Frame> frames_;
  std::optional<ReadFailure> failure_;
};

// Feeds the typed reader from nlohmann's SAX parser and works out where each token begins and
// ends, so that messages name the place where the reader stopped.
class TextEvents : public json::PlainSaxTypes {
 public:
  TextEvents(json::ReadProgress& progress, TypedReader& reader) : progress_(progress), reader_(reader) {}

  bool null() {
    Scalar v;
    return scalar(v, progress_.offset());
  }
  bool boolean(bool value) {
    Scalar v;
    v.type = Scalar::Type::Bool;
    v.boolean = value;
    return scalar(v, progress_.offset());
  }
  bool number_integer(number_integer_t value) {
    Scalar v;
    v.type = Scalar::Type::Signed;
    v.signed_value = value;
    return scalar(v, number_end());
  }
  bool number_unsigned(number_unsigned_t value) {
    Scalar v;
    v.type = Scalar::Type::Unsigned;
    v.unsigned_value = value;
    return scalar(v, number_end());
  }
  bool number_float(number_float_t value, const string_t&) {
    const std::size_t end = number_end();
    if (!std::isfinite(value)) return syntax("number out of range", end);
    Scalar v;
    v.type = Scalar::Type::Float;
    v.float_value = value;
    return scalar(v, end);
  }
  bool string(string_t& value) {
    Scalar v;
    v.type = Scalar::Type::String;
    v.text = std::move(value);
    return scalar(v, progress_.offset());
  }
  bool binary(binary_t&) { return syntax("unexpected binary value", progress_.offset()); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(string_t& key) {
    prev_end_ = progress_.offset();
    return reader_.on_key(key, prev_end_);
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_) {
      position = progress_.real_position(position);
      const char innermost = containers_.empty() ? '\0' : containers_.back();
      error_ = ReadFailure{json::describe_syntax_error(progress_.text(), position, ex.what(), innermost),
                           position};
    }
    return false;
  }

  std::optional<ReadFailure>& error() { return error_; }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // The first byte of the token that follows the previous one (after a separator).
  std::size_t token_begin() const {
    const std::string_view text = progress_.text();
    std::size_t i = prev_end_;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i < text.size() && (text[i] == ',' || text[i] == ':')) {
      ++i;
      while (i < text.size() && is_space(text[i])) ++i;
    }
    return i;
  }

  // The parser has looked one byte past a number; find its real end.
  std::size_t number_end() const {
    const std::string_view text = progress_.text();
    std::size_t i = token_begin();
    while (i < text.size()) {
      const char c = text[i];
      if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
        ++i;
      } else {
        break;
      }
    }
    return i;
  }

  bool scalar(const Scalar& value, std::size_t end) {
    // An element beyond the fields is reported where it begins.
    begin_of_value_ = token_begin();
    prev_end_ = end;
    const bool ok = reader_.on_scalar(value, end);
    if (!ok) fix_trailing(begin_of_value_);
    return ok;
  }

  bool open(bool object) {
    const std::size_t after = progress_.offset();
    const std::size_t begin = after == 0 ? 0 : after - 1;
    prev_end_ = after;
    if (containers_.size() >= json::kMaxDepth) return syntax("recursion limit exceeded", after);
    containers_.push_back(object ? '{' : '[');
    const bool ok = reader_.on_open(object, begin, after);
    if (!ok) fix_trailing(begin);
    return ok;
  }

  bool close() {
    prev_end_ = progress_.offset();
    containers_.pop_back();
    return reader_.on_close(prev_end_);
  }

  void fix_trailing(std::size_t begin) {
    auto& failure = reader_.failure();
    if (failure && failure->message == "trailing characters") {
      failure->offset = std::min(begin + 1, progress_.text().size());
    }
  }

  bool syntax(std::string message, std::size_t offset) {
    error_ = ReadFailure{std::move(message), offset};
    return false;
  }

  json::ReadProgress& progress_;
  TypedReader& reader_;
  std::size_t prev_end_ = 0;
  std::size_t begin_of_value_ = 0;
  std::vector<char> containers_;
  std::optional<ReadFailure> error_;
};

std::string with_position(std::string_view text, const ReadFailure& failure) {
  const auto at = json::line_column(text, failure.offset.value_or(0));
  return json::JsonError{failure.message, at.line, at.column}.display();
}

template <typename T>
std::expected<T, std::string> read_text(std::string_view text, StructKind kind) {
  T result{};
  TypedReader reader(kind, &result);
  // A byte-order mark is no white space here.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::unexpected(with_position(text, {"expected value", 1}));
  }
  json::ReadProgress progress(text);
  TextEvents events(progress, reader);
  const bool ok = nlohmann::json::sax_parse(progress.begin(), progress.end(), &events);
  if (auto& failure = reader.failure()) return std::unexpected(with_position(text, *failure));
  if (auto& error = events.error()) return std::unexpected(with_position(text, *error));
  if (!ok || !reader.finished()) {
    return std::unexpected(with_position(text, {"EOF while parsing a value", text.size()}));
  }
  return result;
}

// Walks an already parsed value; the messages carry no position.
bool walk(const nlohmann::json& value, TypedReader& reader) {
  Scalar v;
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      if (!reader.on_open(true, std::nullopt, std::nullopt)) return false;
      for (const auto& [key, member] : value.items()) {
        if (!reader.on_key(key, std::nullopt)) return false;
        if (!walk(member, reader)) return false;
      }
      return reader.on_close(std::nullopt);
    case nlohmann::json::value_t::array:
      if (!reader.on_open(false, std::nullopt, std::nullopt)) return false;
      for (const auto& element : value) {
        if (!walk(element, reader)) return false;
      }
      return reader.on_close(std::nullopt);
    case nlohmann::json::value_t::boolean:
      v.type = Scalar::Type::Bool;
      v.boolean = value.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      v.type = Scalar::Type::Unsigned;
      v.unsigned_value = value.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer:
      v.type = Scalar::Type::Signed;
      v.signed_value = value.get<std::int64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      v.type = Scalar::Type::Float;
      v.float_value = value.get<double>();
      break;
    case nlohmann::json::value_t::string:
      v.type = Scalar::Type::String;
      v.text = value.get<std::string>();
      break;
    default: break;  // null (and discarded/binary values, which a parsed argument never holds)
  }
  return reader.on_scalar(v, std::nullopt);
}

template <typename T>
std::expected<T, std::string> read_value(const nlohmann::json& value, StructKind kind) {
  T result{};
  TypedReader reader(kind, &result);
  if (!walk(value, reader)) {
    if (auto& failure = reader.failure()) return std::unexpected(failure->message);
    return std::unexpected(std::string("invalid value"));
  }
  return result;
}

}  // namespace

std::expected<AppConfig, std::string> deserialize_app_config(std::string_view text) {
  return read_text<AppConfig>(text, StructKind::AppConfig);
}

std::expected<GeneralConfig, std::string> general_config_from_json(const nlohmann::json& value) {
  return read_value<GeneralConfig>(value, StructKind::General);
}

std::expected<LineWidthsConfig, std::string> line_widths_from_json(const nlohmann::json& value) {
  return read_value<LineWidthsConfig>(value, StructKind::LineWidths);
}

std::expected<std::string, std::string> text_from_json(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) return std::unexpected(invalid_type("map", "a string"));
  if (value.is_array()) return std::unexpected(invalid_type("sequence", "a string"));
  Scalar v;
  if (value.is_boolean()) {
    v.type = Scalar::Type::Bool;
    v.boolean = value.get<bool>();
  } else if (value.is_number_unsigned()) {
    v.type = Scalar::Type::Unsigned;
    v.unsigned_value = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    v.type = Scalar::Type::Signed;
    v.signed_value = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    v.type = Scalar::Type::Float;
    v.float_value = value.get<double>();
  }
  return std::unexpected(invalid_type(describe(v), "a string"));
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Shortest text that reads back as the same number, always with a fraction or an exponent:
// 15 -> "15.0", 1e20 -> "1e20", 0.0001 -> "0.0001", 1.5e-7 -> "1.5e-7".
std::string format_float(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void open() {
    out_ += '{';
    members_.push_back(0);
  }
  void close() {
    const bool empty = members_.back() == 0;
    members_.pop_back();
    if (pretty_ && !empty) {
      out_ += '\n';
      indent();
    }
    out_ += '}';
  }
  void key(std::string_view name) {
    if (members_.back()++ > 0) out_ += ',';
    if (pretty_) {
      out_ += '\n';
      indent();
    }
    append_quoted(out_, name);
    out_ += pretty_ ? ": " : ":";
  }

  void text(std::string_view name, std::string_view value) {
    key(name);
    append_quoted(out_, value);
  }
  void boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
  }
  void number(std::string_view name, std::uint64_t value) {
    key(name);
    out_ += std::to_string(value);
  }
  void real(std::string_view name, double value) {
    key(name);
    out_ += format_float(value);
  }
  void null(std::string_view name) {
    key(name);
    out_ += "null";
  }

  std::string take() { return std::move(out_); }

 private:
  void indent() { out_.append(members_.size() * 2, ' '); }

  bool pretty_;
  std::string out_;
  std::vector<int> members_;
};

void write_position(Writer& w, std::string_view name, const ToolbarPositionConfig& position) {
  w.key(name);
  w.open();
  w.real("left", position.left);
  w.real("top", position.top);
  if (position.coord_space) w.text("coordSpace", *position.coord_space);
  w.close();
}

std::string write_config(const AppConfig& config, bool pretty) {
  Writer w(pretty);
  w.open();
  w.number("configVersion", config.config_version);

  const Shortcuts& s = config.shortcuts;
  w.key("shortcuts");
  w.open();
  w.text("toggleDrawing", s.toggle_drawing);
  w.text("clearDrawing", s.clear_drawing);
  w.text("togglePenetration", s.toggle_penetration);
  w.text("screenshot", s.screenshot);
  w.text("pinFromClipboard", s.pin_from_clipboard);
  w.close();

  const GeneralConfig& g = config.general;
  w.key("general");
  w.open();
  if (g.drag_mode) {
    w.text("dragMode", json_text(*g.drag_mode));
  } else {
    w.null("dragMode");
  }
  if (g.locale) w.text("locale", *g.locale);
  w.boolean("preserveDrawings", g.preserve_drawings);
  w.boolean("whiteboardPreserveDrawings", g.whiteboard_preserve_drawings);
  w.real("angleSnapStep", g.angle_snap_step);
  w.text("toolbarVisibility", json_text(g.toolbar_visibility));
  w.text("defaultEntryMode", json_text(g.default_entry_mode));
  w.text("whiteboardBackground", json_text(g.whiteboard_background));
  w.text("eraserMode", json_text(g.eraser_mode));
  w.text("laserMode", json_text(g.laser_mode));
  w.text("penCursorStyle", json_text(g.pen_cursor_style));
  w.text("crosshairCursorStyle", json_text(g.crosshair_cursor_style));
  w.boolean("autoRevertToPen", g.auto_revert_to_pen);
  w.boolean("inkTaper", g.ink_taper);
  w.key("lineWidths");
  w.open();
  w.number("stroke", g.line_widths.stroke);
  w.number("highlighter", g.line_widths.highlighter);
  w.number("eraser", g.line_widths.eraser);
  w.number("text", g.line_widths.text);
  w.close();
  w.boolean("autoStart", g.auto_start);
  w.text("theme", json_text(g.theme));
  w.close();

  w.key("ui");
  w.open();
  if (config.ui.toolbar_position) write_position(w, "toolbarPosition", *config.ui.toolbar_position);
  if (config.ui.toolbar_window_position) {
    write_position(w, "toolbarWindowPosition", *config.ui.toolbar_window_position);
  }
  w.close();

  w.close();
  return w.take();
}

nlohmann::json real_value(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::json position_value(const ToolbarPositionConfig& position) {
  nlohmann::json out = {{"left", real_value(position.left)}, {"top", real_value(position.top)}};
  if (position.coord_space) out["coordSpace"] = *position.coord_space;
  return out;
}

}  // namespace

std::string serialize_app_config_json(const AppConfig& config) { return write_config(config, false); }
std::string serialize_app_config_pretty(const AppConfig& config) { return write_config(config, true); }

nlohmann::json app_config_to_json_value(const AppConfig& config) {
  const Shortcuts& s = config.shortcuts;
  const GeneralConfig& g = config.general;
  nlohmann::json general = {
      {"dragMode", g.drag_mode ? nlohmann::json(json_text(*g.drag_mode)) : nlohmann::json(nullptr)},
      {"preserveDrawings", g.preserve_drawings},
      {"whiteboardPreserveDrawings", g.whiteboard_preserve_drawings},
      {"angleSnapStep", real_value(g.angle_snap_step)},
      {"toolbarVisibility", json_text(g.toolbar_visibility)},
      {"defaultEntryMode", json_text(g.default_entry_mode)},
      {"whiteboardBackground", json_text(g.whiteboard_background)},
      {"eraserMode", json_text(g.eraser_mode)},
      {"laserMode", json_text(g.laser_mode)},
      {"penCursorStyle", json_text(g.pen_cursor_style)},
      {"crosshairCursorStyle", json_text(g.crosshair_cursor_style)},
      {"autoRevertToPen", g.auto_revert_to_pen},
      {"inkTaper", g.ink_taper},
      {"lineWidths",
       {{"stroke", g.line_widths.stroke},
        {"highlighter", g.line_widths.highlighter},
        {"eraser", g.line_widths.eraser},
        {"text", g.line_widths.text}}},
      {"autoStart", g.auto_start},
      {"theme", json_text(g.theme)},
  };
  if (g.locale) general["locale"] = *g.locale;
  nlohmann::json ui = nlohmann::json::object();
  if (config.ui.toolbar_position) ui["toolbarPosition"] = position_value(*config.ui.toolbar_position);
  if (config.ui.toolbar_window_position) {
    ui["toolbarWindowPosition"] = position_value(*config.ui.toolbar_window_position);
  }
  return {
      {"configVersion", config.config_version},
      {"shortcuts",
       {{"toggleDrawing", s.toggle_drawing},
        {"clearDrawing", s.clear_drawing},
        {"togglePenetration", s.toggle_penetration},
        {"screenshot", s.screenshot},
        {"pinFromClipboard", s.pin_from_clipboard}}},
      {"general", std::move(general)},
      {"ui", std::move(ui)},
  };
}

}  // namespace scorvel::config
