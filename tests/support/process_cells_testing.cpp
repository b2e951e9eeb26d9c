/*
 * Sets process-wide configuration and journal cells back to their undecided state, changing them
 * under the mutex they carry; set_portable_root() instead marks its cell as decided.
 */
#include "support/process_cells.h"

#include "config/portable_root_cell.h"
#include "config/protected_config_files.h"
#include "diagnostics/journal.h"
#include "diagnostics/journal_cells.h"

namespace scorvel::testing {

void reset_portable_root() {
  auto& cell = config::detail::portable_root_cell();
  std::lock_guard lock(cell.mutex);
  cell.computed = false;
  cell.value.reset();
}

void set_portable_root(std::optional<std::filesystem::path> root) {
  auto& cell = config::detail::portable_root_cell();
  std::lock_guard lock(cell.mutex);
  // Set even for an empty root: that is a decided "none", unlike the forgotten cell
  // reset_portable_root() leaves.
  cell.computed = true;
  cell.value = std::move(root);
}

void reset_protected_config_files() {
  auto& files = config::detail::protected_config_files();
  std::lock_guard lock(files.mutex);
  files.paths.clear();
}

void reset_journal() {
  // Flushing comes first, while the cells still hold the old path and clock.
  diagnostics::flush_diagnostic_journal();
  diagnostics::write_journal_on({});
  auto& cells = diagnostics::detail::journal_cells();
  std::lock_guard lock(cells.mutex);
  cells.path.reset();
  cells.launch_ms.reset();
  cells.clock = nullptr;
  cells.append_failure_noted = false;
}

}  // namespace scorvel::testing
