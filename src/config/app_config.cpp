/*
 * Reads the configuration from JSON text or a parsed value, and writes it as compact text,
 * indented text or a JSON value. Both directions follow the table in spec_of, which pairs a key
 * with a kind and a function that finds the member in an untyped record. For reading, TextEvents
 * or walk sends events to a TypedReader, which keeps a stack of open records and stores values
 * straight into the result. For writing, write_struct goes through the same table and drives one
 * of two writers. A read stops at its first failure and returns only the message, not the
 * half-filled record.
 */
#include "config/app_config.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "util/json_values.h"
#include "util/strict_json.h"

namespace scorvel::config {

namespace {

// The index of the matching text becomes the enum value, so a text array must follow the order of
// an enum that counts up from 0. An unknown text is no error and gives value 0: among the theme
// texts "light" gives 1, while "blue" gives 0, which is written back as "dark".
template <typename E, std::size_t N>
E enum_from_text(const std::array<std::string_view, N>& texts, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return static_cast<E>(0);
}

// These arrays serve both reading and writing, so changing their order changes what a stored text
// means. The first text is also the fallback for an unknown one, except where the member is
// optional, as drag_mode is.
constexpr std::array<std::string_view, 3> kDragModeTexts{"off", "hover", "modifier"};
constexpr std::array<std::string_view, 2> kToolbarVisibilityTexts{"space", "always"};
constexpr std::array<std::string_view, 2> kDefaultEntryModeTexts{"screen", "whiteboard"};
constexpr std::array<std::string_view, 2> kWhiteboardBackgroundTexts{"white", "black"};
constexpr std::array<std::string_view, 2> kEraserModeTexts{"stroke", "object"};
constexpr std::array<std::string_view, 2> kLaserModeTexts{"trail", "writing"};
constexpr std::array<std::string_view, 2> kPenCursorStyleTexts{"pen", "dot"};
constexpr std::array<std::string_view, 2> kCrosshairCursorStyleTexts{"crosshair", "dot"};
constexpr std::array<std::string_view, 3> kThemeTexts{"dark", "light", "system"};

// The steps are in hundredths, so 251 stands for a width of 2.51. They must stay ascending:
// snap_line_width relies on that to keep the smaller of two equally near steps.
constexpr std::array<std::uint32_t, 9> kWidthSteps{115, 149, 193, 251, 325, 422, 547, 709, 920};
// Doubles are compared with this before a cast to std::uint32_t, because converting a double
// outside the target's range is undefined behaviour.
constexpr double kMaxU32 = 4294967295.0;

// ---------------------------------------------------------------------------------------------
// The fields. Each record's fields are listed once, in declaration order (the order of the
// array form and of the writers), with their key, kind and member; the reader and both writers
// are driven by this table.

enum class StructKind : std::uint8_t { AppConfig, Shortcuts, General, LineWidths, Ui, Position };
enum class FieldKind : std::uint8_t {
  U32,        // std::uint32_t
  Str,        // std::string
  Bool,       // bool
  F64,        // double
  OptStr,     // std::optional<std::string>, left out by the writers when none
  Enum,       // an enum, or an optional one written as null when none (see EnumCodec)
  Width,      // std::uint32_t, read as a number and snapped to a step
  Struct,     // a nested record
  OptStruct,  // std::optional of a nested record, null when read, left out by the writers when none
};

template <typename>
struct MemberTraits;
template <typename Owner, typename Member>
struct MemberTraits<Member Owner::*> {
  using OwnerType = Owner;
  using Type = Member;
};

// The member a field stands for, from its record.
using MemberOf = void* (*)(void* owner);

// Gives every member, whatever its type, a function of the same signature, so one table can hold
// them all. The cast trusts the caller: owner must point to the very record type that declares
// Member.
template <auto Member>
void* member_of(void* owner) {
  return &(static_cast<typename MemberTraits<decltype(Member)>::OwnerType*>(owner)->*Member);
}

// How an enum member takes a text (none: the value was no text) and gives its text (none: null).
struct EnumCodec {
  void (*read)(void* member, std::optional<std::string_view> text);
  std::optional<std::string_view> (*write)(const void* member);
};

// Texts is a template argument, so the lambdas capture nothing and turn into plain function
// pointers. A value that is no text ends up as the enum's first value, like an unknown text.
template <typename E, const auto& Texts>
constexpr EnumCodec kEnumCodec{
    [](void* member, std::optional<std::string_view> text) {
      *static_cast<E*>(member) = enum_from_text<E>(Texts, text.value_or(std::string_view{}));
    },
    [](const void* member) -> std::optional<std::string_view> { return json_text(*static_cast<const E*>(member)); }};

// An optional enum is none for a text that names no value.
template <typename E, const auto& Texts>
constexpr EnumCodec kOptionalEnumCodec{
    [](void* member, std::optional<std::string_view> text) {
      auto& value = *static_cast<std::optional<E>*>(member);
      // Cleared first, so that an unknown text or a value that is no text leaves none, not what
      // the member held before.
      value.reset();
      for (std::size_t i = 0; text && i < Texts.size(); ++i) {
        if (Texts[i] == *text) value = static_cast<E>(i);
      }
    },
    [](const void* member) -> std::optional<std::string_view> {
      const auto& value = *static_cast<const std::optional<E>*>(member);
      if (!value) return std::nullopt;
      return json_text(*value);
    }};

// The record inside an optional member.
struct OptionalStruct {
  // Builds a fresh record in place of any earlier one. The pointer it returns is good until the
  // next emplace or reset of the same optional.
  void* (*emplace)(void* member);
  void (*reset)(void* member);
  const void* (*get)(const void* member);  // null when none
};

template <typename T>
constexpr OptionalStruct kOptionalStruct{
    [](void* member) -> void* { return &static_cast<std::optional<T>*>(member)->emplace(); },
    [](void* member) { static_cast<std::optional<T>*>(member)->reset(); },
    [](const void* member) -> const void* {
      const auto& value = *static_cast<const std::optional<T>*>(member);
      return value ? &*value : nullptr;
    }};

struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  MemberOf member;
  StructKind nested = StructKind::AppConfig;  // Struct, OptStruct
  const EnumCodec* codec = nullptr;           // Enum
  const OptionalStruct* optional = nullptr;   // OptStruct
  bool written = true;                        // false: a legacy field, read but never written
};

// For kinds that need neither codec nor nested record. The kind must fit the member's type as
// listed at FieldKind, since reader and writer cast the untyped pointer by kind alone.
template <auto Member>
constexpr FieldSpec field(std::string_view key, FieldKind kind, bool written = true) {
  return {.key = key, .kind = kind, .member = member_of<Member>, .written = written};
}

template <auto Member, const auto& Texts>
constexpr FieldSpec enum_field(std::string_view key) {
  using T = typename MemberTraits<decltype(Member)>::Type;
  const EnumCodec* codec;
  // Only the optional has a value_type, so this tells an optional enum from a plain one and picks
  // the codec whose fallback is none.
  if constexpr (requires { typename T::value_type; }) {
    codec = &kOptionalEnumCodec<typename T::value_type, Texts>;
  } else {
    codec = &kEnumCodec<T, Texts>;
  }
  return {.key = key, .kind = FieldKind::Enum, .member = member_of<Member>, .codec = codec};
}

template <auto Member>
constexpr FieldSpec struct_field(std::string_view key, StructKind nested) {
  using T = typename MemberTraits<decltype(Member)>::Type;
  // The same test decides between OptStruct and Struct, so making a member optional changes how it
  // is read and written without touching its table entry.
  if constexpr (requires { typename T::value_type; }) {
    return {.key = key,
            .kind = FieldKind::OptStruct,
            .member = member_of<Member>,
            .nested = nested,
            .optional = &kOptionalStruct<typename T::value_type>};
  } else {
    return {.key = key, .kind = FieldKind::Struct, .member = member_of<Member>, .nested = nested};
  }
}

struct StructSpec {
  std::string_view expected;  // "struct AppConfig"
  // The order matters: the array form is read by position, and TypedReader marks the fields it has
  // seen by index in 32 bits.
  std::vector<FieldSpec> fields;
};

// The entries must stand in the order of StructKind, whose value is the index. The table is built
// on the first call and lives until the program ends, so the reader can keep pointers to its
// fields.
const StructSpec& spec_of(StructKind kind) {
  using K = FieldKind;
  using G = GeneralConfig;
  static const std::array<StructSpec, 6> specs{{
      {"struct AppConfig",
       {field<&AppConfig::config_version>("configVersion", K::U32),
        struct_field<&AppConfig::shortcuts>("shortcuts", StructKind::Shortcuts),
        struct_field<&AppConfig::general>("general", StructKind::General),
        struct_field<&AppConfig::ui>("ui", StructKind::Ui)}},
      {"struct Shortcuts",
       {field<&Shortcuts::toggle_drawing>("toggleDrawing", K::Str),
        field<&Shortcuts::clear_drawing>("clearDrawing", K::Str),
        field<&Shortcuts::toggle_penetration>("togglePenetration", K::Str),
        field<&Shortcuts::screenshot>("screenshot", K::Str),
        field<&Shortcuts::pin_from_clipboard>("pinFromClipboard", K::Str)}},
      {"struct GeneralConfig",
       {enum_field<&G::drag_mode, kDragModeTexts>("dragMode"),
        field<&G::enable_dragging>("enableDragging", K::Bool, false),
        field<&G::drag_requires_modifier>("dragRequiresModifier", K::Bool, false),
        field<&G::locale>("locale", K::OptStr),
        field<&G::preserve_drawings>("preserveDrawings", K::Bool),
        field<&G::whiteboard_preserve_drawings>("whiteboardPreserveDrawings", K::Bool),
        field<&G::angle_snap_step>("angleSnapStep", K::F64),
        enum_field<&G::toolbar_visibility, kToolbarVisibilityTexts>("toolbarVisibility"),
        enum_field<&G::default_entry_mode, kDefaultEntryModeTexts>("defaultEntryMode"),
        enum_field<&G::whiteboard_background, kWhiteboardBackgroundTexts>("whiteboardBackground"),
        enum_field<&G::eraser_mode, kEraserModeTexts>("eraserMode"),
        enum_field<&G::laser_mode, kLaserModeTexts>("laserMode"),
        enum_field<&G::pen_cursor_style, kPenCursorStyleTexts>("penCursorStyle"),
        enum_field<&G::crosshair_cursor_style, kCrosshairCursorStyleTexts>("crosshairCursorStyle"),
        field<&G::auto_revert_to_pen>("autoRevertToPen", K::Bool),
        field<&G::ink_taper>("inkTaper", K::Bool),
        struct_field<&G::line_widths>("lineWidths", StructKind::LineWidths),
        field<&G::auto_start>("autoStart", K::Bool),
        enum_field<&G::theme, kThemeTexts>("theme")}},
      {"struct LineWidthsConfig",
       {field<&LineWidthsConfig::stroke>("stroke", K::Width),
        field<&LineWidthsConfig::highlighter>("highlighter", K::Width),
        field<&LineWidthsConfig::eraser>("eraser", K::Width),
        field<&LineWidthsConfig::text>("text", K::Width)}},
      {"struct UiConfig",
       {struct_field<&UiConfig::toolbar_position>("toolbarPosition", StructKind::Position),
        struct_field<&UiConfig::toolbar_window_position>("toolbarWindowPosition", StructKind::Position)}},
      {"struct ToolbarPositionConfig",
       {field<&ToolbarPositionConfig::left>("left", K::F64),
        field<&ToolbarPositionConfig::top>("top", K::F64),
        field<&ToolbarPositionConfig::coord_space>("coordSpace", K::OptStr)}},
  }};
  return specs[static_cast<std::size_t>(kind)];
}

// Position of the field with that key, or the number of fields.
std::size_t field_index(StructKind kind, std::string_view key) {
  // A linear search over the table, legacy fields included. For General "dragMode" gives 0 and
  // "locale" gives 3, while an unknown key gives 19, the number of fields.
  const auto& fields = spec_of(kind).fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) return i;
  }
  return fields.size();
}
}  // namespace

