/*
 * Decides whether a path belongs to the program's own output by resolving it and comparing it,
 * component by component, with each output folder that can be found.
 */
#include "lib/written_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/data_dirs.h"
#include "manifest/identity.h"
#include "platform/file.h"
#include "snapshots/snapshot_store.h"

namespace scorvel::lib {

bool written_by_program(const platform::System& system, std::string_view path) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  // A path whose leading part does not exist can stay relative after resolving; it is refused, as
  // is one that cannot be resolved.
  if (ec || !target.is_absolute()) return false;
  std::vector<std::filesystem::path> folders;
  // A folder that cannot be determined is left out; with none left the answer is false.
  if (auto snapshots = snapshots::snapshots_folder(system, manifest::kIdentifier)) folders.push_back(*snapshots);
  if (auto exports = config::roaming_data_dir(system, "exports", manifest::kIdentifier)) folders.push_back(*exports);
  if (auto images = platform::temp_image_folder(system)) folders.push_back(*images);
  for (const auto& folder : folders) {
    const auto base = std::filesystem::weakly_canonical(folder, ec);
    if (ec) continue;
    // Comparing whole components keeps "/a/bc" out of "/a/b". For "/a/b/c" the base is used up
    // while "c" remains, so it is inside; "/a/b" itself leaves nothing and is not.
    const auto [end, at] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (end == base.end() && at != target.end()) return true;  // strictly inside
  }
  return false;
}

}  // namespace scorvel::lib
