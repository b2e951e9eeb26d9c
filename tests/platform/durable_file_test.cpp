/*
 * Checks write_synced, which creates or truncates a file, and replace_file, which writes a
 * temporary and renames it over the target. A failed replace must return the system's error and
 * leave the target as it was. The temporary goes away too, unless the call never managed to open
 * it or the caller asked to keep it.
 */
#include "platform/durable_file.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace scorvel::durable {
namespace {

namespace fs = std::filesystem;
using scorvel::testing::read_file;
using scorvel::testing::TempDir;
using scorvel::testing::write_file;

TEST(DurableFile, WriteSyncedCreatesAndTruncates) {
  TempDir dir("scorvel-util");
  const fs::path file = dir / "a.txt";
  // Long content first: without truncation, 995 old bytes would follow "short".
  ASSERT_TRUE(write_synced(file, std::string(1000, 'x')));
  ASSERT_TRUE(write_synced(file, "short"));
  EXPECT_EQ(read_file(file), "short");
  ASSERT_TRUE(write_synced(file, ""));
  EXPECT_EQ(read_file(file), "");

  // The parent folder is not created on the way; its absence comes back as an error.
  auto missing = write_synced(dir / "no" / "a.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST(DurableFile, ReplaceSwapsTheWholeFileAndLeavesNoTemporary) {
  TempDir dir("scorvel-util");
  const fs::path file = dir / "state.json";
  write_file(file, std::string(5000, 'o'));
  // The default temporary is the target's name plus ".tmp"; a stale one must not block the replace
  // or leak into the result.
  write_file(dir / "state.json.tmp", "left over by a crash");
  ASSERT_TRUE(replace_file(file, "new"));
  EXPECT_EQ(read_file(file), "new");
  EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));

  // A temporary of the caller's choosing.
  ASSERT_TRUE(replace_file(file, "newer", {.temporary = dir / "other.tmp"}));
  EXPECT_EQ(read_file(file), "newer");
  EXPECT_FALSE(fs::exists(dir / "other.tmp"));
}

TEST(DurableFile, FailedReplaceLeavesTheTargetAndCleansUpOnlyItsOwnTemporary) {
  TempDir dir("scorvel-util");
  testing::LogCapture log;

  // The temporary cannot be opened (a folder stands there): nothing of ours to remove.
  const fs::path file = dir / "a.txt";
  write_file(file, "old");
  fs::create_directories(dir / "a.txt.tmp");
  auto blocked = replace_file(file, "new");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(file), "old");
  EXPECT_TRUE(fs::is_directory(dir / "a.txt.tmp"));

  // The rename fails (a non-empty folder is the target): the written temporary is removed,
  // unless the caller keeps it.
  const fs::path folder = dir / "b";
  write_file(folder / "inside", "x");
  auto refused = replace_file(folder, "new");
  ASSERT_FALSE(refused);
  // A rename cannot put a file over a folder, so the failure comes after the temporary was
  // written.
  EXPECT_EQ(refused.error().code.value(), EISDIR);
  EXPECT_FALSE(fs::exists(dir / "b.tmp"));
  EXPECT_TRUE(fs::exists(folder / "inside"));

  ASSERT_FALSE(replace_file(folder, "kept", {.keep_failed_temporary = true}));
  EXPECT_EQ(read_file(dir / "b.tmp"), "kept");
  // Failures reach the caller as return values only; nothing is logged.
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace scorvel::durable