// Each of these overloads uses the enum value as an unchecked index, so a new enumerator needs its
// text in the array at the same position.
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

// The general settings when the whole "general" member is absent: the defaults, but with drag_mode
// none, so that a mode nobody gave stays distinct from a chosen one.
GeneralConfig general_config_for_missing_member() {
  GeneralConfig general;
  general.drag_mode.reset();
  return general;
}

// The starting point when "general" is present, before its fields are read. It differs from an
// absent member in one more value: without its key, whiteboard_preserve_drawings is false.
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
  // Whole numbers from 1 to 8 count as full units and become hundredths. What is then still below
  // 100, namely 0 and 9 to 99, gives the default width.
  if (width >= 1 && width <= 8) {
    width *= 100;
  } else if (width < 100) {
    return kDefaultLineWidth;
  }
  // Finds the nearest step. A width of 3 becomes 300, which is 49 from 251 and 25 from 325, so the
  // result is 325. Anything above 920 ends at 920, and 132, which is 17 from both 115 and 149,
  // stays at 115.
  std::uint32_t best = kWidthSteps[0];
  // The larger value comes first in each subtraction, as an unsigned difference below zero would
  // wrap to a huge distance.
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
  // Rejects NaN, infinities and values that do not fit before any cast. These give the default
  // width, not an error, so a bad width does not fail the whole read.
  if (!std::isfinite(number) || number < 0.0 || number > kMaxU32) return kDefaultLineWidth;
  // A whole number goes to snap_line_width as it is, so 251 stays 251. A number with a fraction is
  // taken in units and scaled: 2.5 becomes 250 and snaps to 251.
  if (number == std::floor(number)) return snap_line_width(static_cast<std::uint32_t>(number));
  const double hundredths = std::round(number * 100.0);  // halves away from zero
  // The scaling can leave the range even when the number itself was inside it, so the check is
  // repeated before the cast.
  if (hundredths > kMaxU32) return kDefaultLineWidth;
  return snap_line_width(static_cast<std::uint32_t>(hundredths));
}

