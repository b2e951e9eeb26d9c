#include "snapshots/snapshot_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>

#include "platform/fake/clock.h"
#include "support/temp_dir.h"

namespace scorvel::snapshots {
namespace {

namespace fs = std::filesystem;
using ::scorvel::testing::read_file;
using ::scorvel::testing::TempDir;
using ::scorvel::testing::write_file;

class SnapshotStoreTest : public ::testing::Test {
 protected:
  SnapshotStoreTest() { at(1'700'000'000); }

  void at(std::int64_t unix_seconds) {
    clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)));
  }
  std::optional<SnapshotMeta> save(std::string data, std::uint32_t strokes, bool autosave = false,
                                   std::string thumb = "data:image/png;base64,AAAA") {
    return save_snapshot(store, clock, {data, thumb, strokes, autosave});
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    return names;
  }
  std::vector<std::int64_t> ids() const {
    std::vector<std::int64_t> out;
    for (const auto& meta : list_snapshot_metas(dir.path())) out.push_back(meta.id);
    return out;
  }

  TempDir dir{"scorvel-snapshots"};
  platform::fake::FakeClock clock;
  SnapshotStore store = open_store(dir.path());
};

TEST(SnapshotFileName, OnlySnapIdDashStrokesJsonNamesAreSnapshots) {
  const struct {
    const char* name;
    std::optional<SnapshotMeta> meta;
  } cases[] = {
      {"snap-1700000000-12.json", SnapshotMeta{1700000000, 12}},
      {"snap-0-0.json", SnapshotMeta{0, 0}},
      {"snap-+7-3.json", SnapshotMeta{7, 3}},
      {"snap-7-+3.json", SnapshotMeta{7, 3}},
      {"snap-7-4294967295.json", SnapshotMeta{7, 4294967295u}},
      {"snap-9223372036854775807-1.json", SnapshotMeta{INT64_MAX, 1}},
      {"snap-7-4294967296.json", std::nullopt},  // strokes beyond 32 bits
      {"snap-9223372036854775808-1.json", std::nullopt},
      {"snap-7-3.png", std::nullopt},
      {"snap-7.json", std::nullopt},  // no dash after the id
      {"snap-abc-3.json", std::nullopt},
      {"snap--7-3.json", std::nullopt},  // splits at the first dash: empty id
      {"snap-7--3.json", std::nullopt},
      {"snap-7-3-1.json", std::nullopt},
      {"snap-7-3x.json", std::nullopt},
      {"snap- 7-3.json", std::nullopt},
      {"snap-+-3.json", std::nullopt},
      {"snap-++7-3.json", std::nullopt},
      {"snap-7-3.json.tmp", std::nullopt},
      {"Snap-7-3.json", std::nullopt},
      {"snap-.json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_snapshot_file_name(c.name), c.meta);
  }
}

TEST_F(SnapshotStoreTest, ListingSkipsWhatIsNoSnapshotAndPutsTheNewestFirst) {
  for (const char* name : {"snap-20-1.json", "snap-20-1.png", "snap-35-4.json", "snap-x-1.json", "snap-10.json",
                           "snap-10-2.json", "notes.txt", ".autosave", "snap-40-1.png"})
    write_file(dir / name, "{}");
  fs::create_directories(dir / "snap-50-5.json");  // a folder with the name still lists, as the name says
  const std::vector<SnapshotMeta> expected{{50, 5}, {35, 4}, {20, 1}, {10, 2}};
  EXPECT_EQ(list_snapshot_metas(dir.path()), expected);

  EXPECT_TRUE(list_snapshot_metas(dir / "missing").empty());
}

TEST_F(SnapshotStoreTest, SavedSnapshotsReadBackExactlyAsSent) {
  const std::string data = R"({"version":1,"records":[{"t":"ink","pts":[1,2,3]}],"note":"中文"})";
  const std::string thumb = "data:image/png;base64,iVBORw0KGgo=";
  auto saved = save(data, 1, false, thumb);
  ASSERT_EQ(saved, (SnapshotMeta{1'700'000'000, 1}));
  EXPECT_EQ(files(), (std::set<std::string>{"snap-1700000000-1.json", "snap-1700000000-1.png"}));
  EXPECT_EQ(read_file(dir / "snap-1700000000-1.json"), data);
  EXPECT_EQ(read_file(dir / "snap-1700000000-1.png"), thumb);

  auto record = read_snapshot(store, 1'700'000'000);
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(record->id, 1'700'000'000);
  EXPECT_EQ(record->strokes, 1u);
  EXPECT_EQ(record->data, data);
  EXPECT_EQ(record->thumb, thumb);

  // An empty thumbnail is kept as an empty file; a missing one reads as empty.
  at(1'700'000'100);
  ASSERT_TRUE(save("{}", 0, false, ""));
  EXPECT_EQ(read_file(dir / "snap-1700000100-0.png"), "");
  fs::remove(dir / "snap-1700000000-1.png");
  EXPECT_EQ(read_snapshot(store, 1'700'000'000)->thumb, "");
}

TEST_F(SnapshotStoreTest, ReadErrors) {
  write_file(dir / "snap-5-1.json", std::string("{\"t\":\"\xff\"}"));
  write_file(dir / "snap-5-1.png", "thumb");
  fs::create_directories(dir / "snap-6-1.json");
  fs::create_symlink(dir / "gone.json", dir / "snap-7-1.json");
  // Nothing outside the folder is served through a link, a pipe with no writer holds nothing, and
  // a file larger than any page message is not read into memory.
  write_file(dir.path().parent_path() / "outside.json", "[]");
  fs::create_symlink(dir.path().parent_path() / "outside.json", dir / "snap-8-1.json");
  ASSERT_EQ(::mkfifo((dir / "snap-9-1.json").c_str(), 0600), 0);
  { std::ofstream(dir / "snap-10-1.json").seekp(kMaxSnapshotFileBytes) << ']'; }
  const struct {
    std::int64_t id;
    std::string error;
  } cases[] = {
      {4, "快照不存在或已被清理"},
      {5, "快照读取失败: stream did not contain valid UTF-8"},
      {6, "快照读取失败: Is a directory (os error 21)"},
      {7, "快照读取失败: not a regular file"},
      {8, "快照读取失败: not a regular file"},
      {9, "快照读取失败: not a regular file"},
      {10, "快照读取失败: File too large (os error 27)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto record = read_snapshot(store, c.id);
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error(), c.error);
  }
  fs::remove(dir.path().parent_path() / "outside.json");
}

TEST_F(SnapshotStoreTest, SavesInOneSecondNeverReplaceEachOther) {
  // Same second, same stroke count: the second save takes the next free second.
  EXPECT_EQ(save("first", 2), (SnapshotMeta{1'700'000'000, 2}));
  EXPECT_EQ(save("second", 2), (SnapshotMeta{1'700'000'001, 2}));
  // Any file of a snapshot holds its second, whatever it is named after the dash.
  write_file(dir / "snap-1700000002-stray", "");
  EXPECT_EQ(save("third", 9), (SnapshotMeta{1'700'000'003, 9}));
  EXPECT_EQ(read_snapshot(store, 1'700'000'000)->data, "first");
  EXPECT_EQ(read_snapshot(store, 1'700'000'001)->data, "second");
  EXPECT_EQ(read_snapshot(store, 1'700'000'003)->data, "third");

  // A clock set before 1970 saves under second 0.
  at(-5000);
  EXPECT_EQ(save("early", 1), (SnapshotMeta{0, 1}));
  EXPECT_EQ(save("early too", 1), (SnapshotMeta{1, 1}));
}

TEST_F(SnapshotStoreTest, TheFiftyFirstSaveRemovesTheOldestButNeverTheOneJustSaved) {
  for (int i = 0; i < 50; ++i) {
    at(1000 + i);
    ASSERT_TRUE(save("d" + std::to_string(i), static_cast<std::uint32_t>(i)));
  }
  // Every file of the oldest id goes, also under another spelling of it.
  write_file(dir / "snap-+1000-7.json", "{}");
  write_file(dir / "snap-1000-leftover", "");
  fs::last_write_time(dir / "snap-+1000-7.json", fs::last_write_time(dir / "snap-1000-0.json"));
  EXPECT_EQ(ids().size(), 51u);  // the extra spelling lists on its own until the next save

  at(1050);
  ASSERT_TRUE(save("d50", 50));
  auto now = ids();
  ASSERT_EQ(now.size(), 50u);
  EXPECT_EQ(now.front(), 1050);
  EXPECT_EQ(now.back(), 1001);
  for (const auto& name : files()) EXPECT_FALSE(name.starts_with("snap-1000-") || name.starts_with("snap-+1000-")) << name;
  EXPECT_EQ(files().size(), 100u);

  // A clock set back saves an id older than all the others: it stays, the oldest other goes.
  at(10);
  ASSERT_TRUE(save("after the clock went back", 1));
  now = ids();
  ASSERT_EQ(now.size(), 50u);
  EXPECT_EQ(now.back(), 10);
  EXPECT_EQ(std::count(now.begin(), now.end(), 1001), 0);
  EXPECT_EQ(read_snapshot(store, 10)->data, "after the clock went back");
}

TEST_F(SnapshotStoreTest, TheAutosaveMarkerNamesTheLastAutomaticSaveWhileItExists) {
  const fs::path marker = dir / ".autosave";
  auto automatic = save("auto", 4, true);
  ASSERT_TRUE(automatic);
  EXPECT_EQ(read_file(marker), "1700000000");
  EXPECT_EQ(check_autosave(store), automatic);

  // A manual save leaves the marker alone.
  at(1'700'000'050);
  ASSERT_TRUE(save("manual", 1, false));
  EXPECT_EQ(read_file(marker), "1700000000");
  EXPECT_EQ(check_autosave(store), automatic);

  // The marker is read trimmed and signed; what does not parse or names nothing is no autosave.
  const struct {
    const char* text;
    std::optional<SnapshotMeta> meta;
  } markers[] = {
      {" 1700000000\n", automatic}, {"+1700000000", automatic}, {"1700000000x", std::nullopt},
      {"", std::nullopt},           {"42", std::nullopt},
  };
  for (const auto& m : markers) {
    SCOPED_TRACE(m.text);
    write_file(marker, m.text);
    EXPECT_EQ(check_autosave(store), m.meta);
  }
  write_file(marker, "1700000000");

  // Deleting another snapshot keeps the marker; deleting the marked one removes it.
  EXPECT_TRUE(delete_snapshot(store, 1'700'000'050));
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(delete_snapshot(store, 1'700'000'050));
  EXPECT_TRUE(delete_snapshot(store, 1'700'000'000));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(check_autosave(store), std::nullopt);
  EXPECT_TRUE(files().empty());

  // clear_autosave removes the marker, and is quiet when there is none.
  ASSERT_TRUE(save("auto again", 1, true));
  EXPECT_TRUE(check_autosave(store));
  clear_autosave(store);
  EXPECT_FALSE(fs::exists(marker));
  clear_autosave(store);
  EXPECT_EQ(list_snapshot_metas(dir.path()).size(), 1u);
}

TEST_F(SnapshotStoreTest, DeleteMatchesFilesByTheirId) {
  for (const char* name : {"snap-5-1.json", "snap-5-1.png", "snap-+5-2.json", "snap-05-3.png", "snap-5-\xff.tmp",
                           "snap-50-1.json", "snap-5.json", "snap-6-1.json"})
    write_file(dir / name, "{}");
  EXPECT_TRUE(delete_snapshot(store, 5));
  EXPECT_EQ(files(), (std::set<std::string>{"snap-50-1.json", "snap-5.json", "snap-6-1.json"}));
  EXPECT_FALSE(delete_snapshot(store, 5));
  EXPECT_FALSE(delete_snapshot(open_store(dir / "missing"), 6));
}

// A save killed while it wrote a file leaves its temporary; the next save, autosave or not,
// removes every one of them and whatever else is not its own stays.
TEST_F(SnapshotStoreTest, TheNextSaveRemovesTheTemporariesOfASaveCutShort) {
  for (const char* name : {"snap-5-1.png.tmp", "snap-5-1.json.tmp", ".autosave.tmp", "notes.tmp"})
    write_file(dir / name, "half");
  write_file(dir / ".autosave", "5");
  ASSERT_TRUE(save("[]", 0));
  EXPECT_EQ(files(), (std::set<std::string>{".autosave", "notes.tmp", "snap-1700000000-0.json", "snap-1700000000-0.png"}));
}

TEST_F(SnapshotStoreTest, AFailedWriteLeavesNoFilesBehind) {
  write_file(dir / ".autosave", "1");
  for (std::string failing : {".json", ".png"}) {
    SCOPED_TRACE(failing);
    std::vector<std::string> attempts;
    SnapshotStore broken{dir.path(), [&](const fs::path& path, std::string_view text) -> std::expected<void, IoError> {
                           attempts.push_back(path.filename().string());
                           write_file(path, std::string(text.substr(0, text.size() / 2)));  // a partial file
                           if (path.extension() == failing) return std::unexpected(IoError::from_errno(ENOSPC));
                           return {};
                         }};
    EXPECT_EQ(save_snapshot(broken, clock, {"{\"records\":[]}", "data:image/png;base64,AAAA", 3, true}), std::nullopt);
    // The drawing, which lists the snapshot, is only written after the thumbnail.
    const std::vector<std::string> expected =
        failing == ".png" ? std::vector<std::string>{"snap-1700000000-3.png"}
                          : std::vector<std::string>{"snap-1700000000-3.png", "snap-1700000000-3.json"};
    EXPECT_EQ(attempts, expected);
    EXPECT_EQ(files(), (std::set<std::string>{".autosave"}));
    EXPECT_EQ(read_file(dir / ".autosave"), "1");
  }
}

TEST_F(SnapshotStoreTest, RetentionFollowsTheTimeOfTheSaveNotTheId) {
  // 50 snapshots saved over the last minutes, then the clock is set back by years.
  const auto saved_at = fs::file_time_type::clock::now() - std::chrono::minutes(60);
  for (int i = 0; i < 50; ++i) {
    at(1'700'000'000 + i);
    ASSERT_TRUE(save("d" + std::to_string(i), 1));
    fs::last_write_time(dir / ("snap-" + std::to_string(1'700'000'000 + i) + "-1.json"), saved_at + std::chrono::seconds(i));
  }
  at(1'000'000'000);
  ASSERT_TRUE(save("first after the clock went back", 1));
  ASSERT_TRUE(save("second after the clock went back", 1));
  // The two new ones stay; the two saved longest ago go.
  auto now = ids();
  ASSERT_EQ(now.size(), 50u);
  EXPECT_EQ(now.back(), 1'000'000'000);
  EXPECT_EQ(now[now.size() - 2], 1'000'000'001);
  EXPECT_EQ(std::count(now.begin(), now.end(), 1'700'000'000), 0);
  EXPECT_EQ(std::count(now.begin(), now.end(), 1'700'000'001), 0);
  EXPECT_EQ(std::count(now.begin(), now.end(), 1'700'000'002), 1);
}

TEST_F(SnapshotStoreTest, SavesAfterTheClockWentBackNeverPushEachOtherOutForFutureOnes) {
  // 50 snapshots whose files carry times ahead of the clock (it was set back by a day since).
  const auto ahead = fs::file_time_type::clock::now() + std::chrono::hours(24);
  for (int i = 0; i < 50; ++i) {
    at(1'700'000'000 + i);
    ASSERT_TRUE(save("future " + std::to_string(i), 1));
    const std::string stem = "snap-" + std::to_string(1'700'000'000 + i) + "-1";
    for (const char* extension : {".json", ".png"})
      fs::last_write_time(dir / (stem + extension), ahead + std::chrono::seconds(i));
  }
  at(1'699'900'000);
  std::vector<std::int64_t> saved;
  for (int i = 0; i < 5; ++i) {
    auto meta = save("after the step " + std::to_string(i), 1);
    ASSERT_TRUE(meta);
    saved.push_back(meta->id);
  }
  // Every save of this session stays; the future ones saved first go.
  const auto now = ids();
  ASSERT_EQ(now.size(), 50u);
  for (auto id : saved) EXPECT_EQ(std::count(now.begin(), now.end(), id), 1) << id;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::count(now.begin(), now.end(), 1'700'000'000 + i), 0) << i;
}

// Restoring keeps the drawing it replaces first; a drawing equal to a snapshot the store holds (the
// one it was restored from) writes nothing, so alternating restores neither copy nor prune.
TEST_F(SnapshotStoreTest, RestoringSnapshotsAlternatelyLeavesTheListAsItWas) {
  for (int i = 0; i < 50; ++i) {
    at(1000 + i);
    ASSERT_TRUE(save("d" + std::to_string(i), 1));
  }
  const auto before = files();
  std::vector<std::string> bytes;
  for (const auto& name : before) bytes.push_back(read_file(dir.path() / name));

  // The canvas shows d49; A (1010) and B (1020) are restored in turn, four times, each restore
  // saving the canvas it replaces with the restored snapshot to keep.
  std::string canvas = "d49";
  const std::pair<std::int64_t, std::string> restores[] = {{1010, "d10"}, {1020, "d20"}, {1010, "d10"}, {1020, "d20"}};
  std::int64_t t = 2000;
  for (const auto& [id, data] : restores) {
    at(t++);
    const auto kept = save_snapshot(store, clock, {canvas, "", 1, false, id});
    ASSERT_TRUE(kept);
    EXPECT_EQ(read_snapshot(store, kept->id)->data, canvas);
    canvas = data;
  }
  // The quit keeps the restored canvas as the automatic save: the snapshot holding it is marked.
  at(t++);
  EXPECT_EQ(save(canvas, 1, true), (SnapshotMeta{1020, 1}));
  EXPECT_EQ(check_autosave(store), (SnapshotMeta{1020, 1}));

  std::set<std::string> after = files();
  after.erase(".autosave");
  EXPECT_EQ(after, before);
  std::vector<std::string> bytes_after;
  for (const auto& name : after) bytes_after.push_back(read_file(dir.path() / name));
  EXPECT_EQ(bytes_after, bytes);

  // Any other drawing is saved, one of the same size and count too.
  at(3000);
  EXPECT_EQ(save("d50", 1), (SnapshotMeta{3000, 1}));
}

TEST_F(SnapshotStoreTest, TheSnapshotBeingRestoredIsNotPrunedByTheSaveBeforeTheRestore) {
  for (int i = 0; i < 50; ++i) {
    at(1000 + i);
    ASSERT_TRUE(save("d" + std::to_string(i), 1));
  }
  // Restoring the oldest onto a non-empty canvas saves that canvas first, keeping the oldest.
  at(2000);
  ASSERT_TRUE(save_snapshot(store, clock, {"canvas", "", 1, false, std::int64_t{1000}}));
  EXPECT_EQ(read_snapshot(store, 1000)->data, "d0");
  const auto now = ids();
  EXPECT_EQ(std::count(now.begin(), now.end(), 1001), 0);
  EXPECT_EQ(now.size(), 50u);
}

// A save killed at any point never leaves a listed snapshot whose drawing is not whole. The child
// saves a 2 MB drawing and is killed after a random delay up to a little more than a save takes.
int killed_saves_leaving_a_broken_listed_snapshot(const SnapshotStore& store, int runs) {
  const std::string drawing = "[" + std::string(2 * 1024 * 1024, ' ') + "]";
  const auto save_in_child = [&] {
    platform::fake::FakeClock child_clock;
    child_clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
    save_snapshot(store, child_clock, {drawing, "data:image/png;base64,AAAA", 1, true});
    ::_exit(0);
  };
  const auto started = std::chrono::steady_clock::now();
  if (const pid_t child = ::fork(); child == 0) save_in_child();
  else ::waitpid(child, nullptr, 0);
  const auto save_takes = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(7);
  std::uniform_int_distribution<long> delay(0, save_takes.count() * 5 / 4);
  int broken = 0;
  for (int run = 0; run < runs; ++run) {
    const pid_t child = ::fork();
    if (child == 0) save_in_child();
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (const auto& meta : list_snapshot_metas(store.dir)) {
      auto record = read_snapshot(store, meta.id);
      if (!record || record->data != drawing) {
        ++broken;
        delete_snapshot(store, meta.id);
      }
    }
  }
  return broken;
}

TEST_F(SnapshotStoreTest, ASaveKilledAtRandomPointsNeverLeavesABrokenListedSnapshot) {
  EXPECT_EQ(killed_saves_leaving_a_broken_listed_snapshot(store, 200), 0);
  // Nothing of a cut-off save lingers once the next save has run.
  ASSERT_TRUE(save("[]", 0));
  for (const auto& name : files()) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
    if (name.ends_with(".png")) {
      EXPECT_TRUE(files().contains(name.substr(0, name.size() - 4) + ".json")) << name;
    }
  }
}

}  // namespace
}  // namespace scorvel::snapshots
