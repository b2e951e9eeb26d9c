// scripts/run on a machine without a display, as a newcomer runs it: the screenshot it writes
// shows the program at work, its icon in the tray and the ink of the stroke it drew with the
// default pen; Ctrl+C then quits the program in order and the script exits with its code 0.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "program_harness.h"
#include "util/png_codec.h"

extern char** environ;

namespace scorvel::run_script::live {
namespace {

using namespace std::chrono_literals;
using ::scorvel::testing::program::eventually;
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Rgb {
  int r, g, b;
  bool near(const Rgb& o, int tolerance) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
  }
};

TEST(RunScript, WithoutADisplayItsScreenshotShowsTheTrayIconAndAStrokeThenCtrlCQuitsInOrder) {
  ::scorvel::testing::TempDir home("scorvel-run-script");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path build = SCORVEL_TEST_BINARY_DIR;
  const fs::path shot = build / "run-screenshot.png";
  fs::remove(shot);
  const fs::path out = home / "out.txt";

  // The script's environment: no display, and a home of the test's own.
  std::vector<std::string> env;
  constexpr std::string_view kDropped[] = {"DISPLAY=", "HOME=", "XDG_", "APPDATA=", "LOCALAPPDATA=",
                                           "DBUS_SESSION_BUS_ADDRESS="};
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (std::ranges::none_of(kDropped, [&](std::string_view dropped) { return entry.starts_with(dropped); }))
      env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.path().string());
  env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
  env.push_back("SCORVEL_BUILD_DIR=" + build.string());
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string script = std::string(SCORVEL_TEST_SOURCE_DIR) + "/scripts/run";
  char* argv[] = {script.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own, as a terminal gives a command: Ctrl+C reaches the script.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, script.c_str(), &actions, &attributes, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{pid};

  // The build is up to date: the script goes straight to the program, which then shows itself.
  ASSERT_TRUE(eventually([&] { return read_text(out).find("Screenshot: ") != std::string::npos; }, 240s))
      << read_text(out);
  const std::string output = read_text(out);
  EXPECT_EQ(output.find("did not"), std::string::npos) << output;

  // Ctrl+C: the program quits in order and the script ends with its code.
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int status = -1;
  ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s)) << read_text(out);
  reaper.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << read_text(out);
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_text(out);

  const std::string bytes = read_text(shot);
  auto image = png::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 1920u);
  ASSERT_EQ(image->height, 1080u);
  const auto at = [&](int x, int y) {
    const auto* p = &image->rgba[(static_cast<std::size_t>(y) * image->width + x) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
  // The icon's blue in the tray, in the top right corner.
  const Rgb icon_blue{37, 99, 235};
  int blue = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 1920 - 48; x < 1920; ++x) blue += at(x, y).near(icon_blue, 40);
  EXPECT_GT(blue, 150) << "no tray icon in the top right corner";
  // The stroke's red ink along its way, from (880, 525) to (1060, 555) zigzagging.
  const Rgb pen_red{255, 0, 0};
  int columns_with_ink = 0;
  for (int x = 880; x <= 1060; x += 10) {
    bool inked = false;
    for (int y = 515; y <= 565 && !inked; ++y) inked = at(x, y).near(pen_red, 60);
    columns_with_ink += inked;
  }
  EXPECT_GE(columns_with_ink, 17) << "the stroke's ink is not in the screenshot";
}

}  // namespace
}  // namespace scorvel::run_script::live