ToolbarPositionConfig sanitize_toolbar_position(ToolbarPositionConfig position) {
  // One bad coordinate discards the whole position, coordinate space included, rather than mixing
  // a given value with a default one.
  if (!std::isfinite(position.left) || !std::isfinite(position.top)) return ToolbarPositionConfig{};
  // An unknown coordinate space is dropped while the coordinates are kept. The reader itself
  // accepts any string here.
  if (position.coord_space && *position.coord_space != "logical" && *position.coord_space != "physical") {
    position.coord_space.reset();
  }
  return position;
}

// Gives the field's index in the table, or the number of fields for an unknown key.
std::size_t match_general_config_field(std::string_view key) { return field_index(StructKind::General, key); }

std::size_t match_shortcuts_field(std::string_view key) { return field_index(StructKind::Shortcuts, key); }

// ---------------------------------------------------------------------------------------------
// Reading. One typed reader consumes a stream of JSON events, from the text (with positions for
// the messages) or from an already parsed value (command arguments, no positions).

namespace {

// Shortcuts whose absence fails the read (the others have defaults).
constexpr std::size_t kRequiredShortcuts = 2;

// Where an error is reported: an offset into the text, or nothing for a parsed value.
using Offset = std::optional<std::size_t>;

struct ReadFailure {
  std::string message;
  Offset offset;
};

// Fills the record at `root` from events that must come in document order: a key before each value
// of an object, and a close for each open. A method that returns false has recorded the failure,
// and the caller must stop there. The record must be of the type that root_kind names and must
// outlive the reader.
class TypedReader {
 public:
  TypedReader(StructKind root_kind, void* root) : root_kind_(root_kind), root_(root) {}

