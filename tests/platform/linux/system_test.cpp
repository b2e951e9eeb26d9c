// The Linux system facility's answers that need no display.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/linux/system.h"
#include "support/temp_dir.h"

namespace scorvel::platform::linux_backend {
namespace {

namespace fs = std::filesystem;

// After an update renamed a new file over the running program, the program still lies at its
// own name: a second update in the same session must replace that file, not "scorvel (deleted)".
TEST(LinuxSystem, TheExecutableOfAReplacedProgramIsItsOwnName) {
  testing::TempDir dir{"scorvel-system"};
  const fs::path program = dir / "scorvel";
  fs::copy_file("/bin/sleep", program);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), "scorvel", "30", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  const fs::path exe_link = "/proc/" + std::to_string(child) + "/exe";
  for (int i = 0; i < 500 && fs::read_symlink(exe_link).filename() != "scorvel"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(executable_behind(exe_link), program);

  testing::write_file(dir / ".scorvel.new", "the next version");
  fs::rename(dir / ".scorvel.new", program);
  EXPECT_EQ(fs::read_symlink(exe_link).string(), program.string() + " (deleted)");
  EXPECT_EQ(executable_behind(exe_link), program);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(executable_behind(dir / "no-such-link").has_value());
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
