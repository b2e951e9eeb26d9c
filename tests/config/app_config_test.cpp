/*
 * Pins the exact behaviour of reading and writing the configuration as JSON, from whole documents
 * down to single widths and toolbar positions. Most reader tests go through read_ok or
 * read_general, which turn text into a configuration, while failing texts are given straight to
 * deserialize_app_config and compared with full messages. The writer tests compare text character
 * by character, then feed it back to the reader to prove that both sides agree. Values that arrive
 * already parsed take a separate entry whose errors carry no line or column. The tests share no
 * state, so their order does not matter.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace scorvel::config {
namespace {

// A rejected text is recorded as a failure that names the text and the error, but the test goes
// on. The default configuration is returned then, so the caller's later checks have an object to
// look at.
AppConfig read_ok(const std::string& text) {
  auto result = deserialize_app_config(text);
  EXPECT_TRUE(result.has_value()) << text << " -> " << (result ? "" : result.error());
  return result.value_or(AppConfig{});
}

// Wraps the text as the `general` member of a document, so the part is read by the same path as a
// real file. The text must be a JSON value of its own, such as {} or [].
GeneralConfig read_general(const std::string& general_json) {
  return read_ok(R"({"general":)" + general_json + "}").general;
}

// A document without members is valid, but it does not equal default_app_config: the version is 0
// instead of 2 and the drag mode is unset instead of Off.
TEST(ConfigReader, EmptyDocumentGetsDocumentLevelDefaults) {
  const AppConfig config = read_ok("{}");
  EXPECT_EQ(config.config_version, 0u);
  EXPECT_EQ(config.shortcuts, default_shortcuts());
  EXPECT_EQ(config.general, general_config_for_missing_member());
  EXPECT_FALSE(config.general.drag_mode.has_value());
  EXPECT_TRUE(config.general.whiteboard_preserve_drawings);
  EXPECT_FALSE(config.ui.toolbar_position.has_value());
  EXPECT_FALSE(config.ui.toolbar_window_position.has_value());
  // White space around the value is fine.
  EXPECT_EQ(read_ok(" \t\r\n{}\n "), config);
}

// Three sets of general defaults exist, and two fields tell them apart. The complete default has
// drag mode Off and whiteboard_preserve_drawings true; a document without `general` gives unset
// and true; a `general` that lacks the fields gives unset and false. Merging any two of them would
// change how existing files are read.
TEST(ConfigReader, DefaultLevelsDifferAsDocumented) {
  const GeneralConfig level1 = default_app_config().general;
  EXPECT_EQ(level1.drag_mode, DragMode::Off);
  EXPECT_TRUE(level1.whiteboard_preserve_drawings);
  EXPECT_TRUE(level1.ink_taper);
  EXPECT_TRUE(level1.auto_start);
  EXPECT_EQ(level1.angle_snap_step, 15.0);
  EXPECT_EQ(level1.line_widths, (LineWidthsConfig{325, 325, 325, 325}));
  EXPECT_EQ(default_app_config().config_version, 2u);

  // `general` is present but empty here, so each field falls back by itself instead of the whole
  // part being replaced.
  const GeneralConfig level3 = read_general("{}");
  EXPECT_EQ(level3, general_config_for_missing_fields());
  EXPECT_FALSE(level3.drag_mode.has_value());
  EXPECT_FALSE(level3.whiteboard_preserve_drawings);
  EXPECT_TRUE(level3.ink_taper);
  EXPECT_TRUE(level3.auto_start);
  EXPECT_EQ(level3.line_widths.stroke, 325u);
  EXPECT_EQ(read_general("[]"), level3);

  // A document array too short to hold `general` gets the document level.
  EXPECT_EQ(read_ok("[2]").general, general_config_for_missing_member());
  // The single element is the version, by position, so it is kept while the parts after it take
  // their defaults.
  EXPECT_EQ(read_ok("[2]").config_version, 2u);
}

// Only toggleDrawing and clearDrawing must be given; the failure table below has the messages for
// leaving them out. The later three fall back to their default keys one by one.
TEST(ConfigReader, ShortcutsRequireTheFirstTwo) {
  // An empty string counts as given, so clearDrawing stays empty and does not return to its
  // default key.
  const AppConfig two = read_ok(R"({"shortcuts":{"toggleDrawing":"A","clearDrawing":""}})");
  EXPECT_EQ(two.shortcuts.toggle_drawing, "A");
  EXPECT_EQ(two.shortcuts.clear_drawing, "");
  EXPECT_EQ(two.shortcuts.toggle_penetration, "Ctrl+Shift+X");
  EXPECT_EQ(two.shortcuts.screenshot, "Alt+S");
  EXPECT_EQ(two.shortcuts.pin_from_clipboard, "Alt+D");

  // The array form follows the same rule by position: the third element replaces
  // togglePenetration, and the missing fourth gives the default screenshot key.
  const AppConfig array = read_ok(R"({"shortcuts":["A","B","C"]})");
  EXPECT_EQ(array.shortcuts.toggle_penetration, "C");
  EXPECT_EQ(array.shortcuts.screenshot, "Alt+S");
}

// A value that an enumeration does not know never fails the document, whatever its JSON type. This
// differs from booleans, numbers and strings, where a wrong type is an error.
TEST(ConfigReader, EnumerationsAreReadLeniently) {
  struct Case {
    std::string json;
    // Names are matched with their case, so "Light" is unknown and gives Dark while "light" is
    // taken. The nested object shows that an unusable value is skipped as a whole, leaving the
    // reader at the right place for what follows.
    ThemePreference theme;
  } themes[] = {{R"("Light")", ThemePreference::Dark}, {"1", ThemePreference::Dark},
                {"null", ThemePreference::Dark},       {R"("system")", ThemePreference::System},
                {R"("light")", ThemePreference::Light}, {R"({"a":[1,{}]})", ThemePreference::Dark}};
  for (const auto& c : themes) {
    EXPECT_EQ(read_general(R"({"theme":)" + c.json + "}").theme, c.theme) << c.json;
  }
  // An unknown drag mode reads as unset, not as Off, so "not chosen" stays distinct from a
  // deliberate "off".
  struct DragCase {
    std::string json;
    std::optional<DragMode> mode;
  } drags[] = {{R"("Hover")", std::nullopt}, {"null", std::nullopt}, {R"("hover")", DragMode::Hover},
               {R"("modifier")", DragMode::Modifier}, {R"("off")", DragMode::Off}, {"[]", std::nullopt}};
  for (const auto& c : drags) {
    EXPECT_EQ(read_general(R"({"dragMode":)" + c.json + "}").drag_mode, c.mode) << c.json;
  }
  // The array given for eraserMode is an unusable value, even though it contains a name, and
  // yields Stroke. The members after it are still read, which shows that the array was consumed
  // completely.
  const GeneralConfig others = read_general(
      R"({"eraserMode":["object"],"toolbarVisibility":"always","defaultEntryMode":"whiteboard",)"
      R"("whiteboardBackground":"black","laserMode":"writing","penCursorStyle":"dot",)"
      R"("crosshairCursorStyle":"dot"})");
  EXPECT_EQ(others.eraser_mode, EraserMode::Stroke);
  EXPECT_EQ(others.toolbar_visibility, ToolbarVisibility::Always);
  EXPECT_EQ(others.default_entry_mode, DefaultEntryMode::Whiteboard);
  EXPECT_EQ(others.whiteboard_background, WhiteboardBackground::Black);
  EXPECT_EQ(others.laser_mode, LaserMode::Writing);
  EXPECT_EQ(others.pen_cursor_style, PenCursorStyle::Dot);
  EXPECT_EQ(others.crosshair_cursor_style, CrosshairCursorStyle::Dot);
}

// Structures may also be written as arrays, whose elements are matched to fields by position.
// Reordering the fields, or inserting one in the middle, would therefore change the meaning of
// such arrays.
TEST(ConfigReader, ArrayFormsFollowDeclarationOrder) {
  // The three elements are the drag mode and the two dragging flags. The flags are still read
  // although the writer leaves them out.
  const GeneralConfig general = read_general(R"(["hover", true, false])");
  EXPECT_EQ(general.drag_mode, DragMode::Hover);
  EXPECT_TRUE(general.enable_dragging);
  EXPECT_FALSE(general.drag_requires_modifier);
  EXPECT_FALSE(general.whiteboard_preserve_drawings);  // level 3 for the rest

  // All parts are arrays here, nested ones included. The general part has its full 19 elements, so
  // a shift by one position would show up as a wrong value or a type error. The widths 2, 5, 8 and
  // 1.5 become 193, 547, 709 and 149.
  const AppConfig config = read_ok(
      R"([7, ["a","b","c","d","e"], [null,false,false,"zh-CN",true,true,30,"always","screen",)"
      R"("white","stroke","trail","pen","crosshair",false,false,[2,5,8,1.5],false,"light"],)"
      R"([[1.5,2,"physical"],null]])");
  EXPECT_EQ(config.config_version, 7u);
  EXPECT_EQ(config.shortcuts.pin_from_clipboard, "e");
  EXPECT_EQ(config.general.locale, "zh-CN");
  EXPECT_TRUE(config.general.preserve_drawings);
  EXPECT_EQ(config.general.angle_snap_step, 30.0);
  EXPECT_EQ(config.general.line_widths, (LineWidthsConfig{193, 547, 709, 149}));
  EXPECT_FALSE(config.general.auto_start);
  EXPECT_EQ(config.general.theme, ThemePreference::Light);
  ASSERT_TRUE(config.ui.toolbar_position.has_value());
  EXPECT_EQ(*config.ui.toolbar_position, (ToolbarPositionConfig{1.5, 2.0, "physical"}));
  EXPECT_FALSE(config.ui.toolbar_window_position.has_value());
}

// Keys that are not known are passed over at each level, and may even occur twice, as "nope" does;
// a repeated known key is an error.
TEST(ConfigReader, UnknownKeysAreSkippedButMustBeWellFormed) {
  const AppConfig config = read_ok(
      R"({"extra":{"deep":[1,{"x":null}]},"general":{"nope":[true],"inkTaper":false,"nope":1},)"
      R"("ui":{"toolbarPosition":{"left":3,"zzz":"q"}}})");
  // This member stands between the two unknown ones, so it is found only if the value before it
  // was skipped exactly.
  EXPECT_FALSE(config.general.ink_taper);
  ASSERT_TRUE(config.ui.toolbar_position);
  EXPECT_EQ(config.ui.toolbar_position->left, 3.0);
  // A position may be given in part; the missing coordinate becomes 0.
  EXPECT_EQ(config.ui.toolbar_position->top, 0.0);
  // Skipping still parses: the array inside the unknown member breaks off after its comma, and
  // that fails the whole document.
  EXPECT_FALSE(deserialize_app_config(R"({"extra":{"deep":[1,}})").has_value());
}

// An empty locale and an unset one are different states and must survive both reading and writing.
// The empty one is written as "", the unset one has no member at all.
TEST(ConfigReader, LocaleAndPositionsKeepTheirShape) {
  const AppConfig empty_locale = read_ok(R"({"general":{"locale":""}})");
  EXPECT_EQ(empty_locale.general.locale, std::optional<std::string>(""));
  EXPECT_NE(serialize_app_config_json(empty_locale).find(R"("locale":"")"), std::string::npos);

  const AppConfig null_locale = read_ok(R"({"general":{"locale":null}})");
  EXPECT_FALSE(null_locale.general.locale.has_value());
  EXPECT_EQ(serialize_app_config_json(null_locale).find("locale"), std::string::npos);

  EXPECT_FALSE(read_ok(R"({"ui":{"toolbarPosition":null}})").ui.toolbar_position.has_value());
}

// A text that must be refused and the complete message expected for it, including line and column.
struct FailureCase {
  const char* text;
  const char* message;
};

// The column counts from 1 and points at the last character read when the problem was noticed. For
// {"shortcuts":{}} the first 13 characters end at the colon, so the inner closing brace, where the
// missing field is noticed, is column 15. A wrong string is reported at its closing quote, a
// repeated key at the end of its second occurrence. An array with too many elements fails at the
// first character of the surplus one, whatever its type. Only the empty text has column 0.
TEST(ConfigReader, FailuresNameTheFirstProblemAndItsPlace) {
  const FailureCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"shortcuts":{}})", "missing field `toggleDrawing` at line 1 column 15"},
      {R"({"shortcuts":{"toggleDrawing":"a"}})", "missing field `clearDrawing` at line 1 column 34"},
      {R"({"shortcuts":[]})", "invalid length 0, expected struct Shortcuts with 5 elements at line 1 column 15"},
      {R"({"shortcuts":["a"]})",
       "invalid length 1, expected struct Shortcuts with 5 elements at line 1 column 18"},
      {R"({"general":{"inkTaper":"true"}})",
       R"(invalid type: string "true", expected a boolean at line 1 column 29)"},
      {R"({"general":{"inkTaper":null}})", "invalid type: null, expected a boolean at line 1 column 27"},
      {R"({"configVersion":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 20"},
      {R"({"configVersion":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {R"({"configVersion":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {R"({"general":{"angleSnapStep":"15"}})",
       R"(invalid type: string "15", expected f64 at line 1 column 32)"},
      {R"({"general":{"lineWidths":{"stroke":"3"}}})",
       R"(invalid type: string "3", expected f64 at line 1 column 38)"},
      {R"({"general":{"locale":5}})", "invalid type: integer `5`, expected a string at line 1 column 22"},
      {R"({"general":null})", "invalid type: null, expected struct GeneralConfig at line 1 column 15"},
      {R"({"ui":true})", "invalid type: boolean `true`, expected struct UiConfig at line 1 column 10"},
      {R"({"ui":{"toolbarPosition":7}})",
       "invalid type: integer `7`, expected struct ToolbarPositionConfig at line 1 column 26"},
      {R"({"general":{"lineWidths":null}})",
       "invalid type: null, expected struct LineWidthsConfig at line 1 column 29"},
      {R"({"shortcuts":{"toggleDrawing":[]}})",
       "invalid type: sequence, expected a string at line 1 column 30"},
      {R"({"general":{"autoStart":{}}})", "invalid type: map, expected a boolean at line 1 column 24"},
      {"[\"2\"]", R"(invalid type: string "2", expected u32 at line 1 column 4)"},
      {"true", "invalid type: boolean `true`, expected struct AppConfig at line 1 column 4"},
      {"[2,{\"toggleDrawing\":\"a\",\"clearDrawing\":\"b\"},{},{},5]", "trailing characters at line 1 column 51"},
      {"[2,{\"toggleDrawing\":\"a\",\"clearDrawing\":\"b\"},{},{},{}]", "trailing characters at line 1 column 51"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[2,]", "trailing comma at line 1 column 4"},
      {R"({"general":{},"general":{}})", "duplicate field `general` at line 1 column 23"},
      {"{\n  \"general\": {\n    \"theme\": 1,\n    \"theme\": 2\n  }\n}",
       "duplicate field `theme` at line 4 column 11"},
      {R"({"general":{"angleSnapStep":1e400}})", "number out of range at line 1 column 33"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto result = deserialize_app_config(c.text);
    // This has to stop the test, since an accepted text has no error for the next line to read.
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.message) << c.text;
  }
}

TEST(ConfigReader, ANulByteDoesNotEndTheText) {
  using namespace std::string_literals;
  // The suffix s makes a std::string with its full length. As a plain literal the text would end
  // at the NUL, leave just {} and be accepted. With it, the NUL is the third character and counts
  // as trailing text.
  EXPECT_EQ(deserialize_app_config("{}\0{\"general\":"s).error(), "trailing characters at line 1 column 3");
  auto inside = deserialize_app_config("{\"general\":{\"locale\":\"en\0\"}}"s);
  ASSERT_FALSE(inside.has_value());
  // Inside a string the NUL is refused as well, and the message names the character instead of
  // being cut off there.
  EXPECT_NE(inside.error().find("U+0000 (NUL)"), std::string::npos) << inside.error();
}

// Nesting is limited, so a hostile depth of 100000 brackets comes back as an ordinary error
// instead of exhausting the stack.
TEST(ConfigReader, DeepNestingFailsWithOneLine) {
  std::string deep = R"({"x":)";
  for (int i = 0; i < 100000; ++i) deep += '[';
  auto result = deserialize_app_config(deep);
  ASSERT_FALSE(result.has_value());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // column is left open, as it depends on the exact limit.
  EXPECT_EQ(result.error().rfind("recursion limit exceeded at line 1 column", 0), 0u) << result.error();
  EXPECT_EQ(result.error().find('\n'), std::string::npos);

  // The lower bound of the limit: 120 arrays inside the outer object, 121 levels in all, must
  // still be read, even under an unknown key.
  std::string fine = R"({"x":)" + std::string(120, '[') + std::string(120, ']') + "}";
  EXPECT_TRUE(deserialize_app_config(fine).has_value());
}

// Numbers of 100 and more are whole widths that move to the nearest step, and a tie goes down: 132
// is 17 away from both 115 and 149 and gives 115, while 133 gives 149. Below 100 only particular
// values have a step, such as 2 with 193 and 0.04 with 422; neighbours such as 3.25, 9 and 99 give
// 325.
TEST(LineWidths, FromNumberAndSnap) {
  // Negative, fractional large, infinite and NaN input, and anything above 4294967295, gives 325.
  // Converting a double that an unsigned 32-bit integer cannot hold is undefined in C++, so such
  // values have to be sorted out before the conversion.
  const struct {
    double number;
    std::uint32_t width;
  } cases[] = {{3, 325},       {2, 193},     {5, 547},   {8, 709},    {1.5, 149},      {3.25, 325},
               {0.04, 422},    {0.5, 325},   {0, 325},   {99, 325},   {100, 115},      {132, 115},
               {133, 149},     {171, 149},   {222, 193}, {288, 251},  {628, 547},      {629, 709},
               {814, 709},     {815, 920},   {5000, 920}, {-1, 325},  {4294967296.0, 325},
               {50000000.5, 325}, {2.5, 251}, {4, 422},  {9, 325},    {std::nan(""), 325},
               {std::numeric_limits<double>::infinity(), 325}, {4294967295.0, 920}};
  for (const auto& c : cases) {
    EXPECT_EQ(line_width_from_number(c.number), c.width) << c.number;
  }
  // Each step maps to itself, so a stored width does not drift when it is read and saved again.
  for (std::uint32_t step : {115u, 149u, 193u, 251u, 325u, 422u, 547u, 709u, 920u}) {
    EXPECT_EQ(snap_line_width(step), step);
  }
  // The reader applies the rule to every width, in both forms.
  EXPECT_EQ(read_general(R"({"lineWidths":{"stroke":2,"highlighter":1.5,"eraser":-1,"text":0.04}})").line_widths,
            (LineWidthsConfig{193, 149, 325, 422}));
  // Only the stroke width is given; the three missing ones take 325.
  EXPECT_EQ(read_general(R"({"lineWidths":[4]})").line_widths, (LineWidthsConfig{422, 325, 325, 325}));
}

// A coordinate that is not finite discards the whole position: {inf, 20, "logical"} becomes {0, 0}
// without a space, so the good 20 is lost too. An unknown space discards only itself and keeps the
// coordinates. Negative coordinates are valid.
TEST(ToolbarPosition, Sanitize) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    ToolbarPositionConfig in;
    ToolbarPositionConfig out;
  } cases[] = {
      {{10, 20, "logical"}, {10, 20, "logical"}},
      {{10, 20, "physical"}, {10, 20, "physical"}},
      {{10, 20, "Logical"}, {10, 20, std::nullopt}},
      {{10, 20, "other"}, {10, 20, std::nullopt}},
      {{inf, 20, "logical"}, {0, 0, std::nullopt}},
      {{1, std::nan(""), std::nullopt}, {0, 0, std::nullopt}},
      {{-5.5, 3, std::nullopt}, {-5.5, 3, std::nullopt}},
  };
  // The expected side never holds a NaN, which would not compare equal even to itself.
  for (const auto& c : cases) EXPECT_EQ(sanitize_toolbar_position(c.in), c.out);
}

// The result is the field's position in the array form: lineWidths is 16, the seventeenth element.
// An unknown name gives the number of fields, 19 or 5, one past the last valid position. Case
// matters, so "screenShot" is unknown.
TEST(FieldNames, MatchPositions) {
  EXPECT_EQ(match_general_config_field("dragMode"), 0u);
  EXPECT_EQ(match_general_config_field("locale"), 3u);
  EXPECT_EQ(match_general_config_field("lineWidths"), 16u);
  EXPECT_EQ(match_general_config_field("theme"), 18u);
  EXPECT_EQ(match_general_config_field("Theme"), 19u);
  EXPECT_EQ(match_general_config_field(""), 19u);
  EXPECT_EQ(match_shortcuts_field("toggleDrawing"), 0u);
  EXPECT_EQ(match_shortcuts_field("pinFromClipboard"), 4u);
  EXPECT_EQ(match_shortcuts_field("screenShot"), 5u);
}

// The exact text for the defaults, member order included. The unset locale, both unset toolbar
// positions and the two old dragging flags are absent, not null, which is why `ui` is an empty
// object.
constexpr const char* kDefaultCompact =
    R"({"configVersion":2,"shortcuts":{"toggleDrawing":"Ctrl+Shift+A","clearDrawing":"Ctrl+Shift+C",)"
    R"("togglePenetration":"Ctrl+Shift+X","screenshot":"Alt+S","pinFromClipboard":"Alt+D"},)"
    R"("general":{"dragMode":"off","preserveDrawings":false,"whiteboardPreserveDrawings":true,)"
    R"("angleSnapStep":15.0,"toolbarVisibility":"space","defaultEntryMode":"screen",)"
    R"("whiteboardBackground":"white","eraserMode":"stroke","laserMode":"trail","penCursorStyle":"pen",)"
    R"("crosshairCursorStyle":"crosshair","autoRevertToPen":false,"inkTaper":true,)"
    R"("lineWidths":{"stroke":325,"highlighter":325,"eraser":325,"text":325},"autoStart":true,)"
    R"("theme":"dark"},"ui":{}})";

TEST(ConfigWriter, CompactDefault) { EXPECT_EQ(serialize_app_config_json(default_app_config()), kDefaultCompact); }

// Covers what the compact default cannot show: an unset drag mode written as null, escapes in a
// string, filled positions and numbers with exponents.
TEST(ConfigWriter, PrettyLayout) {
  AppConfig config;
  config.general.drag_mode.reset();
  config.general.locale = "zh-\"CN\"\n";
  config.general.angle_snap_step = 22.5;
  config.ui.toolbar_position = ToolbarPositionConfig{12.0, -3.25, "logical"};
  // Without a coordSpace the member is left out. The exponents must appear without a plus sign or
  // leading zeros, as 1e21 and 1.5e-7.
  config.ui.toolbar_window_position = ToolbarPositionConfig{1e21, 1.5e-7, std::nullopt};
  // In a raw string the backslashes stand for themselves, so the locale line expects the escaped
  // output and not a real quote or line break. The indentation is part of the comparison.
  const std::string expected = R"({
  "configVersion": 2,
  "shortcuts": {
    "toggleDrawing": "Ctrl+Shift+A",
    "clearDrawing": "Ctrl+Shift+C",
    "togglePenetration": "Ctrl+Shift+X",
    "screenshot": "Alt+S",
    "pinFromClipboard": "Alt+D"
  },
  "general": {
    "dragMode": null,
    "locale": "zh-\"CN\"\n",
    "preserveDrawings": false,
    "whiteboardPreserveDrawings": true,
    "angleSnapStep": 22.5,
    "toolbarVisibility": "space",
    "defaultEntryMode": "screen",
    "whiteboardBackground": "white",
    "eraserMode": "stroke",
    "laserMode": "trail",
    "penCursorStyle": "pen",
    "crosshairCursorStyle": "crosshair",
    "autoRevertToPen": false,
    "inkTaper": true,
    "lineWidths": {
      "stroke": 325,
      "highlighter": 325,
      "eraser": 325,
      "text": 325
    },
    "autoStart": true,
    "theme": "dark"
  },
  "ui": {
    "toolbarPosition": {
      "left": 12.0,
      "top": -3.25,
      "coordSpace": "logical"
    },
    "toolbarWindowPosition": {
      "left": 1e21,
      "top": 1.5e-7
    }
  }
})";
  EXPECT_EQ(serialize_app_config_pretty(config), expected);
  // An empty object stays on one line instead of being opened and closed on two.
  EXPECT_NE(serialize_app_config_pretty(default_app_config()).find("\"ui\": {}\n}"), std::string::npos);
}

// A number is written with the fewest digits that read back as the same double, and whole values
// keep ".0" so they remain recognisable as floating point. Very large and very small values switch
// to exponents: 0.00001 is still written out, 0.000001 becomes 1e-6. JSON has no infinity, hence
// null.
TEST(ConfigWriter, FloatsAreShortestWithAFraction) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{15, "15.0"},           {0.1, "0.1"},     {1.0 / 3, "0.3333333333333333"},
               {1e16, "1e16"},         {1234567.0, "1234567.0"}, {0.0001, "0.0001"},
               {0.00001, "0.00001"}, {0.000001, "1e-6"},      {-2.5, "-2.5"},   {123456789012345680.0, "1.2345678901234568e17"},
               {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    AppConfig config;
    config.general.angle_snap_step = c.value;
    const std::string text = serialize_app_config_json(config);
    // The member name before and the comma after enclose the number, so a longer one such as 15.01
    // could not pass for a shorter one.
    EXPECT_NE(text.find(std::string(R"("angleSnapStep":)") + c.text + ","), std::string::npos) << text;
  }
}

// Each changed field differs from its default, so a field that the writer dropped or the reader
// ignored would show as a difference.
TEST(ConfigWriter, RoundTripKeepsEverythingButTheLegacyFlags) {
  AppConfig config;
  config.config_version = 9;
  config.shortcuts.screenshot = "Ctrl+\u00e9";
  config.general.drag_mode = DragMode::Modifier;
  config.general.enable_dragging = true;
  config.general.locale = "";
  // The sum is not the double 0.3 but 0.30000000000000004; rounding to fewer digits would read
  // back as another value.
  config.general.angle_snap_step = 0.1 + 0.2;
  config.general.theme = ThemePreference::System;
  // All four are steps already. Any other width would be snapped on reading and break the
  // comparison.
  config.general.line_widths = {115, 149, 709, 920};
  config.ui.toolbar_window_position = ToolbarPositionConfig{-100.5, 7, "physical"};
  for (const std::string& text : {serialize_app_config_json(config), serialize_app_config_pretty(config)}) {
    AppConfig back = read_ok(text);
    AppConfig expected = config;
    // The flag is not written, so it reads back as false whatever it was before.
    expected.general.enable_dragging = false;
    EXPECT_EQ(back, expected) << text;
  }
}

// The value built directly must match the parsed text, so the two ways of producing JSON cannot
// drift apart. Member order plays no part in this comparison.
TEST(ConfigWriter, JsonValueHasTheWrittenMembers) {
  AppConfig config;
  config.general.drag_mode.reset();
  const nlohmann::json value = app_config_to_json_value(config);
  EXPECT_EQ(value, nlohmann::json::parse(serialize_app_config_json(config)));
  EXPECT_TRUE(value["general"]["dragMode"].is_null());
  EXPECT_FALSE(value["general"].contains("locale"));
  EXPECT_FALSE(value["general"].contains("enableDragging"));
}

// The same rules applied to JSON that was parsed beforehand. There is no text position left, so
// the messages end without line and column.
TEST(CommandValues, GeneralAndWidthsFromParsedJson) {
  auto general = general_config_from_json(nlohmann::json::object());
  ASSERT_TRUE(general);
  EXPECT_EQ(*general, general_config_for_missing_fields());

  EXPECT_EQ(general_config_from_json(nlohmann::json::parse(R"({"preserveDrawings":null})")).error(),
            "invalid type: null, expected a boolean");
  // Element 0 is the drag mode, which takes a number as unset, so the first complaint comes from
  // the next element. The type error is met before the surplus twentieth element is.
  EXPECT_EQ(general_config_from_json(nlohmann::json(std::vector<int>(20, 0))).error(),
            "invalid type: integer `0`, expected a boolean");  // the 2nd element is enableDragging
  // The first 19 elements are all acceptable, so here the surplus 0 at the end is what gets
  // reported.
  EXPECT_EQ(general_config_from_json(nlohmann::json::parse("[null,false,false,null,false,false,15,\"space\",\"screen\","
                                                           "\"white\",\"stroke\",\"trail\",\"pen\",\"crosshair\","
                                                           "false,true,{},true,\"dark\",0]"))
                .error(),
            "trailing characters");
  EXPECT_EQ(general_config_from_json(nlohmann::json("x")).error(),
            R"(invalid type: string "x", expected struct GeneralConfig)");

  EXPECT_EQ(*line_widths_from_json(nlohmann::json::parse("[4]")), (LineWidthsConfig{422, 325, 325, 325}));
  EXPECT_EQ(line_widths_from_json(nlohmann::json::parse(R"({"stroke":2.5})"))->stroke, 251u);
  // A number without a matching step is corrected to 325; only a wrong type, as in the string case
  // below, is an error.
  EXPECT_EQ(line_widths_from_json(nlohmann::json::parse(R"({"stroke":-1})"))->stroke, 325u);
  EXPECT_EQ(line_widths_from_json(nlohmann::json::parse("[1,2,3,4,5]")).error(), "trailing characters");
  EXPECT_EQ(line_widths_from_json(nlohmann::json::parse(R"({"stroke":"3"})")).error(),
            R"(invalid type: string "3", expected f64)");
}

}  // namespace
}  // namespace scorvel::config