  std::optional<ReadFailure>& failure() { return failure_; }
  // True once the outermost record has been closed, so a scalar at the top level never gets this
  // far.
  bool finished() const { return root_done_; }

  bool on_scalar(const nlohmann::json& value, Offset end) {
    Slot slot;
    if (!next_slot(slot, end)) return false;
    // The value belongs to an unknown key or lies inside a skipped container, so it is accepted
    // without a look at its type.
    if (slot.skip) return true;
    return apply_scalar(slot, value, end);
  }

  // `begin` is the offset of the bracket, `after` the offset just past it.
  bool on_open(bool object, Offset begin, Offset after) {
    Slot slot;
    if (!next_slot(slot, after)) return false;
    if (slot.skip) {
      // A skipped container still gets a frame, so that its close event removes that frame and not
      // the one of the record around it.
      frames_.push_back(Frame::skip());
      return true;
    }
    switch (slot.kind) {
      case FieldKind::Struct:
      case FieldKind::OptStruct: {
        // The record is reset to its defaults before its first field arrives, so fields that never
        // come keep those defaults.
        void* target = prepare_struct(slot);
        frames_.push_back(Frame::structure(slot.nested, target, object));
        return true;
      }
      case FieldKind::Enum:
        // Read whatever it holds, as long as it is well-formed; it is no known text.
        slot.field->codec->read(slot.member, std::nullopt);
        frames_.push_back(Frame::skip());
        return true;
      // A container where a plain value belongs. The error points at the bracket itself, whereas a
      // wrong scalar is reported at its end.
      default:
        return fail(json::invalid_type(object ? nlohmann::json::object() : nlohmann::json::array(),
                                       expected_text(slot.kind)),
                    begin);
    }
  }

