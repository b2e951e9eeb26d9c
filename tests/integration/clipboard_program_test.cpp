// Copying with the real program on the private desktop: an image pinned from the clipboard, then
// Ctrl+C on the focused pin. Another program (xclip, a second process) then finds the program's
// clipboard offering the image as PNG and bitmap and, once the file is written, the PNG file too;
// every one of them holds the pinned pixels.

#include <csignal>
#include <cstdio>

#include "pin_shortcut.h"
#include "program_harness.h"
#include "util/png_codec.h"
#include "split_image.h"
#include "x_test_client.h"

#include <X11/keysym.h>

namespace scorvel::clipboard::live {
namespace {

using namespace std::chrono_literals;
using namespace ::scorvel::testing::program;
using ::scorvel::testing::x11::ClipboardOwner;
using TestClient = ::scorvel::testing::x11::XTestClient;

constexpr auto kStepDeadline = 20s;

// What xclip pastes for `target` (empty when nothing answers within its time).
std::string paste(const std::string& target) {
  std::string out;
  FILE* pipe = ::popen(("timeout 5 xclip -selection clipboard -t " + target + " -o 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

bool lists(const std::string& targets, const std::string& target) {
  return ("\n" + targets).find("\n" + target + "\n") != std::string::npos;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

using ClipboardProgram = ProgramTest;

TEST_F(ClipboardProgram, APinCopiedWithCtrlCIsPastedByAnotherProgramAsImageAndAsFile) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "scripts/test provides the private desktop";
  TestClient x;
  ASSERT_NE(x.display(), nullptr);

  // 160 × 120: green at the top, purple below. Large enough for a click on the image that misses
  // the pin's action bar, which shows along its top once the pointer is over it.
  constexpr int kWidth = 160, kHeight = 120;
  const fs::path source = home_ / "clip.png";
  const auto written = ::scorvel::testing::write_split_png(source, kWidth, kHeight,
                                                          ::scorvel::testing::Split::TopBottom, {30, 200, 60},
                                                          {150, 40, 170});
  ASSERT_TRUE(written);
  const std::vector<std::uint8_t>& rgba = *written;
  ClipboardOwner owner(source);
  ASSERT_GT(owner.pid(), 0);
  ASSERT_TRUE(eventually([&] { return x.clipboard_has_owner(); }, kStepDeadline)) << "xclip did not take the clipboard";

  Program program = start_idle("clipboard");
  ASSERT_TRUE(eventually([&] {
    return day_log().find("Registered pin_from_clipboard shortcut: Alt+D") != std::string::npos;
  })) << day_log();
  const std::vector<TestClient::Placed> pins = pin_clipboard_at(x, program.pid(), 400, 300, kStepDeadline);
  ASSERT_EQ(pins.size(), 1u) << day_log();
  const fs::path pin_file = place_.runtime_dir() / "Tindrelo" / "pin-1.png";
  ASSERT_TRUE(eventually([&] { return fs::exists(pin_file); }, kStepDeadline));

  // A click on the image gives the pin the focus; Ctrl+C copies it. The window manager names the
  // pin active before it moves the keyboard focus there: the keys wait for the focus itself. The
  // copy takes the clipboard from xclip at once, and offers the file once it is written.
  const Window xclip_window = x.clipboard_owner();
  const TestClient::Placed& pin = pins[0];
  ASSERT_GT(pin.width, kWidth);
  ASSERT_GT(pin.height, kHeight);
  x.move_to(pin.x + pin.width / 4, pin.y + pin.height * 3 / 4);
  x.click();
  ASSERT_TRUE(eventually([&] { return x.has_keyboard_focus(pins[0].window); }, kStepDeadline))
      << "the click left the keyboard focus elsewhere: the pin is 0x" << std::hex << pins[0].window << "; "
      << x.describe_focus() << "; " << x.pointer_report() << "\n" << day_log();
  x.keys({XK_Control_L, XK_c});
  ASSERT_TRUE(eventually([&] {
    const Window holder = x.clipboard_owner();
    return holder != None && holder != xclip_window;
  }, kStepDeadline)) << "Ctrl+C did not take the clipboard\n" << day_log();
  std::string targets;
  ASSERT_TRUE(eventually([&] { return lists(targets = paste("TARGETS"), "text/uri-list"); }, kStepDeadline))
      << "targets: " << targets << "\n" << day_log();
  for (const char* target : {"image/png", "image/bmp", "x-special/gnome-copied-files"})
    EXPECT_TRUE(lists(targets, target)) << target << " in " << targets;

  // The image: the PNG and the bitmap hold the pin's pixels.
  for (const char* target : {"image/png", "image/bmp"}) {
    auto image = png::decode_image(bytes_of(paste(target)));
    ASSERT_TRUE(image) << target << ": " << image.error();
    EXPECT_EQ(image->width, std::uint32_t(kWidth)) << target;
    EXPECT_EQ(image->height, std::uint32_t(kHeight)) << target;
    EXPECT_EQ(image->rgba, rgba) << target;
  }
  // The file: a PNG in the private image folder, named in both file lists.
  const fs::path clip_file = place_.runtime_dir() / "Tindrelo" / "Tindrelo_clip_1.png";
  EXPECT_EQ(paste("text/uri-list"), "file://" + clip_file.string() + "\r\n");
  EXPECT_EQ(paste("x-special/gnome-copied-files"), "copy\nfile://" + clip_file.string());
  std::ifstream in(clip_file, std::ios::binary);
  const std::vector<std::uint8_t> file_bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto from_file = png::decode_image(file_bytes);
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(from_file->rgba, rgba);

  program.expect_orderly_quit(10s);
}

}  // namespace
}  // namespace scorvel::clipboard::live
