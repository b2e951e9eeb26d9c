#pragma once
// The journal's process-wide cells (see journal.h): the file's path, the launch instant, the
// clock events are stamped with, and whether a failed append has been noted.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace scorvel::diagnostics::detail {

struct JournalCells {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
  std::optional<std::uint64_t> launch_ms;
  const platform::Clock* clock = nullptr;
  bool append_failure_noted = false;
};

JournalCells& journal_cells();

}  // namespace scorvel::diagnostics::detail
