// Runs scorvel-config-probe as a real program with a temporary HOME, APPDATA and LOCALAPPDATA.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "support/temp_dir.h"

// These tests check, from outside the process, how the program finds, repairs, migrates and saves
// its configuration. The fixture starts the probe in one of two modes, "startup" or "save-loop",
// with its output sent to files in a temporary home. Startup tests first plant files, then compare
// the exit code, printed configuration, warnings and folders left behind. The save test kills the
// probe at varying moments and parses whatever is on disk.
extern char** environ;

namespace scorvel::config {
namespace {

namespace fs = std::filesystem;

using ::scorvel::testing::read_file;
using ::scorvel::testing::write_file;

class ProbeRun : public ::testing::Test {
 protected:
  fs::path appdata() const { return home_ / "AppData" / "Roaming"; }
  fs::path localappdata() const { return home_ / "AppData" / "Local"; }
  fs::path config_dir() const { return appdata() / "com.vumo.scorvel"; }

  // With `windows_folders` false, a plain Linux session: no APPDATA or LOCALAPPDATA, so the
  // folders are ~/.config and ~/.local/share.
  pid_t spawn(const std::string& mode, const fs::path& out, const fs::path& err, bool windows_folders = true) {
    // The child gets only this list, not the test runner's environment, so folder variables set on
    // the developer's machine cannot steer the probe out of the temporary home.
    std::vector<std::string> env = {"HOME=" + home_.string(), "PATH=/usr/bin:/bin"};
    if (windows_folders) {
      env.push_back("APPDATA=" + appdata().string());
      env.push_back("LOCALAPPDATA=" + localappdata().string());
    }
    // envp only points into the strings of env, so env must be complete before this loop and must
    // outlive the spawn; the closing null ends the array.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = SCORVEL_CONFIG_PROBE;
    std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns the error number itself. When it fails before making a child, pid keeps
    // its -1.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    return pid;
  }

  struct Result {
    int status;
    std::string out;
    std::string err;
  };

  // Both output files are read only after waitpid, so they hold everything the probe wrote. An
  // exit by signal is reported as -1, which no normal exit code (0 to 255) can equal.
  Result run(const std::string& mode, bool windows_folders = true) {
    const fs::path out = home_ / "out.txt";
    const fs::path err = home_ / "err.txt";
    const pid_t pid = spawn(mode, out, err, windows_folders);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
  }

  ::scorvel::testing::TempDir home_dir_{"scorvel-probe"};
  // Initialised from home_dir_, so it must stay declared after it.
  const fs::path home_ = home_dir_.path();
};

TEST_F(ProbeRun, CorruptConfigIsSetAsideAndTheBackupWrittenBack) {
  AppConfig backup;
  backup.general.theme = ThemePreference::Light;
  // A lone brace is incomplete JSON, so parsing fails although the file exists and is readable.
  write_file(config_dir() / "config.json", "{");
  write_file(config_dir() / "config.json.bak", serialize_app_config_pretty(backup));

  const Result result = run("startup");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, serialize_app_config_json(backup) + "\n");

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(config_dir())) {
    // regex_match needs the whole name to fit: config.corrupt-17.json counts, config.json and
    // config.json.bak do not.
    if (std::regex_match(entry.path().filename().string(), std::regex(R"(config\.corrupt-\d+\.json)"))) {
      aside.push_back(entry.path());
    }
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "{");
  EXPECT_EQ(read_file(config_dir() / "config.json"), serialize_app_config_pretty(backup));

  const auto invalid = result.err.find("WARN scorvel_lib::config: Config file " + (config_dir() / "config.json").string() +
                                       " is invalid");
  const auto preserved = result.err.find("WARN scorvel_lib::config: Preserved corrupted config as " + aside[0].string());
  const auto recovered = result.err.find("WARN scorvel_lib::config: Recovered config from backup " +
                                         (config_dir() / "config.json.bak").string());
  // The presence checks must come before the order checks: npos is the largest value, so a missing
  // later message would otherwise pass EXPECT_LT.
  ASSERT_NE(invalid, std::string::npos) << result.err;
  ASSERT_NE(preserved, std::string::npos) << result.err;
  ASSERT_NE(recovered, std::string::npos) << result.err;
  EXPECT_LT(invalid, preserved);
  EXPECT_LT(preserved, recovered);
}

TEST_F(ProbeRun, LegacyIdentifierFoldersAreMovedAndUsed) {
  AppConfig old;
  old.general.theme = ThemePreference::System;
  // Both rounds share one home but use separate folder pairs, so the second still has its own
  // legacy folders to move.
  for (bool windows_folders : {true, false}) {
    SCOPED_TRACE(windows_folders ? "APPDATA and LOCALAPPDATA set" : "a plain Linux session");
    const fs::path roaming = windows_folders ? appdata() : home_ / ".config";
    const fs::path local = windows_folders ? localappdata() : home_ / ".local" / "share";
    write_file(roaming / "com.qarpex.scorvel" / "config.json", serialize_app_config_pretty(old));
    write_file(local / "com.qarpex.scorvel" / "logs" / "old.log", "log");

    const Result result = run("startup", windows_folders);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::exists(roaming / "com.qarpex.scorvel"));
    EXPECT_FALSE(fs::exists(local / "com.qarpex.scorvel"));
    EXPECT_EQ(read_file(local / "com.vumo.scorvel" / "logs" / "old.log"), "log");
    EXPECT_EQ(result.out, serialize_app_config_json(old) + "\n");
    EXPECT_NE(result.err.find("Loaded config from " + (roaming / "com.vumo.scorvel" / "config.json").string()),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("migrated legacy identifier dir " + (roaming / "com.qarpex.scorvel").string() +
                              " -> " + (roaming / "com.vumo.scorvel").string()),
              std::string::npos);
  }
}

TEST_F(ProbeRun, KillingASavingProcessNeverLeavesABrokenConfigOrBackup) {
  const fs::path config = config_dir() / "config.json";
  const fs::path backup = config_dir() / "config.json.bak";
  // The fixed seed repeats the same pauses, 0 to 20 ms, on every run; where the kill lands in a
  // save still depends on scheduling.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_us(0, 20000);
  for (int round = 0; round < 100; ++round) {
    const pid_t pid = spawn("save-loop", home_ / "out.txt", home_ / "err.txt");
    // Stops before the kill below: kill with pid -1 would signal every process the user is allowed
    // to signal.
    ASSERT_GT(pid, 0);
    // The first round waits until something was written, so that every check has a file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (round == 0 && !fs::exists(config) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child, so it is certainly gone and can no longer write when the files are read.
    waitpid(pid, &status, 0);
    // Proves the kill struck a running process; a probe that had already exited would leave the
    // round testing nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself: " << read_file(home_ / "err.txt");

    // Every save after the first makes a backup: each file is whole, or not there yet.
    for (const fs::path& file : {config, backup}) {
      if (!fs::exists(file)) continue;
      auto loaded = deserialize_app_config(read_file(file));
      ASSERT_TRUE(loaded.has_value()) << "round " << round << ", " << file.filename() << ": " << loaded.error();
    }
    // The folder is kept between rounds, so once round 0 has seen the file, a save that removed it
    // before putting the new one in place could be caught here.
    ASSERT_TRUE(fs::exists(config)) << "round " << round;
  }
}

}  // namespace
}  // namespace scorvel::config
