// The "tindrelo" image scheme: what it serves from the private image folder, and what it refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "capture/image_scheme.h"
#include "platform/fake/system.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace scorvel::testing {
namespace {

namespace fs = std::filesystem;

// Percent-encodes a path as one address component: letters, digits and "-_.~" pass through and the
// rest, slashes included, become "%" and two upper-case hex digits, so "/pin" gives "%2Fpin".
std::string encoded(const std::string& path) {
  std::string out;
  // The unsigned type matters: a byte above 127 held in a signed char would be negative, which
  // std::isalnum does not accept and which would index outside kHex.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// Lays out good, foreign and linked files below one temporary root, then asks for each by its
// address. A path that breaks a rule gives 403, while an acceptable path with no regular file
// behind it gives 404.
TEST(ImageScheme, ServesOnlyTheProgramsImagesOfItsFolder) {
  TempDir dir("scorvel-scheme");
  platform::fake::FakeSystem system;
  system.environment["XDG_RUNTIME_DIR"] = dir.path().string();
  // The folder is derived from XDG_RUNTIME_DIR, so the fake variable has to be set before this
  // call for the test to stay inside its own temporary directory.
  const fs::path folder = *platform::temp_image_folder(system);
  const std::string f = folder.string();
  auto write = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  write(folder / "capture-preview-1.png", "preview");
  write(folder / "capture-preview-2.bmp", "bitmap");
  write(folder / "capture-preview-3.PNG", "capitals");
  write(folder / "sub" / "pin-4.png", "pin in a subfolder");
  write(folder / "notes.png", "not ours");
  write(dir.path() / "outside" / "pin-5.png", "outside");
  // This path begins with the same characters as the image folder's, so a plain text prefix
  // comparison would let it through; the match has to end at a path separator.
  write(dir.path() / "Tindrelo2" / "pin-6.png", "sibling");
  // Both links lie in the folder and lead to an existing image with an accepted name outside it,
  // so a check of the requested path's text alone would serve them.
  fs::create_symlink(dir.path() / "outside" / "pin-5.png", folder / "pin-5.png");
  fs::create_directory_symlink(dir.path() / "outside", folder / "linked");
  // A directory with an accepted name gets past the path rules and fails only because it is not a
  // regular file, hence 404 rather than 403.
  fs::create_directory(folder / "pin-7.png");

  struct Case {
    const char* what;
    std::string path;  // the address's path as the shell hands it over
    int status;
    std::string body = {};
    std::string type = {};
  } cases[] = {
      {"served, encoded as the page does", "/" + encoded(f + "/capture-preview-1.png"), 200, "preview", "image/png"},
      {"served, plain slashes", f + "/capture-preview-1.png", 200, "preview", "image/png"},
      {"many leading slashes", "///" + f + "/capture-preview-1.png", 200, "preview", "image/png"},
      {"query ignored", "/" + encoded(f + "/capture-preview-1.png") + "?v=2", 200, "preview", "image/png"},
      {"bmp type", "/" + encoded(f + "/capture-preview-2.bmp"), 200, "bitmap", "image/bmp"},
      {"subfolder", "/" + encoded(f + "/sub/pin-4.png"), 200, "pin in a subfolder", "image/png"},
      {"..", "/" + encoded(f + "/sub/../capture-preview-1.png"), 403},
      {".PNG", "/" + encoded(f + "/capture-preview-3.PNG"), 403},
      {"a name we do not use", "/" + encoded(f + "/notes.png"), 403},
      {"relative", encoded("Tindrelo/capture-preview-1.png"), 403},
      {"relative below the root", "/" + encoded("Tindrelo/capture-preview-1.png"), 403},
      {"sibling folder", "/" + encoded(dir.path().string() + "/Tindrelo2/pin-6.png"), 403},
      {"folder in other letter case", "/" + encoded(dir.path().string() + "/tindrelo/capture-preview-1.png"), 403},
      {"backslashes", "/" + encoded(dir.path().string() + "\\Tindrelo\\capture-preview-1.png"), 403},
      {"missing", "/" + encoded(f + "/pin-404.png"), 404},
      {"a folder", "/" + encoded(f + "/pin-7.png"), 404},
      {"symlinked file", "/" + encoded(f + "/pin-5.png"), 403},
      {"symlinked folder", "/" + encoded(f + "/linked/pin-5.png"), 403},
      {"NUL", "/" + encoded(f + "/capture-preview-1.png") + "%00.png", 403},
      {"NUL inside", "/" + encoded(f) + "%2Fpin-%00.png", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.path);
    // The path goes in still encoded and with its query, so decoding it and cutting the query off
    // are part of what serve_temp_image is tested for.
    shell::UriSchemeRequest request{.uri = "tindrelo://localhost" + c.path, .path = c.path, .method = "GET"};
    const auto response = capture::serve_temp_image(system, request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    if (c.status == 200) {
      EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                      {"Content-Type", c.type}, {"Cache-Control", "no-store"}}));
    } else {
      EXPECT_TRUE(response.headers.empty());
    }
  }
}

TEST(ImageScheme, ReadsNoMoreThanTheFileHadWhenOpenedAndNothingAboveTheCap) {
  TempDir dir("scorvel-scheme-bounds");
  platform::fake::FakeSystem system;
  system.environment["XDG_RUNTIME_DIR"] = dir.path().string();
  // The files below are written straight into this folder with no create_directories, so the test
  // relies on temp_image_folder having made it.
  const fs::path folder = *platform::temp_image_folder(system);
  const std::string f = folder.string();
  std::ofstream(folder / "pin-1.png", std::ios::binary) << std::string(1000, 'p');
  // A plain open of a pipe for reading blocks until a writer comes, so a reader that opened it
  // that way would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((folder / "pin-2.png").c_str(), 0600), 0);

  auto within = capture::read_temp_image(f + "/pin-1.png", folder, 1000);
  ASSERT_TRUE(within.has_value());
  EXPECT_EQ(within->size(), 1000u);
  // The cap is inclusive: 1000 bytes pass under a cap of 1000, and under 999 the file is refused,
  // not cut short.
  auto above = capture::read_temp_image(f + "/pin-1.png", folder, 999);
  ASSERT_FALSE(above.has_value());
  EXPECT_EQ(above.error().kind, capture::TempImageRefusal::Refused);
  // A pipe with no writer answers at once, as no image.
  auto pipe = capture::read_temp_image(f + "/pin-2.png", folder, 1000);
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error().kind, capture::TempImageRefusal::Unreadable);

  // A file that reports 0 bytes when opened but has more (as one still being appended to may)
  // ends at what it reported.
  auto proc = platform::read_regular_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(proc.has_value());
  EXPECT_EQ(proc->size(), 0u);
}

}  // namespace
}  // namespace scorvel::testing
