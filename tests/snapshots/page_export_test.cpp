/*
 * Checks how a PNG data URL sent by a page becomes a new file in the exports folder. The payload
 * is decoded first, then its header is held against the overlay's size, and only then is the
 * folder resolved, created and written to, so a bad payload leaves nothing on disk. The decoder is
 * tested alone; the rest goes through the fixture's export_png, on a fake system and clock inside
 * a temporary folder. Configuration cells outlive a single test, so the fixture resets them before
 * and after each one.
 */
#include "snapshots/page_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/fake/clock.h"
#include "util/base64.h"
#include "util/png_codec.h"
#include "support/fake_app_world.h"
#include "support/log_capture.h"

namespace scorvel::snapshots {
namespace {

namespace fs = std::filesystem;
using ::scorvel::testing::read_file;
using ::scorvel::testing::TempDir;
using ::scorvel::testing::write_file;

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr ExportLimit kOverlay{1920, 1080};

// A real PNG of that size, as the page's canvas makes it.
std::string png_of(std::uint32_t width, std::uint32_t height) {
  // Widened to size_t before multiplying, so that large sides do not overflow 32 bits.
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0xFF);
  auto png = png::encode_rgba(rgba, width, height);
  return std::string(png->begin(), png->end());
}
// Only the header of a PNG that size: what a page could send instead of an image.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  // The length is given because the literal begins with NUL bytes and would otherwise make an
  // empty string.
  std::string bytes = kPngSignature + std::string("\0\0\0\x0dIHDR", 8);
  // PNG stores each side as four bytes, highest first: 1920 becomes 00 00 07 80.
  for (std::uint32_t side : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((side >> shift) & 0xFF));
  // Completes the header chunk; the last four bytes sit where its checksum belongs and are left at
  // zero. There is no image data after it.
  return bytes + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
}
std::string data_url_of(const std::string& bytes) {
  return "data:image/png;base64," + base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The payload starts after the first "base64," and offsets count from there: in
// "x;base64,QUJD;base64," the second semicolon is symbol 59 at offset 4. White space is dropped at
// both ends but refused inside, and padding has to be present and exact.
TEST(PageExportDataUrl, DecodesThePayloadAfterBase64) {
  const struct {
    const char* data_url;
    std::expected<std::string, std::string> result;
  } cases[] = {
      {"data:image/png;base64,iVBORw0KGgo=", kPngSignature},
      {"data:image/png;base64,\n  iVBORw0KGgo=\r\n", kPngSignature},
      {"iVBORw0KGgo=", kPngSignature},  // no "base64,": the whole text is the payload
      {"x;base64,QUJD;base64,", std::unexpected("png base64 decode failed: Invalid symbol 59, offset 4.")},
      {"data:image/png,iVBORw0KGgo=", std::unexpected("png base64 decode failed: Invalid symbol 58, offset 4.")},
      {"data:image/png;base64,iVBORw0KGgo", std::unexpected("png base64 decode failed: Invalid input length")},
      {"data:image/png;base64,QR==", std::unexpected("png base64 decode failed: Invalid padding")},
      {"data:image/png;base64,QQ==QQ==", std::unexpected("png base64 decode failed: Invalid symbol 81, offset 4.")},
      {"data:image/png;base64,iVBO Rw0KGgo=", std::unexpected("png base64 decode failed: Invalid symbol 32, offset 4.")},
      {"data:image/png;base64,iVBORw0K-_o=", std::unexpected("png base64 decode failed: Invalid symbol 45, offset 8.")},
      {"data:image/png;base64,", std::unexpected("png payload is empty")},
      {"data:image/png;base64,   ", std::unexpected("png payload is empty")},
      {"", std::unexpected("png payload is empty")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_url);
    EXPECT_EQ(decode_png_data_url(c.data_url), c.result);
  }
}

class PageExportTest : public ::testing::Test {
 protected:
  PageExportTest() {
    ::scorvel::testing::reset_config_cells();
    ::scorvel::testing::install_program(system, dir.path());
    // The 900 ms show that the file name takes the whole second and does not round up: 1700000000,
    // not 1700000001.
    clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'900)));
  }
  ~PageExportTest() override { ::scorvel::testing::reset_config_cells(); }

  std::expected<fs::path, std::string> export_png(std::string_view data_url) {
    return export_page_png(system, clock, "com.vumo.scorvel", data_url, kOverlay);
  }

  // Declared before exports, whose initial value is built from it.
  TempDir dir{"scorvel-page-export"};
  platform::fake::FakeSystem system;
  platform::fake::FakeClock clock;
  fs::path exports = dir / "roaming" / "com.vumo.scorvel" / "exports";
};

TEST_F(PageExportTest, WritesThePngUnderTheSecondAndNeverReplacesAnEarlierExport) {
  ::scorvel::testing::LogCapture logs;
  const std::string page = png_of(4, 3);
  auto first = export_png(data_url_of(page));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, exports / "Scorvel-page-1700000000.png");
  EXPECT_EQ(read_file(*first), page);
  const auto lines = logs.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [&](const ::scorvel::testing::CapturedLine& line) {
    return line.level == log::Level::Info && line.target == "scorvel_lib::snapshots" &&
           line.message == "page exported: " + first->string();
  }));

  // A bare header of exactly the overlay's size is accepted, so the limit is inclusive and the
  // image data is not decoded before writing.
  const std::string whole_overlay = png_header(1920, 1080);
  // The clock stands still, so each export wants the same name. The first keeps it plain and the
  // numbering goes on from 2.
  for (const char* name : {"Scorvel-page-1700000000-2.png", "Scorvel-page-1700000000-3.png"}) {
    auto next = export_png(data_url_of(whole_overlay));
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(*next, exports / name);
    EXPECT_EQ(read_file(*next), whole_overlay);
  }
  EXPECT_EQ(read_file(*first), page);

  // A clock set before 1970 names the file after second 0.
  clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(-30)));
  // The time is 30 seconds before the epoch, and the name uses 0 instead of a negative number.
  EXPECT_EQ(export_png(data_url_of(page)), exports / "Scorvel-page-0.png");

  // Portable mode: beside the configuration in the portable data folder.
  ::scorvel::testing::reset_config_cells();
  write_file(dir / "app" / "tindrelo.portable", "");
  // Still second 0, yet without a suffix, because this folder holds no earlier export.
  EXPECT_EQ(export_png(data_url_of(page)), dir / "app" / "data" / "exports" / "Scorvel-page-0.png");
}

