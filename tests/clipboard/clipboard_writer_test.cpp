/*
 * Exercises the packed bitmap conversion by itself and the two-stage copy through a
 * ClipboardWorld. The first stage puts the bitmap and PNG bytes on the fake clipboard and queues a
 * worker; the second, started by run_workers, writes the numbered file, offers it and clears older
 * ones. Between the stages a test can begin another copy, hand the clipboard to another program or
 * look at the half-way state. A test that expects a file must therefore run the workers first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "clipboard/clipboard_writer.h"
#include "clipboard/packed_dib.h"
#include "clipboard_world.h"

namespace scorvel::testing {
namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened before the shift because a value of 128 or more moved up by 24 does
  // not fit a signed int. The caller must leave four readable bytes from at.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty vector, so a missing file shows up as a failed
  // comparison.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackedDib, ThreeByTwoImageIsStoredBottomUpWithOpaqueAlpha) {
  ClipboardWorld world;
  const auto image = test_image(3, 2, 0);  // fully transparent
  ASSERT_TRUE(clipboard::copy_png_to_clipboard(*world.app, png_of(image)));

  const auto dib = world.fake.clipboard.dib();
  // The header takes 40 bytes and the 3 * 2 pixels of 4 bytes take 24. Rows of 32-bit pixels need
  // no padding, as they already end on a four-byte boundary.
  ASSERT_EQ(dib.size(), 40u + 24u);
  EXPECT_EQ(le32(dib, 0), 40u);
  EXPECT_EQ(le32(dib, 4), 3u);
  EXPECT_EQ(le32(dib, 8), 2u) << "positive height: bottom row first";
  EXPECT_EQ(dib[12] | (dib[13] << 8), 1);
  EXPECT_EQ(dib[14] | (dib[15] << 8), 32);
  EXPECT_EQ(le32(dib, 16), 0u);
  EXPECT_EQ(le32(dib, 20), 24u);
  for (std::size_t at = 24; at < 40; ++at) EXPECT_EQ(dib[at], 0) << "header byte " << at;
  // First stored row: the image's row 1, blue, green, red, 255.
  const std::vector<std::uint8_t> rows(dib.begin() + 40, dib.end());
  // Pixel (1, 1) is red 1, green 1, blue 10 * 1 + 1 = 11, so it is stored as 11, 1, 1, and its
  // source alpha of 0 becomes 255.
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{1, 1, 0, 255, 11, 1, 1, 255, 21, 1, 2, 255,  //
                                             0, 0, 0, 255, 10, 0, 1, 255, 20, 0, 2, 255}));
}

TEST(PackedDib, TopDownAndBottomUpReadTheSame) {
  const auto image = test_image(3, 2);
  auto bottom_up = clipboard::packed_dib_from_rgba(image.rgba, 3, 2);
  // The same picture stored top row first, with height -2.
  std::vector<std::uint8_t> top_down(bottom_up.begin(), bottom_up.begin() + 40);
  top_down[8] = 0xFE, top_down[9] = 0xFF, top_down[10] = 0xFF, top_down[11] = 0xFF;
  // A row is 3 * 4 = 12 bytes. The image's top row is the second one stored in bottom_up, so it is
  // appended first and the other row after it.
  top_down.insert(top_down.end(), bottom_up.begin() + 40 + 12, bottom_up.end());
  top_down.insert(top_down.end(), bottom_up.begin() + 40, bottom_up.begin() + 40 + 12);

  auto a = clipboard::rgba_from_packed_dib(bottom_up);
  auto b = clipboard::rgba_from_packed_dib(top_down);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->rgba, image.rgba);
  EXPECT_EQ(b->rgba, image.rgba);
}

// Each case alters one thing in a valid 2 by 2 bitmap of 40 + 16 = 56 bytes, so the error shows
// which check that change trips. For example, the header size {0, 1, 0, 0} reads as 256, which
// runs past the 56 bytes.
TEST(PackedDib, MalformedBitmapsAreRefusedWithTheirReason) {
  const auto good = clipboard::packed_dib_from_rgba(test_image(2, 2).rgba, 2, 2);
  auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    auto dib = good;
    std::copy(bytes.begin(), bytes.end(), dib.begin() + static_cast<std::ptrdiff_t>(at));
    return dib;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> dib;
    const char* error;
  } cases[] = {
      {"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 39), "DIB buffer too small"},
      {"header 39", with(0, {39, 0, 0, 0}), "Invalid BITMAPINFOHEADER size"},
      {"header past the data", with(0, {0, 1, 0, 0}), "Invalid BITMAPINFOHEADER size"},
      {"24 bits", with(14, {24, 0}), "Unsupported DIB format: 24bpp, compression 0"},
      {"bitfields", with(16, {3, 0, 0, 0}), "Unsupported DIB format: 32bpp, compression 3"},
      {"width 0", with(4, {0, 0, 0, 0}), "Invalid DIB size"},
      {"height 0", with(8, {0, 0, 0, 0}), "Invalid DIB size"},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 1), "DIB pixel data truncated"},
  };
  for (const auto& c : cases) {
    auto read = clipboard::rgba_from_packed_dib(c.dib);
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what;
  }
}

TEST(ClipboardWriter, FileWorkerOffersThePngFileBesideTheBitmap) {
  ClipboardWorld world;
  const auto png = png_of(test_image(4, 3));
  ASSERT_TRUE(clipboard::copy_png_to_clipboard(*world.app, png));
  EXPECT_TRUE(world.fake.clipboard.files.empty()) << "the file comes after the bitmap";
  EXPECT_EQ(world.fake.clipboard.png(), png) << "PNG is offered at once, the given bytes";

  world.run_workers();
  ASSERT_EQ(world.fake.clipboard.files.size(), 1u);
  const auto file = world.fake.clipboard.files[0];
  EXPECT_EQ(file, world.folder() / "Tindrelo_clip_1.png");
  EXPECT_EQ(file_bytes(file), png);
}

TEST(ClipboardWriter, TwoQuickCopiesLeaveOnlyTheSecondFileOffered) {
  ClipboardWorld world;
  const auto first = png_of(test_image(2, 2)), second = png_of(test_image(5, 4));
  ASSERT_TRUE(clipboard::copy_png_to_clipboard(*world.app, first));
  // This second copy begins while the first one's worker is still queued, so that worker must find
  // itself overtaken and leave both the folder and the clipboard alone.
  ASSERT_TRUE(clipboard::copy_png_to_clipboard(*world.app, second));
  world.run_workers();  // the first write's worker runs after the second write began

  EXPECT_EQ(world.fake.clipboard.png(), second);
  ASSERT_EQ(world.fake.clipboard.files.size(), 1u);
  EXPECT_EQ(world.fake.clipboard.files[0].filename(), "Tindrelo_clip_2.png");
  EXPECT_EQ(world.folder_names(), std::vector<std::string>{"Tindrelo_clip_2.png"}) << "the first file is never made";
}

TEST(ClipboardWriter, CleanupRemovesOnlyOurEarlierClipboardFiles) {
  ClipboardWorld world;
  const auto folder = world.folder();
  for (const char* name : {"Tindrelo_clip_3.png", "Tindrelo_old.bmp", "Tindrelo_notes.txt", "pin-1.png"})
    std::ofstream(folder / name) << "x";
  // The next copy takes number 4, which makes the file numbered 3 an earlier one. The text file
  // lacks an image extension and the pin file lacks the prefix, so both stay.
  clipboard::clipboard_writer(*world.app).generation = 3;
  ASSERT_TRUE(clipboard::copy_png_to_clipboard(*world.app, png_of(test_image(2, 2))));
  world.run_workers();
  EXPECT_EQ(world.folder_names(),
            (std::vector<std::string>{"Tindrelo_clip_4.png", "Tindrelo_notes.txt", "pin-1.png"}));
}

// Here n is the write doing the clean-up and latest the newest write begun. Numbers from n to
// latest are spared: with n = 4 and latest = 5, file 5 stays, while 9 goes because this run has
// not reached it. A name without a number goes only with the prefix and a lower-case image
// extension.
TEST(ClipboardWriter, StaleFileRule) {
  struct Case {
    const char* name;
    std::uint64_t n, latest;
    bool stale;
  } cases[] = {
      {"Tindrelo_clip_3.png", 4, 4, true},   {"Tindrelo_old.bmp", 4, 4, true},
      {"Tindrelo_clip_4.png", 4, 4, false},  // its own
      {"Tindrelo_clip_5.png", 4, 5, false},  // a newer write of this run
      {"Tindrelo_clip_9.png", 4, 5, true},   // left by an earlier run
      {"Tindrelo_x.PNG", 4, 4, false},       {"Tindrelo_notes.txt", 4, 4, false},
      {"pin-1.png", 4, 4, false},            {"Tindrelo_\xff.png", 4, 4, false},
  };
  for (const auto& c : cases) EXPECT_EQ(clipboard::is_stale_clipboard_file(c.name, c.n, c.latest), c.stale) << c.name;
}

TEST(ClipboardWriter, BusyClipboardKeepsTheOldContent) {
  ClipboardWorld world;
  const auto old_png = png_of(test_image(2, 2));
  ASSERT_TRUE(clipboard::copy_png_to_clipboard(*world.app, old_png));
  world.run_workers();

  world.fake.clipboard.busy_attempts = 8;
  // The successful copy above made attempts too, so the counter is cleared to measure the blocked
  // copy alone.
  world.fake.clipboard.set_attempts = 0;
  const auto before = world.fake.clock.now();
  auto copied = clipboard::copy_png_to_clipboard(*world.app, png_of(test_image(3, 3)));
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(), "OpenClipboard failed");
  EXPECT_EQ(world.fake.clipboard.set_attempts, 8);
  EXPECT_EQ(world.fake.clock.now() - before, std::chrono::milliseconds(64)) << "8 ms after each of the 8 tries";
  EXPECT_EQ(world.fake.clipboard.png(), old_png);
  EXPECT_EQ(world.fake.clipboard.files.size(), 1u);
  EXPECT_TRUE(world.workers.empty());

  // Free again on the last try.
  world.fake.clipboard.busy_attempts = 7;
  // Seven busy answers leave just the eighth try, so together with the failure above this pins the
  // limit at exactly eight.
  EXPECT_TRUE(clipboard::copy_png_to_clipboard(*world.app, png_of(test_image(3, 3))));
}

TEST(ClipboardWriter, StageOneFailures) {
  ClipboardWorld world;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"not an image", [] {}, {1, 2, 3}, "Failed to decode image for clipboard: "},
      {"refused", [&] { world.fake.clipboard.refuse_writes = true; }, png_of(test_image(2, 2)),
       "SetClipboardData(CF_DIB) failed"},
      {"no worker thread", [&] { world.refuse_threads = true; }, png_of(test_image(2, 2)),
       "Failed to start clipboard file worker: Resource temporarily unavailable"},
  };
  for (auto& c : cases) {
    // Flags set by the case before are cleared first; a clipboard still refusing writes would fail
    // the last case before it ever asked for a worker.
    world.fake.clipboard.refuse_writes = false;
    world.refuse_threads = false;
    c.arrange();
    // Only the last case gets as far as a successful bitmap write, so the bitmap checked after the
    // loop is the one it left behind, even though the copy reported failure.
    auto copied = clipboard::copy_png_to_clipboard(*world.app, c.bytes);
    ASSERT_FALSE(copied.has_value()) << c.what;
    EXPECT_TRUE(copied.error().starts_with(c.error)) << c.what << ": " << copied.error();
  }
  // Without a worker the bitmap stays on the clipboard.
  EXPECT_FALSE(world.fake.clipboard.dib().empty());
}

TEST(ClipboardWriter, FileIsNotAddedOnceAnotherProgramTookTheClipboard) {
  ClipboardWorld world;
  ASSERT_TRUE(clipboard::copy_png_to_clipboard(*world.app, png_of(test_image(2, 2))));
  // The takeover falls between the two stages, so the worker has to notice that the clipboard no
  // longer holds its own copy before it offers the file.
  world.fake.clipboard.foreign_write();
  world.run_workers();
  EXPECT_FALSE(world.fake.clipboard.image) << "the other program's content stays";
  EXPECT_TRUE(world.fake.clipboard.files.empty());
  EXPECT_TRUE(world.folder_names().empty()) << "the unoffered file is deleted";
}

TEST(ClipboardWriter, BitmapInputStillGivesAPngFile) {
  ClipboardWorld world;
  const auto image = test_image(3, 2);
  // The same picture as a BMP file: file header, then the packed bitmap.
  auto dib = clipboard::packed_dib_from_rgba(image.rgba, 3, 2);
  // The file header is 14 bytes long and holds, at byte 10, the offset of the first pixel: 14 + 40
  // = 54. The size field stays zero, so decoding must not depend on it.
  std::vector<std::uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  ASSERT_TRUE(clipboard::copy_png_to_clipboard(*world.app, bmp));
  world.run_workers();
  ASSERT_EQ(world.fake.clipboard.files.size(), 1u);
  const auto bytes = file_bytes(world.fake.clipboard.files[0]);
  ASSERT_TRUE(png::is_png(bytes)) << "a .png file holds PNG bytes";
  EXPECT_EQ(png::decode_image(bytes)->rgba, image.rgba);
}

TEST(ClipboardWriter, ScreenBitmapIsEncodedBeforeTheClipboardIsTakenAndNotCopiedWhenItCannotBe) {
  ClipboardWorld world;
  const auto image = test_image(4, 2);
  ASSERT_TRUE(clipboard::copy_dib_to_clipboard(*world.app, clipboard::packed_dib_from_rgba(image.rgba, 4, 2)));
  EXPECT_EQ(png::decode_image(world.fake.clipboard.png())->rgba, image.rgba);
  world.run_workers();
  ASSERT_EQ(world.fake.clipboard.files.size(), 1u);
  EXPECT_EQ(png::decode_image(file_bytes(world.fake.clipboard.files[0]))->rgba, image.rgba);

  // A bitmap the encoder cannot read: the error, and the clipboard as it was.
  const auto sequence = world.fake.clipboard.sequence;
  auto dib24 = clipboard::packed_dib_from_rgba(image.rgba, 4, 2);
  // Byte 14 is the low byte of the bit count, which goes from 32 to 24 while the pixels stay as
  // they were. The unchanged sequence number checked below shows that the clipboard was not
  // written at all, not even with equal content.
  dib24[14] = 24;
  auto copied = clipboard::copy_dib_to_clipboard(*world.app, dib24);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(), "Unsupported DIB format: 24bpp, compression 0");
  EXPECT_TRUE(world.workers.empty());
  EXPECT_EQ(world.fake.clipboard.sequence, sequence);
  EXPECT_EQ(png::decode_image(world.fake.clipboard.png())->rgba, image.rgba);
  EXPECT_EQ(world.fake.clipboard.files.size(), 1u);
}

// The copy runs off the UI thread, which answers pastes: while a large image is being encoded, a
// paste gets the clipboard's complete content at once, never a half-made image it must wait for.
TEST(ClipboardWriter, APasteDuringAnEncodeIsAnsweredAtOnceFromTheImageAlreadyThere) {
  ClipboardWorld world;
  const auto small = test_image(3, 2);
  ASSERT_TRUE(clipboard::copy_png_to_clipboard(*world.app, png_of(small)));
  world.run_workers();

  // 4096 * 4096 pixels of 4 bytes make 64 MiB, so that the encoder is still busy when the paste
  // below is read. A much smaller side could let the copy finish first and fail the test.
  const std::uint32_t side = 4096;
  auto large = clipboard::packed_dib_from_rgba(test_image(side, side).rgba, side, side);
  std::atomic<bool> started{false};
  // The task borrows this function's locals and runs the file workers on its own thread, so this
  // thread must leave the worker queue alone until the future has been read.
  auto copying = std::async(std::launch::async, [&] {
    started = true;
    auto copied = clipboard::copy_dib_to_clipboard(*world.app, std::move(large));
    world.run_workers();
    return copied;
  });
  while (!started) std::this_thread::yield();
  const auto pasted = png::decode_image(world.fake.clipboard.png());
  // A wait of zero seconds only asks for the status. It has to come before get, which blocks until
  // the copy has ended.
  const bool copy_still_running = copying.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
  ASSERT_TRUE(copying.get());
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->rgba, small.rgba) << "the paste waited for the large image's encoder";
  EXPECT_TRUE(copy_still_running);
  // The copy has been joined by now, so the large image must have replaced the small one.
  EXPECT_EQ(png::decode_image(world.fake.clipboard.png())->width, side);
}

}  // namespace
}  // namespace scorvel::testing
