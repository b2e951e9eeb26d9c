#pragma once
// The world the configuration, command and lifecycle suites start from: an installed program on
// the fake platform whose folders lie in a fresh temporary folder, and the configuration's
// process-wide cells forgotten so that no test sees another's.

#include <filesystem>

#include "config/config_store.h"
#include "config/data_dirs.h"
#include "platform/fake/system.h"
#include "support/process_cells.h"
#include "support/temp_dir.h"

namespace scorvel::testing {

// Installed mode: the executable in <root>/app, roaming and local application data in
// <root>/roaming and <root>/local.
inline void install_program(platform::fake::FakeSystem& system, const std::filesystem::path& root) {
  system.executable = root / "app" / "scorvel";
  system.folders[platform::KnownFolder::RoamingAppData] = root / "roaming";
  system.folders[platform::KnownFolder::LocalAppData] = root / "local";
}

// The portable root and the files start-up would not overwrite.
inline void reset_config_cells() {
  reset_portable_root();
  reset_protected_config_files();
}

}  // namespace scorvel::testing