// Only what the overlay's canvas can make is written: a PNG no larger than the overlay. Anything
// else is refused before the exports folder is touched.
TEST_F(PageExportTest, OnlyAPngWithinTheOverlayIsWritten) {
  // Each side is checked by itself: 10x1081 has far fewer pixels than the overlay and is still
  // refused. A side of zero counts as no PNG at all.
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"plain bytes", "ABC", "png payload is not a PNG image"},
      {"the signature alone", kPngSignature, "png payload is not a PNG image"},
      {"another image type", "GIF89a" + std::string(40, '\0'), "png payload is not a PNG image"},
      {"a PNG of no pixels", png_header(0, 10), "png payload is not a PNG image"},
      {"wider than the overlay", png_header(1921, 10), "png is 1921x10, larger than the overlay (1920x1080)"},
      {"taller than the overlay", png_header(10, 1081), "png is 10x1081, larger than the overlay (1920x1080)"},
      {"huge", png_header(0x7FFFFFFF, 0x7FFFFFFF),
       "png is 2147483647x2147483647, larger than the overlay (1920x1080)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = export_png(data_url_of(c.bytes));
    EXPECT_EQ(written, std::unexpected(c.error));
    // Holds after every row, as no refused payload may create the folder.
    EXPECT_FALSE(fs::exists(exports));
  }
}

TEST_F(PageExportTest, FailuresNameTheirStep) {
  // Turns an unexpected success into text as well, so a failed comparison shows where the file
  // went.
  const auto error_of = [&](std::string_view data_url) {
    auto written = export_png(data_url);
    return written ? "written to " + written->string() : written.error();
  };
  // A bad payload creates no folder.
  EXPECT_EQ(error_of("data:image/png;base64,"), "png payload is empty");
  EXPECT_FALSE(fs::exists(exports));

  // A plain file in the folder's place makes creating the folder fail.
  write_file(exports, "a file where the folder goes");
  EXPECT_EQ(error_of(data_url_of(png_of(1, 1))), "create exports dir failed: Not a directory (os error 20)");

  // The blocking file is still there, so getting the resolve message shows that this step comes
  // before creating the folder.
  system.folders.erase(platform::KnownFolder::RoamingAppData);
  EXPECT_EQ(error_of(data_url_of(png_of(1, 1))),
            "resolve config dir failed: The system cannot find the file specified. (os error 2)");
}

}  // namespace
}  // namespace scorvel::snapshots
