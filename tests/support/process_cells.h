#pragma once
// Sets back the few cells the program keeps for the whole process (each is decided once per run),
// so that one test does not see what another left there.

#include <filesystem>
#include <optional>

namespace scorvel::testing {

// Forgets the portable root, so the next call looks at the executable's folder again.
void reset_portable_root();
// Fixes the portable root without asking the system (none: installed mode).
void set_portable_root(std::optional<std::filesystem::path> root);
// Forgets the configuration files start-up could not set aside.
void reset_protected_config_files();
// Forgets the journal's path, the launch instant and its clock.
void reset_journal();

}  // namespace scorvel::testing
