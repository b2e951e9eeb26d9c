#pragma once
// The process-wide cell behind portable_root(): computed on the first call, then fixed for the
// life of the process. The program reads it only through portable_root().

#include <filesystem>
#include <mutex>
#include <optional>

namespace scorvel::config::detail {

struct PortableRootCell {
  std::mutex mutex;
  bool computed = false;
  std::optional<std::filesystem::path> value;
};

PortableRootCell& portable_root_cell();

}  // namespace scorvel::config::detail
