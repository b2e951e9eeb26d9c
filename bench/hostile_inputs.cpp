// What hostile inputs cost the program, each case run in a child process of its own five times,
// with the median of its time and of the memory it added at its peak (VmHWM):
//   - an ink message declaring a 16384 x 2 layer on a 1920 x 1 canvas, decoded and baked into a
//     1920 x 1080 grab;
//   - an ink PNG stating 16384 x 16384 in its header;
//   - clipboard images stating more than the limits in a few bytes (GIF, TIFF), and an SVG within
//     them whose blur alone takes gigabytes, read as a pin from the clipboard reads them;
//   - a 256 MiB file served by the image scheme;
//   - 200 snapshot saves of a 2 MiB drawing killed at random points: how many left a listed
//     snapshot whose drawing is not whole.
// Usage: bench_hostile_inputs [folder for the files, default: the temporary folder]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_commands.h"
#include "capture/capture_image.h"
#include "capture/image_scheme.h"
#include "platform/fake/clock.h"
#include "platform/linux/clipboard.h"
#include "snapshots/snapshot_store.h"
#include "util/base64.h"
#include "util/image_limits.h"

namespace fs = std::filesystem;
using namespace scorvel;

namespace {

long long peak_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string key; in >> key;) {
    if (key == "VmHWM:") {
      long long value = 0;
      in >> value;
      return value;
    }
  }
  return 0;
}

struct Sample {
  double seconds = 0;
  double added_mib = 0;
};

// Runs `prepare` then `work` in a child; the time and peak memory of `work` alone.
Sample in_child(const std::function<void()>& prepare, const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    prepare();
    const long long before = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    work();
    Sample sample{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  static_cast<double>(peak_kib() - before) / 1024.0};
    (void)!::write(fds[1], &sample, sizeof sample);
    ::_exit(0);
  }
  ::close(fds[1]);
  Sample sample;
  (void)!::read(fds[0], &sample, sizeof sample);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return sample;
}

void report(const char* name, std::vector<Sample> samples) {
  auto median = [&](auto field) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(s.*field);
    std::ranges::sort(values);
    return values[values.size() / 2];
  };
  std::printf("%-44s median %8.3f s  %9.1f MiB added\n", name, median(&Sample::seconds), median(&Sample::added_mib));
}

void ink_message() {
  std::string rgba_base64;
  std::vector<Sample> samples;
  for (int run = 0; run < 5; ++run) {
    samples.push_back(in_child(
        [&] { rgba_base64 = base64::encode(std::vector<std::uint8_t>(16384 * 2 * 4, 200)); },
        [&] {
          capture::InkSubmission submission;
          submission.rgba_base64 = rgba_base64;
          submission.width = 16384;
          submission.height = 2;
          submission.canvas_width = 1920;
          submission.canvas_height = 1;
          capture::RgbaImage grab{1920, 1080, std::vector<std::uint8_t>(1920 * 1080 * 4, 9)};
          // An overlay of one 1920 x 1080 monitor.
          if (auto layer = capture::decode_ink_submission(submission, {1928, 1088}))
            capture::bake_ink(grab, *layer, {0, 0, 1920, 1080});
        }));
  }
  report("16384x2 layer on a 1920x1 canvas (175 KiB)", samples);
}

void ink_png_header() {
  // The PNG signature and a 16384 x 16384 IHDR chunk: all a decoder needs to make its bitmap.
  const std::string png_base64 = "iVBORw0KGgoAAAANSUhEUgAAQAAAAEAACAYAAACpyBCE";
  std::vector<Sample> samples;
  for (int run = 0; run < 5; ++run) {
    samples.push_back(in_child([] {}, [&] {
      capture::InkSubmission submission;
      submission.png_base64 = png_base64;
      if (capture::decode_ink_submission(submission, {1928, 1088})) std::fprintf(stderr, "the PNG was taken\n");
    }));
  }
  report("ink PNG stating 16384x16384 (33 B)", samples);
}

