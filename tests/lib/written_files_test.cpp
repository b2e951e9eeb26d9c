// Which paths the opener may reveal: only files inside the folders the program writes to.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lib/written_files.h"
#include "platform/fake/fake_platform.h"
#include "support/fake_app_world.h"
#include "support/temp_dir.h"

namespace scorvel::lib::testing {
namespace {

namespace fs = std::filesystem;

// Builds real folders and links in a temporary directory, because the answer depends on where a
// path really leads. The files named in the rows are never created, so a path is accepted by its
// place and not by its existence.
TEST(WrittenByProgram, AcceptsOnlyPathsThatResolveInsideTheProgramsFolders) {
  ::scorvel::testing::reset_config_cells();
  ::scorvel::testing::TempDir dir{"scorvel-written"};
  platform::fake::FakePlatform fake;
  ::scorvel::testing::install_program(fake.system, dir.path());
  // Makes "run" the runtime folder, which is what allows the pin image under run/Tindrelo.
  fake.system.environment["XDG_RUNTIME_DIR"] = (dir.path() / "run").string();
  const fs::path data = dir.path() / "roaming" / "com.vumo.scorvel";
  const fs::path snapshots = data / "snapshots";
  fs::create_directories(snapshots);
  fs::create_directories(data / "exports");
  fs::create_directories(dir.path() / "run");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_symlink(dir.path() / "elsewhere", snapshots / "out");   // a link inside that leads out
  fs::create_symlink(snapshots, dir.path() / "elsewhere" / "in");    // a link outside that leads in

  // Comparing text would get several rows wrong. "snapshots/../config.json" starts with an allowed
  // folder but ends in the data folder, which is not allowed itself, and "snapshots/out" leaves
  // through a link. "elsewhere/in" looks foreign yet resolves into the snapshots.
  const struct {
    fs::path path;
    bool allowed;
  } cases[] = {
      {snapshots / "snap-1-2.json", true},
      {snapshots / "sub" / "snap-1-2.png", true},
      {data / "exports" / "Scorvel-page-1.png", true},
      {dir.path() / "run" / "Tindrelo" / "pin-1.png", true},
      {snapshots, false},  // the folder itself
      {data / "config.json", false},
      {dir.path() / "elsewhere" / "notes.txt", false},
      {snapshots / ".." / "config.json", false},
      {snapshots / ".." / "snapshots" / "snap-1-2.json", true},
      {snapshots / "out" / "notes.txt", false},
      {dir.path() / "elsewhere" / "in" / "snap-1-2.json", true},
      {"snap-1-2.json", false},  // relative
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(written_by_program(fake.system, c.path.string()), c.allowed);
  }

  // The snapshots' folder follows portable mode; looking it up creates nothing.
  ::scorvel::testing::reset_config_cells();
  fs::create_directories(dir.path() / "app");
  // An empty marker beside the program is enough to switch to portable mode. The snapshots then
  // belong under app/data, so the path accepted in the table above is now refused.
  std::ofstream(dir.path() / "app" / "tindrelo.portable");
  EXPECT_FALSE(written_by_program(fake.system, (snapshots / "snap-1-2.json").string()));
  EXPECT_TRUE(written_by_program(fake.system, (dir.path() / "app" / "data" / "snapshots" / "snap-1-2.json").string()));
  EXPECT_FALSE(fs::exists(dir.path() / "app" / "data" / "snapshots"));
  ::scorvel::testing::reset_config_cells();
}

}  // namespace
}  // namespace scorvel::lib::testing
