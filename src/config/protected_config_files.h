#pragma once
// The process-wide set of configuration files start-up found unreadable and could neither move
// nor copy aside: they stay untouched for the rest of the run. The configuration store keeps it.

#include <filesystem>
#include <mutex>
#include <set>

namespace scorvel::config::detail {

struct ProtectedConfigFiles {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};

ProtectedConfigFiles& protected_config_files();

}  // namespace scorvel::config::detail
