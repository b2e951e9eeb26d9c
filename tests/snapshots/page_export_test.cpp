#include "snapshots/page_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/fake/clock.h"
#include "support/fake_app_world.h"
#include "support/log_capture.h"

namespace scorvel::snapshots {
namespace {

namespace fs = std::filesystem;
using ::scorvel::testing::read_file;
using ::scorvel::testing::TempDir;
using ::scorvel::testing::write_file;

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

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
    clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'900)));
  }
  ~PageExportTest() override { ::scorvel::testing::reset_config_cells(); }

  std::expected<fs::path, std::string> export_png(std::string_view data_url) {
    return export_page_png(system, clock, "com.vumo.scorvel", data_url);
  }

  TempDir dir{"scorvel-page-export"};
  platform::fake::FakeSystem system;
  platform::fake::FakeClock clock;
  fs::path exports = dir / "roaming" / "com.vumo.scorvel" / "exports";
};

TEST_F(PageExportTest, WritesTheBytesUnderTheSecondAndNeverReplacesAnEarlierExport) {
  ::scorvel::testing::LogCapture logs;
  auto first = export_png("data:image/png;base64,iVBORw0KGgo=");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, exports / "Scorvel-page-1700000000.png");
  EXPECT_EQ(read_file(*first), kPngSignature);
  const auto lines = logs.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [&](const ::scorvel::testing::CapturedLine& line) {
    return line.level == log::Level::Info && line.target == "scorvel_lib::snapshots" &&
           line.message == "page exported: " + first->string();
  }));

  // Written as received: the bytes need not be a PNG image.
  for (const char* name : {"Scorvel-page-1700000000-2.png", "Scorvel-page-1700000000-3.png"}) {
    auto next = export_png("QUJD");
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(*next, exports / name);
    EXPECT_EQ(read_file(*next), "ABC");
  }
  EXPECT_EQ(read_file(*first), kPngSignature);

  // A clock set before 1970 names the file after second 0.
  clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(-30)));
  EXPECT_EQ(export_png("QUJD"), exports / "Scorvel-page-0.png");

  // Portable mode: beside the configuration in the portable data folder.
  ::scorvel::testing::reset_config_cells();
  write_file(dir / "app" / "tindrelo.portable", "");
  EXPECT_EQ(export_png("QUJD"), dir / "app" / "data" / "exports" / "Scorvel-page-0.png");
}

TEST_F(PageExportTest, FailuresNameTheirStep) {
  const auto error_of = [&](std::string_view data_url) {
    auto written = export_png(data_url);
    return written ? "written to " + written->string() : written.error();
  };
  // A bad payload creates no folder.
  EXPECT_EQ(error_of("data:image/png;base64,"), "png payload is empty");
  EXPECT_FALSE(fs::exists(exports));

  write_file(exports, "a file where the folder goes");
  EXPECT_EQ(error_of("QUJD"), "create exports dir failed: Not a directory (os error 20)");

  system.folders.erase(platform::KnownFolder::RoamingAppData);
  EXPECT_EQ(error_of("QUJD"), "resolve config dir failed: The system cannot find the file specified. (os error 2)");
}

}  // namespace
}  // namespace scorvel::snapshots
