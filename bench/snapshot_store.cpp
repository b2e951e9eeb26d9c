// The snapshot store's costs the user waits on: a save in a folder that also holds 100,000 other
// files, and what the Snapshots tab reads to show 50 snapshots of 5.7 MB each (whole records, as
// it did, beside the list with thumbnails alone). Run with --benchmark_repetitions for medians.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/fake/clock.h"
#include "snapshots/snapshot_store.h"

namespace {

namespace fs = std::filesystem;
using scorvel::snapshots::SnapshotStore;

struct Folder {
  fs::path dir;
  explicit Folder(const std::string& name) {
    dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A save with `foreign` other files in the folder beside 50 snapshots.
void BM_SaveAmongForeignFiles(benchmark::State& state) {
  Folder folder("scorvel-bench-snapshots-save");
  for (long i = 0; i < state.range(0); ++i) put(folder.dir / ("other-" + std::to_string(i) + ".txt"), "");
  SnapshotStore store = scorvel::snapshots::open_store(folder.dir);
  scorvel::platform::fake::FakeClock clock;
  std::int64_t second = 1'700'000'000;
  const std::string thumb = "data:image/png;base64," + std::string(4096, 'A');
  for (int i = 0; i < 50; ++i) {
    clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(second++)));
    scorvel::snapshots::save_snapshot(store, clock, {"[" + std::to_string(i) + "]", thumb, 1, false});
  }
  int n = 0;
  for (auto _ : state) {
    clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(second++)));
    const std::string drawing = "[\"save " + std::to_string(n++) + "\"]";
    benchmark::DoNotOptimize(scorvel::snapshots::save_snapshot(store, clock, {drawing, thumb, 1, true}));
  }
}
BENCHMARK(BM_SaveAmongForeignFiles)->Arg(0)->Arg(100'000)->Iterations(20)->Unit(benchmark::kMillisecond);

// 50 snapshots of 5.7 MB (a 5.5 MB drawing, a 0.2 MB thumbnail).
struct FullFolder : Folder {
  FullFolder() : Folder("scorvel-bench-snapshots-tab") {
    const std::string drawing = "[" + std::string(5'500'000, ' ') + "]";
    const std::string thumb = "data:image/png;base64," + std::string(200'000, 'A');
    for (int i = 0; i < 50; ++i) {
      const std::string stem = "snap-" + std::to_string(1'700'000'000 + i) + "-100";
      put(dir / (stem + ".png"), thumb);
      put(dir / (stem + ".json"), drawing);
    }
  }
};

const FullFolder& full_folder() {
  static FullFolder folder;
  return folder;
}

// As the tab read them before: the list, then every record whole.
void BM_TabReadsEveryRecord(benchmark::State& state) {
  const FullFolder& folder = full_folder();
  SnapshotStore store = scorvel::snapshots::open_store(folder.dir);
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& meta : scorvel::snapshots::list_snapshot_metas(folder.dir)) {
      auto record = scorvel::snapshots::read_snapshot(store, meta.id);
      if (record) bytes += record->data.size() + record->thumb.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_TabReadsEveryRecord)->Unit(benchmark::kMillisecond);

// As the tab reads them now: the list with thumbnails only.
void BM_TabListsThumbnails(benchmark::State& state) {
  const FullFolder& folder = full_folder();
  for (auto _ : state) benchmark::DoNotOptimize(scorvel::snapshots::list_snapshots_with_thumbs(folder.dir));
}
BENCHMARK(BM_TabListsThumbnails)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
