#pragma once
// Building the manifest on a thread of its own with an 8 MiB stack: the tables are large and
// built by straight-line code, so the starting thread's stack is not used for it. The starting
// thread joins at once; the two never run at the same time.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "manifest/app_manifest.h"

namespace scorvel::manifest {

inline constexpr std::size_t kManifestThreadStack = 8 * 1024 * 1024;

using ManifestBuilder = std::function<std::expected<AppManifest, std::string>(const EmbeddedAssetTable&)>;

// Where the manifest thread leaves its result for the joining thread.
struct ManifestSlot {
  std::optional<std::expected<AppManifest, std::string>> result;
};

// The thread's body: builds and stores the result (a failure that escapes the builder as an
// exception is stored as a failure too).
void build_context_thread(EmbeddedAssetTable table, std::shared_ptr<ManifestSlot> slot,
                          const ManifestBuilder& builder);

struct ManifestThreadError {
  enum class Kind { Spawn, Build };
  Kind kind;
  std::string message;  // the line for standard error
};

// Starts the thread (stack `stack_size`), joins it and hands back its manifest.
std::expected<AppManifest, ManifestThreadError> run_manifest_thread(
    const EmbeddedAssetTable& table, const ManifestBuilder& builder = build_context,
    std::size_t stack_size = kManifestThreadStack);

// Process start: the manifest, or one line on standard error and exit status 101.
AppManifest build_manifest_or_exit(const EmbeddedAssetTable& table,
                                   const ManifestBuilder& builder = build_context,
                                   std::size_t stack_size = kManifestThreadStack);

}  // namespace scorvel::manifest
