/*
 * Runs the manifest builder on a separate, larger-stacked thread and turns each way it can fail
 * into an error value. The thread body writes into a shared slot, and the starting thread reads
 * that slot once the run has returned. At process start an error becomes a printed line and an
 * exit.
 */
#include "manifest/manifest_thread.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/thread.h"
#include "util/app_error.h"

namespace scorvel::manifest {
namespace {

constexpr char kThreadName[] = "tindrelo-build";
constexpr int kFailureExitCode = 101;

}  // namespace

void build_context_thread(EmbeddedAssetTable table, std::shared_ptr<ManifestSlot> slot,
                          const ManifestBuilder& builder) {
  // The starting thread learns of a failure only through the slot, so exceptions are turned into
  // stored errors here.
  try {
    slot->result = builder(table);
  } catch (const std::exception& e) {
    slot->result = std::unexpected(std::string(e.what()));
  } catch (...) {
    slot->result = std::unexpected(std::string("unknown failure"));
  }
}

std::expected<AppManifest, ManifestThreadError> run_manifest_thread(const EmbeddedAssetTable& table,
                                                                    const ManifestBuilder& builder,
                                                                    std::size_t stack_size) {
  using Kind = ManifestThreadError::Kind;
  auto spawn_failed = [](int error) {
    return std::unexpected(ManifestThreadError{
        Kind::Spawn, fmt::format("unable to create thread with 8MiB stack: {}", errno_text(error))});
  };
  auto slot = std::make_shared<ManifestSlot>();
  // The lambda holds references to locals of this function, so the thread has to be finished
  // before this call returns.
  auto ran = platform::run_on_sized_thread(kThreadName, stack_size,
                                           [&] { build_context_thread(table, slot, builder); });
  if (!ran) return spawn_failed(ran.error());

  auto& result = slot->result;
  // Two layers are tested in turn: an empty optional means nothing was stored, an error inside it
  // means the builder failed.
  if (!result) {
    return std::unexpected(ManifestThreadError{
        Kind::Build, "the application manifest failed during its creation: no result"});
  }
  if (!*result) {
    return std::unexpected(ManifestThreadError{
        Kind::Build,
        fmt::format("the application manifest failed during its creation: {}", result->error())});
  }
  // The first star opens the optional, the second the expected; the manifest is moved out.
  return std::move(**result);
}

AppManifest build_manifest_or_exit(const EmbeddedAssetTable& table, const ManifestBuilder& builder,
                                   std::size_t stack_size) {
  auto manifest = run_manifest_thread(table, builder, stack_size);
  if (!manifest) {
    std::fprintf(stderr, "%s\n", manifest.error().message.c_str());
    std::fflush(stderr);
    std::exit(kFailureExitCode);
  }
  return std::move(*manifest);
}

}  // namespace scorvel::manifest
