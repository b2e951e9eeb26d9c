#pragma once
// Shared pieces of the configuration tests: a temporary folder, a fake platform set up as an
// installed program whose roaming folder lies in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fake/autostart.h"
#include "platform/fake/clock.h"
#include "platform/fake/system.h"
#include "support/fake_app_world.h"

namespace scorvel::config::test {

namespace fs = std::filesystem;

using ::scorvel::testing::read_file;
using ::scorvel::testing::TempDir;
using ::scorvel::testing::write_file;

// The fake facilities the configuration uses.
struct ConfigFakes {
  platform::fake::FakeClock clock;
  platform::fake::FakeSystem system;
  platform::fake::FakeAutostart autostart;
};

// An installed program whose folders lie in a temporary folder.
class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() {
    ::scorvel::testing::reset_config_cells();
    ::scorvel::testing::install_program(platform.system, dir.path());
  }
  ~ConfigTest() override { ::scorvel::testing::reset_config_cells(); }

  fs::path config_file() const { return dir.path() / "roaming" / "com.vumo.scorvel" / "config.json"; }
  fs::path backup_file() const { return dir.path() / "roaming" / "com.vumo.scorvel" / "config.json.bak"; }

  TempDir dir{"scorvel-config"};
  ConfigFakes platform;
};

}  // namespace scorvel::config::test