std::vector<std::uint8_t> little_endian(std::initializer_list<std::pair<unsigned, int>> fields) {
  std::vector<std::uint8_t> out;
  for (auto [value, bytes] : fields)
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

void clipboard_images() {
  const auto text = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  auto gif = [&](unsigned side) {
    auto b = text("GIF89a");
    auto rest = little_endian({{side, 2}, {side, 2}, {0x80, 1}, {0, 2}, {0, 3}, {0xffffff, 3}, {0x2c, 1}, {0, 4},
                               {side, 2}, {side, 2}, {0, 1}, {2, 1}, {2, 1}, {0x014c, 2}, {0, 1}, {0x3b, 1}});
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  auto tiff = text("II");
  const auto ifd = little_endian({{42, 2}, {8, 4}, {2, 2}, {256, 2}, {4, 2}, {1, 4}, {20000, 4}, {257, 2}, {4, 2},
                                  {1, 4}, {20000, 4}, {0, 4}});
  tiff.insert(tiff.end(), ifd.begin(), ifd.end());
  const auto svg = text(
      "<svg xmlns='http://www.w3.org/2000/svg' width='16000' height='16000'><filter id='b'><feGaussianBlur "
      "stdDeviation='2000'/></filter><rect width='16000' height='16000' fill='red' filter='url(#b)'/></svg>");
  const platform::ImageLimits limits{kMaxImageSide, kMaxImagePixels};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"clipboard GIF of 65535x65535 (35 B)", gif(65535)},
      {"clipboard GIF of 30000x30000", gif(30000)},
      {"clipboard TIFF of 20000x20000", tiff},
      {"clipboard SVG of 16000x16000 with a large blur", svg},
  };
  for (const auto& c : cases) {
    std::vector<Sample> samples;
    for (int run = 0; run < 5; ++run) {
      samples.push_back(in_child([] {}, [&] {
        if (platform::linux_backend::decode_image(c.bytes, limits)) std::fprintf(stderr, "%s was decoded\n", c.name);
      }));
    }
    report(c.name, samples);
  }
}

void image_read(const fs::path& root) {
  const fs::path folder = root / "Tindrelo-bench";
  fs::create_directories(folder);
  const fs::path file = folder / "pin-1.png";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string chunk(1 << 20, 'p');
    for (int i = 0; i < 256; ++i) out << chunk;
  }
  std::vector<Sample> samples;
  for (int run = 0; run < 5; ++run) {
    samples.push_back(in_child([] {}, [&] {
      auto bytes = capture::read_temp_image(file.string(), folder);
      if (!bytes || bytes->size() != 256u << 20) std::fprintf(stderr, "the image was not read whole\n");
    }));
  }
  report("a 256 MiB image through the scheme", samples);
  fs::remove_all(folder);
}

void killed_saves(const fs::path& root) {
  const fs::path dir = root / "scorvel-bench-snapshots";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto store = snapshots::open_store(dir);
  const std::string drawing = "[" + std::string(2 * 1024 * 1024, ' ') + "]";
  const auto save = [&] {
    platform::fake::FakeClock clock;
    snapshots::save_snapshot(store, clock, {drawing, "data:image/png;base64,AAAA", 1, true});
    ::_exit(0);
  };
  const auto started = std::chrono::steady_clock::now();
  if (const pid_t child = ::fork(); child == 0) save();
  else ::waitpid(child, nullptr, 0);
  const auto save_takes =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  std::mt19937 random(11);
  std::uniform_int_distribution<long> delay(0, save_takes * 5 / 4);
  int broken = 0;
  for (int run = 0; run < 200; ++run) {
    const pid_t child = ::fork();
    if (child == 0) save();
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (const auto& meta : snapshots::list_snapshot_metas(dir)) {
      auto record = snapshots::read_snapshot(store, meta.id);
      if (!record || record->data != drawing) {
        ++broken;
        snapshots::delete_snapshot(store, meta.id);
      }
    }
  }
  std::printf("%-44s %d of 200 left a listed broken snapshot (a save takes %.1f ms)\n", "killed 2 MiB snapshot saves",
              broken, save_takes / 1000.0);
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  ink_message();
  ink_png_header();
  clipboard_images();
  image_read(root);
  killed_saves(root);
  return 0;
}