  // Only notes which field the next value belongs to; the value itself comes with the next
  // on_scalar or on_open. The caller must be inside an object, since the innermost frame is used
  // unchecked.
  bool on_key(std::string_view key, Offset after) {
    Frame& frame = frames_.back();
    if (frame.skipping) return true;
    const auto& fields = spec_of(frame.kind).fields;
    // One past the last field means an unknown key, and next_slot then skips the value. Unknown
    // keys are thus ignored, even when repeated.
    frame.pending = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      // Bit i stands for field i. A second "theme" in one record fails here, before its value is
      // read.
      if (frame.seen & (1u << i)) return fail(fmt::format("duplicate field `{}`", key), after);
      frame.seen |= 1u << i;
      frame.pending = i;
      break;
    }
    return true;
  }

  bool on_close(Offset after) {
    // A copy, because the frame is removed below.
    Frame frame = frames_.back();
    // Only Shortcuts has fields that must be given. They are its first kRequiredShortcuts table
    // entries, toggleDrawing and clearDrawing, so moving entries in the table changes which ones
    // are required.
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
  // One open container. Frames are stacked as the containers nest, and `target` points into the
  // record that the root frame's target holds.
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

  // Where the next value goes, as worked out by next_slot: the root, a field of the innermost
  // record, or nowhere when `skip` is set.
  struct Slot {
    bool skip = false;
    FieldKind kind = FieldKind::Struct;
    StructKind nested = StructKind::AppConfig;
    const FieldSpec* field = nullptr;  // none for the root
    void* member = nullptr;            // the field's member in the record being read
    bool root = false;
  };

  bool fail(std::string message, Offset offset) {
    failure_ = ReadFailure{std::move(message), offset};
    return false;
  }

  bool next_slot(Slot& slot, Offset error_offset) {
    // With no frame open the value is the root. It is treated as a nested record without a table
    // entry, so `field` and `member` stay null and must not be used for it.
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
      // Counts the element even when it turns out to be one too many. In an array an extra element
      // is an error, unlike an unknown key in an object.
      index = frame.count++;
      // TextEvents::fix_trailing recognises this failure by its exact text, so the two must change
      // together.
      if (index >= fields.size()) return fail("trailing characters", error_offset);
    }
    slot.kind = fields[index].kind;
    slot.nested = fields[index].nested;
    slot.field = &fields[index];
    // Turns the table entry into the address of the member inside the record being filled.
    slot.member = fields[index].member(frame.target);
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
    // An optional record comes into being here, so an empty object gives a record of defaults
    // while null gives none.
    void* target = field_struct(slot, true);
    reset_struct(slot.nested, target, false);
    return target;
  }

