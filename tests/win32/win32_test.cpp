// Registry reads, the build number and its flags, the monitor under the pointer and wide texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "monitor/monitor.h"
#include "platform/fake/desktop.h"
#include "platform/fake/registry.h"
#include "win32/registry.h"
#include "win32/wide.h"

namespace scorvel::win32 {
namespace {

using platform::RegistryRoot;
using platform::RegistryType;

// The fake must hold the value under the very key the build number is read from, or every case
// would look like a missing value.
constexpr const char* kKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Counts reads, to see that each flag reads the registry once.
struct CountingRegistry final : platform::RegistryView {
  std::expected<platform::RegistryValue, platform::RegistryFailure> read(RegistryRoot root, const std::string& key,
                                                                         const std::string& name) override {
    // Counted before the lookup, so a read that fails counts as well.
    ++reads;
    return inner.read(root, key, name);
  }
  // Tests store values straight into this registry; storing does not change the count.
  platform::fake::FakeRegistry inner;
  int reads = 0;
};

TEST(RegistryRead, RefusesTypesAboveQwordAndPassesOthersRaw) {
  platform::fake::FakeRegistry registry;
  // The first member is the raw type number and the second the raw bytes. Type 12 lies just above
  // the 64-bit integer type, 11, which is the highest one let through.
  registry.values[{RegistryRoot::CurrentUser, "K", "big"}] = {12, {1, 2}};
  registry.values[{RegistryRoot::CurrentUser, "K", "qword"}] = {11, {1, 2, 3, 4, 5, 6, 7, 8}};
  registry.set_dword(RegistryRoot::CurrentUser, "K", "dword", 1);

  auto refused = read_registry_string(registry, RegistryRoot::CurrentUser, "K", "big");
  ASSERT_FALSE(refused);
  // A refused type and a missing value must stay distinguishable: 222 here, 2 for the absent name
  // below.
  EXPECT_EQ(refused.error().code, 222u);
  auto qword = read_registry_string(registry, RegistryRoot::CurrentUser, "K", "qword");
  ASSERT_TRUE(qword);
  // Despite the reader's name, nothing is converted to text: the eight bytes come back as stored,
  // and the caller has to look at the type.
  EXPECT_EQ(qword->data.size(), 8u);
  auto dword = read_registry_string(registry, RegistryRoot::CurrentUser, "K", "dword");
  ASSERT_TRUE(dword);
  EXPECT_EQ(dword->type, 4u);
  auto missing = read_registry_string(registry, RegistryRoot::CurrentUser, "K", "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 2u);
}

TEST(BuildNumber, ParsesTheRegistryTextAndDerivesBothFlags) {
  struct Case {
    const char* name;
    std::optional<std::u16string> text;  // none: value missing
    RegistryType type;
    // None means the value could not be read as an unsigned 32-bit number; both flags are then
    // false.
    std::optional<std::uint32_t> build;
    bool capture_exclusion;
    bool windows_11;
  };
  // Capture exclusion starts at build 19041 and Windows 11 at 22000, so 19045 has the first flag
  // without the second, and 19040 has neither. Blanks around the number, one leading plus sign and
  // trailing NULs are tolerated; the explicit length 7 keeps the two NULs after the five digits.
  // Only the two plain string types are parsed, so the same digits stored as binary or
  // multi-string give no build.
  const std::vector<Case> cases = {
      {"Windows 11", u"22631", RegistryType::String, 22631, true, true},
      {"first Windows 11 build", u"22000", RegistryType::String, 22000, true, true},
      {"Windows 10 22H2", u"19045", RegistryType::String, 19045, true, false},
      {"first build with capture exclusion", u"19041", RegistryType::String, 19041, true, false},
      {"just below", u"19040", RegistryType::String, 19040, false, false},
      {"blanks and a plus sign", u"  +22631 \t", RegistryType::ExpandString, 22631, true, true},
      {"trailing NULs", std::u16string(u"22631\0\0", 7), RegistryType::String, 22631, true, true},
      {"letters", u"22631a", RegistryType::String, std::nullopt, false, false},
      {"minus", u"-1", RegistryType::String, std::nullopt, false, false},
      {"two plus signs", u"++1", RegistryType::String, std::nullopt, false, false},
      {"empty", u"   ", RegistryType::String, std::nullopt, false, false},
      {"largest", u"4294967295", RegistryType::String, 4294967295u, true, true},
      {"above 32 bits", u"4294967296", RegistryType::String, std::nullopt, false, false},
      {"not text", u"22631", RegistryType::Binary, std::nullopt, false, false},
      {"multi-string", u"22631", RegistryType::MultiString, std::nullopt, false, false},
      {"missing", std::nullopt, RegistryType::String, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry and new flags for each row, since a flag keeps its first answer and would
    // carry it into the next row.
    CountingRegistry registry;
    if (c.text) registry.inner.set_string(RegistryRoot::LocalMachine, kKey, "CurrentBuildNumber", *c.text, c.type);
    EXPECT_EQ(windows_build_number(registry), c.build);

    BuildFlags flags;
    // The direct call above has already read once; from here only the reads of the flags count.
    registry.reads = 0;
    EXPECT_EQ(flags.supports_capture_exclusion(registry), c.capture_exclusion);
    EXPECT_EQ(flags.is_windows_11(registry), c.windows_11);
    // One read for each flag: they do not share the build number, and a missing or malformed value
    // costs the same two reads.
    EXPECT_EQ(registry.reads, 2);
  }
}

TEST(BuildNumber, EachFlagIsWorkedOutOnceAndKept) {
  CountingRegistry registry;
  registry.inner.set_string(RegistryRoot::LocalMachine, kKey, "CurrentBuildNumber", u"22631");
  BuildFlags flags;
  EXPECT_TRUE(flags.supports_capture_exclusion(registry));
  // A changed value is not read again.
  registry.inner.set_string(RegistryRoot::LocalMachine, kKey, "CurrentBuildNumber", u"1");
  EXPECT_TRUE(flags.supports_capture_exclusion(registry));
  // This flag was not asked before the change, so it reads now and sees build 1. The repeated call
  // shows that a false answer is kept too, which leaves two reads for four calls.
  EXPECT_FALSE(flags.is_windows_11(registry));
  EXPECT_FALSE(flags.is_windows_11(registry));
  EXPECT_EQ(registry.reads, 2);
}

TEST(WideText, UnitsFollowedByOneNul) {
  // Even an empty text yields one unit, so the result can always be handed on as a terminated
  // string.
  EXPECT_EQ(to_wide_nul(""), std::vector<char16_t>{u'\0'});
  EXPECT_EQ(to_wide_nul("com.vumo.scorvel-sim"),
            (std::vector<char16_t>{u'c', u'o', u'm', u'.', u'v', u'u', u'm', u'o', u'.', u's', u'c', u'o', u'r',
                                   u'v', u'e', u'l', u'-', u's', u'i', u'm', u'\0'}));
  // The first character fits one unit. The second, U+1F58A, lies above U+FFFF and takes a
  // surrogate pair: 0xF58A remains after subtracting 0x10000, its upper bits give 0xD83D and its
  // lower ten 0xDD8A.
  EXPECT_EQ(to_wide_nul("\xE6\xB3\xA8\xF0\x9F\x96\x8A"), (std::vector<char16_t>{0x6CE8, 0xD83D, 0xDD8A, 0}));
}

}  // namespace
}  // namespace scorvel::win32

namespace scorvel::monitor {
namespace {

TEST(MonitorAtCursor, FindsTheMonitorUnderThePointerOrNone) {
  platform::fake::FakeDesktop desktop;
  // Rectangles are x, y, width and height in one shared space, where monitors left of or above the
  // main one have negative origins. "left" thus covers x from -1280 to -1.
  desktop.monitor_list = {
      {"left", {-1280, 0, 1280, 1024}, {-1280, 0, 1280, 984}, 1.0, false},
      {"main", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.5, true},
      {"top", {0, -1080, 1920, 1080}, {0, -1080, 1920, 1080}, 1.0, false},
  };
  struct Case {
    std::optional<platform::PhysicalPoint> cursor;
    std::optional<std::string> monitor;
  };
  // The point (-1, 1023) is on the last row of "left", below its second rectangle, which ends at
  // 984: the first, full rectangle decides. At (-1, -1) "left" has not begun vertically, nor "top"
  // horizontally.
  const std::vector<Case> cases = {
      {platform::PhysicalPoint{100, 100}, "main"},
      {platform::PhysicalPoint{-1, 1023}, "left"},
      {platform::PhysicalPoint{0, -1}, "top"},
      {platform::PhysicalPoint{-1, -1}, std::nullopt},      // a gap in the layout
      {platform::PhysicalPoint{2560, 100}, std::nullopt},   // right edge is outside
      {std::nullopt, std::nullopt},                          // pointer position unavailable
  };
  for (const auto& c : cases) {
    desktop.cursor = c.cursor;
    auto found = monitor_at_cursor(desktop);
    EXPECT_EQ(found ? std::optional(found->monitor.name) : std::nullopt, c.monitor);
    if (found) {
      // The result carries the pointer position it was found with, in the same shared coordinates
      // rather than relative to the monitor.
      EXPECT_EQ(found->cursor_x, c.cursor->x);
      EXPECT_EQ(found->cursor_y, c.cursor->y);
    }
  }
}

// Converting a double outside the integer's range is undefined in C++, so the limits have to be
// applied before the cast. Not-a-number compares false with both limits and needs its own answer,
// zero. Fractions are cut toward zero: -12.7 gives -12, not -13.
TEST(MonitorAtCursor, CoordinatesSaturateAndNotANumberIsZero) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(saturating_i32(std::nan("")), 0);
  EXPECT_EQ(saturating_i32(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_i32(-1e12), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_i32(inf), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_i32(-inf), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_i32(-12.7), -12);
  // The upper limit is exact as a double and must come through unchanged.
  EXPECT_EQ(saturating_i32(2147483647.0), 2147483647);
}

}  // namespace
}  // namespace scorvel::monitor