  // Sets what a record holds when its fields are not given. This is not always the type's own
  // default, so the cases for AppConfig and General adjust it.
  static void reset_struct(StructKind kind, void* target, bool is_root) {
    switch (kind) {
      case StructKind::AppConfig: {
        auto& config = *static_cast<AppConfig*>(target);
        config = AppConfig{};
        // Text without a "configVersion" reads as version 0, which keeps it apart from text that
        // states a version.
        config.config_version = 0;
        // Applies if "general" never comes. If it does, on_open resets the member again with
        // general_config_for_missing_fields.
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

  // The nested record a Struct/OptStruct field stands for (created for an optional one); an
  // optional one read as null is none.
  static void* field_struct(const Slot& slot, bool create) {
    // A plain nested record is part of its owner, so its address is the member's address and there
    // is nothing to create.
    if (slot.kind == FieldKind::Struct) return slot.member;
    if (!create) {
      slot.field->optional->reset(slot.member);
      return nullptr;
    }
    return slot.field->optional->emplace(slot.member);
  }

  // Takes a reader's answer: the value for `set`, or the reader's message as the failure.
  template <typename T, typename Set>
  bool take(const json::ReadResult<T>& read, Offset end, Set&& set) {
    // On a failed read `set` is not called, and the member keeps the default from reset_struct.
    if (!read) return fail(read.error(), end);
    set(*read);
    return true;
  }

  bool apply_scalar(const Slot& slot, const nlohmann::json& value, Offset end) {
    switch (slot.kind) {
      case FieldKind::Struct:
        // Also the way out for a root that is a scalar, null included: the message then names the
        // expected record from the table.
        return fail(json::invalid_type(value, spec_of(slot.nested).expected), end);
      case FieldKind::OptStruct:
        if (!value.is_null()) return fail(json::invalid_type(value, spec_of(slot.nested).expected), end);
        field_struct(slot, false);
        return true;
      case FieldKind::U32:
        return take(json::read_u32(value), end, [&](std::uint32_t v) { member<std::uint32_t>(slot) = v; });
      case FieldKind::Str:
        return take(json::read_string(value), end, [&](const std::string& v) { member<std::string>(slot) = v; });
      case FieldKind::OptStr:
        if (value.is_null()) {
          member<std::optional<std::string>>(slot).reset();
          return true;
        }
        return take(json::read_string(value), end,
                    [&](const std::string& v) { member<std::optional<std::string>>(slot) = v; });
      case FieldKind::Bool:
        return take(json::read_bool(value), end, [&](bool v) { member<bool>(slot) = v; });
      case FieldKind::F64:
        return take(json::read_f64(value), end, [&](double v) { member<double>(slot) = v; });
      case FieldKind::Width:
        return take(json::read_f64(value), end,
                    [&](double v) { member<std::uint32_t>(slot) = line_width_from_number(v); });
      case FieldKind::Enum:
        // Enums never fail a read. A number, a boolean or null is handed on as no text, which
        // gives the first value, or none for an optional enum.
        slot.field->codec->read(slot.member, value.is_string() ? std::optional<std::string_view>(
                                                                     value.get_ref<const std::string&>())
                                                               : std::nullopt);
        return true;
    }
    return true;
  }

  template <typename T>
  static T& member(const Slot& slot) {
    // T must be the exact type of the member. apply_scalar picks it by kind, following the list at
    // FieldKind.
    return *static_cast<T*>(slot.member);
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

  bool null() { return scalar(nullptr, progress_.offset()); }
  bool boolean(bool value) { return scalar(value, progress_.offset()); }
  // The parser knows where a number ends only after taking the next byte, so the end is searched
  // for in the text instead of taken from the progress.
  bool number_integer(number_integer_t value) { return scalar(value, number_end()); }
  bool number_unsigned(number_unsigned_t value) { return scalar(value, number_end()); }
  bool number_float(number_float_t value, const string_t&) {
    const std::size_t end = number_end();
    if (!std::isfinite(value)) return syntax("number out of range", end);
    return scalar(value, end);
  }
  bool string(string_t& value) { return scalar(std::move(value), progress_.offset()); }
  bool binary(binary_t&) { return syntax("unexpected binary value", progress_.offset()); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(string_t& key) {
    // Remembered so that token_begin can start at the colon when the value arrives.
    prev_end_ = progress_.offset();
    return reader_.on_key(key, prev_end_);
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // The first error is kept. The position is mapped to the text first, and the innermost open
    // bracket is passed on so that the message can tell an object from an array.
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
    // Skips white space, at most one comma or colon, then white space again. In {"left": 12.5} the
    // key ends at offset 7, so the value begins at 9.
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
    // Takes every byte that can occur in a number. The parser has already accepted the number, so
    // its form is not checked again: 12.5 from offset 9 ends at 13.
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

  bool scalar(const nlohmann::json& value, std::size_t end) {
    // An element beyond the fields is reported where it begins.
    begin_of_value_ = token_begin();
    // Must come after token_begin, which starts from the end of the previous token.
    prev_end_ = end;
    const bool ok = reader_.on_scalar(value, end);
    if (!ok) fix_trailing(begin_of_value_);
    return ok;
  }

  bool open(bool object) {
    const std::size_t after = progress_.offset();
    // The parser has just consumed the bracket, which is one byte long, so it began one byte
    // earlier.
    const std::size_t begin = after == 0 ? 0 : after - 1;
    prev_end_ = after;
    // Skipped containers count too, so the limit holds for values under unknown keys as well.
    if (containers_.size() >= json::kMaxDepth) return syntax("recursion limit exceeded", after);
    containers_.push_back(object ? '{' : '[');
    const bool ok = reader_.on_open(object, begin, after);
    if (!ok) fix_trailing(begin);
    return ok;
  }

  bool close() {
    prev_end_ = progress_.offset();
    // Keeps the brackets in step with open(), for both the depth limit and the error messages.
    containers_.pop_back();
    return reader_.on_close(prev_end_);
  }

  // For an element beyond the last field, the reader was given an offset at or near the element's
  // end. This moves the error to just past the element's first byte, so one that begins at offset
  // 20 is reported at 21, but never past the end of the text.
  void fix_trailing(std::size_t begin) {
    auto& failure = reader_.failure();
    if (failure && failure->message == "trailing characters") {
      failure->offset = std::min(begin + 1, progress_.text().size());
    }
  }

  bool syntax(std::string message, std::size_t offset) {
    // Returning false from a handler makes the SAX parser stop, and read_text then picks the error
    // up.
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
  // A failure without an offset is shown at the start of the text.
  const auto at = json::line_column(text, failure.offset.value_or(0));
  return json::JsonError{failure.message, at.line, at.column}.display();
}

template <typename T>
std::expected<T, std::string> read_text(std::string_view text, StructKind kind) {
  // The reader writes into this object through an untyped pointer, so T must be the record type
  // that `kind` names.
  T result{};
  TypedReader reader(kind, &result);
  // A byte-order mark is no white space here.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    // nlohmann's parser would pass over the mark silently, so the text is refused before it gets
    // there.
    return std::unexpected(with_position(text, {"expected value", 1}));
  }
  json::ReadProgress progress(text);
  TextEvents events(progress, reader);
  // The parse is strict, so anything but white space after the root value is an error as well.
  const bool ok = nlohmann::json::sax_parse(progress.begin(), progress.end(), &events);
  // A failure of the typed reader also makes the parse return false, so the recorded reasons are
  // looked at before the plain result.
  if (auto& failure = reader.failure()) return std::unexpected(with_position(text, *failure));
  if (auto& error = events.error()) return std::unexpected(with_position(text, *error));
  // The last resort when the parse stopped and neither side recorded a reason; it is reported at
  // the end of the text.
  if (!ok || !reader.finished()) {
    return std::unexpected(with_position(text, {"EOF while parsing a value", text.size()}));
  }
  return result;
}

// Walks an already parsed value; the messages carry no position.
bool walk(const nlohmann::json& value, TypedReader& reader) {
  // Sends the same events as the text parser, depth first, so both sources follow the same rules
  // for fields, defaults and failures.
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      if (!reader.on_open(true, std::nullopt, std::nullopt)) return false;
      // nlohmann::json holds its object members sorted by key, each key once. Duplicates therefore
      // cannot show up here, and of several bad members the first by key is reported.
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
    default: return reader.on_scalar(value, std::nullopt);
  }
}

template <typename T>
std::expected<T, std::string> read_value(const nlohmann::json& value, StructKind kind) {
  T result{};
  TypedReader reader(kind, &result);
  // Unlike the text form, the message is returned without a line and column.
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

std::expected<Shortcuts, std::string> shortcuts_from_json(const nlohmann::json& value) {
  return read_value<Shortcuts>(value, StructKind::Shortcuts);
}

std::expected<ToolbarPositionConfig, std::string> toolbar_position_from_json(const nlohmann::json& value) {
  return read_value<ToolbarPositionConfig>(value, StructKind::Position);
}

std::expected<std::string, std::string> text_from_json(const nlohmann::json& value) {
  return json::read_string(value);
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Shortest text that reads back as the same number, always with a fraction or an exponent:
// 15 -> "15.0", 1e20 -> "1e20", 0.0001 -> "0.0001", 1.5e-7 -> "1.5e-7".
std::string format_float(double value) {
  // JSON has no text for NaN or the infinities, so they are written as null.
  if (!std::isfinite(value)) return "null";
  if (value == 0.0) return json::float_text(value);
  const json::DecimalDigits d = json::shortest_digits(value);
  // Written out in full while the decimal point stays near the digits, else with an exponent.
  if (d.point > -5 && d.point <= 16) return json::float_text(value);
  // Puts the decimal point after the first digit, so the exponent is one less than `point`. For
  // 1.5e-7 the digits are "15" and the point is -6, which gives "1.5e-7". Similarly 1e16 has point
  // 17 and is written with an exponent, while 1e15 has 16 and is written in full.
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += 'e';
  out += std::to_string(d.point - 1);
  return out;
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Read as unsigned char, so that the bytes of UTF-8 sequences, 0x80 and up, do not turn negative
  // and pass for control characters below.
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

// Builds the text as the calls come in and does not check their order: a value or nested object
// needs an open object, and a nested one also needs key() first. take() moves the text out, so it
// is the last call.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void open() {
    out_ += '{';
    members_.push_back(0);
  }
  void close() {
    // An object without members stays "{}" in the indented form too, with no line break inside.
    const bool empty = members_.back() == 0;
    // Removed before the indent is written, so that the closing brace lines up with the line that
    // opened the object.
    members_.pop_back();
    if (pretty_ && !empty) {
      out_ += '\n';
      indent();
    }
    out_ += '}';
  }
  void key(std::string_view name) {
    // The count of the innermost object decides on the comma: none before its first member, one
    // before each later one.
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
  // Two spaces for each open object, so the root's members are indented by two and those of
  // "general" by four.
  void indent() { out_.append(members_.size() * 2, ' '); }

  bool pretty_;
  std::string out_;
  // One entry for each open object, holding the number of members written so far.
  std::vector<int> members_;
};

// The same members as a JSON value; a number that is not finite is null, as in the text.
class JsonValueWriter {
 public:
  void open() {
    // The first open makes the root; a later one makes a member of the innermost object under the
    // name that key() left behind.
    nlohmann::json& target = open_.empty() ? root_ : (*open_.back())[std::string(key_)];
    target = nlohmann::json::object();
    // The pointer stays valid while more members are added to the parent, because nlohmann::json
    // keeps objects in a std::map, whose elements do not move.
    open_.push_back(&target);
  }
  void close() { open_.pop_back(); }
  void key(std::string_view name) { key_ = name; }

  void text(std::string_view name, std::string_view value) { set(name, value); }
  void boolean(std::string_view name, bool value) { set(name, value); }
  void number(std::string_view name, std::uint64_t value) { set(name, value); }
  void real(std::string_view name, double value) {
    if (std::isfinite(value)) {
      set(name, value);
    } else {
      set(name, nullptr);
    }
  }
  void null(std::string_view name) { set(name, nullptr); }

  nlohmann::json take() { return std::move(root_); }

 private:
  void set(std::string_view name, nlohmann::json value) { (*open_.back())[std::string(name)] = std::move(value); }

  nlohmann::json root_;
  std::vector<nlohmann::json*> open_;
  // Only a view, used by the open() that follows key(). The names come from string literals in the
  // field table, so they outlive it.
  std::string_view key_;
};

// Writes a record's fields in table order. Legacy fields, and optional texts and records that
// are none, are left out; an optional enum that is none is null.
template <typename Out>
void write_struct(Out& w, StructKind kind, const void* record) {
  // Out is Writer or JsonValueWriter. They share the same member functions, so a kind added here
  // needs support in both.
  w.open();
  // The members are only read; the table hands them out without const.
  void* owner = const_cast<void*>(record);
  for (const FieldSpec& field : spec_of(kind).fields) {
    if (!field.written) continue;
    const void* member = field.member(owner);
    switch (field.kind) {
      case FieldKind::U32:
      // A width is written in its stored hundredths. Reading it back changes nothing, since a step
      // such as 251 is a whole number and its own nearest step.
      case FieldKind::Width: w.number(field.key, *static_cast<const std::uint32_t*>(member)); break;
      case FieldKind::Str: w.text(field.key, *static_cast<const std::string*>(member)); break;
      case FieldKind::Bool: w.boolean(field.key, *static_cast<const bool*>(member)); break;
      case FieldKind::F64: w.real(field.key, *static_cast<const double*>(member)); break;
      case FieldKind::OptStr:
        if (const auto& text = *static_cast<const std::optional<std::string>*>(member)) w.text(field.key, *text);
        break;
      case FieldKind::Enum:
        // An optional enum that is none must not be written as its first text. The null written
        // instead is read back as none.
        if (auto text = field.codec->write(member)) {
          w.text(field.key, *text);
        } else {
          w.null(field.key);
        }
        break;
      case FieldKind::Struct:
        w.key(field.key);
        write_struct(w, field.nested, member);
        break;
      case FieldKind::OptStruct:
        // The key is written only once the record is known to exist, as a key without a value
        // would break the text.
        if (const void* nested = field.optional->get(member)) {
          w.key(field.key);
          write_struct(w, field.nested, nested);
        }
        break;
    }
  }
  w.close();
}

}  // namespace

std::string serialize_app_config_json(const AppConfig& config) {
  Writer w(false);
  write_struct(w, StructKind::AppConfig, &config);
  return w.take();
}

std::string serialize_app_config_pretty(const AppConfig& config) {
  Writer w(true);
  write_struct(w, StructKind::AppConfig, &config);
  return w.take();
}

nlohmann::json app_config_to_json_value(const AppConfig& config) {
  // Takes the same path through the table as the text forms, so the keys and omissions are the
  // same. The member order is not kept, as nlohmann::json sorts by key.
  JsonValueWriter w;
  write_struct(w, StructKind::AppConfig, &config);
  return w.take();
}

}  // namespace scorvel::config
