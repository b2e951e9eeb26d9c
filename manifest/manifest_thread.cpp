/*
 * Runs a manifest builder on a thread of its own with the caller's stack size and waits for it.
 * The builder's outcome, a manifest or an error text, travels back through a shared slot that is
 * read only after the join. Failures to start the thread and failures of the builder come back as
 * different error kinds; the outermost function turns either into a message and a process exit.
 */
#include "manifest/manifest_thread.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace scorvel::manifest {
namespace {

constexpr char kThreadName[] = "tindrelo-build";  // within the 15 bytes Linux keeps
constexpr int kFailureExitCode = 101;

// Lives on the stack of run_manifest_thread and only borrows the builder, so that function must
// join the thread before it returns.
struct ThreadStart {
  EmbeddedAssetTable table;
  std::shared_ptr<ManifestSlot> slot;
  const ManifestBuilder* builder;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  pthread_setname_np(pthread_self(), kThreadName);
  build_context_thread(start->table, start->slot, *start->builder);
  return nullptr;
}

}  // namespace

void build_context_thread(EmbeddedAssetTable table, std::shared_ptr<ManifestSlot> slot,
                          const ManifestBuilder& builder) {
  // An exception leaving a thread's entry function would terminate the process, so each one
  // becomes an error in the slot.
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
  // Pthread calls return their error number instead of setting errno, so it is passed in.
  auto spawn_failed = [](int error) {
    return std::unexpected(ManifestThreadError{
        Kind::Spawn, fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error))});
  };
  ThreadStart start{table, std::make_shared<ManifestSlot>(), &builder};

  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return spawn_failed(rc);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  // Skipped when the stack size was refused; the attributes are destroyed either way, before the
  // one check of rc.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return spawn_failed(rc);
  // After the join the slot needs no lock: the thread's writes are visible here.
  pthread_join(thread, nullptr);

  auto& result = start.slot->result;
  // Two layers: an empty slot means nothing was stored, while a filled one may still hold the
  // builder's error.
  if (!result) {
    return std::unexpected(ManifestThreadError{
        Kind::Build, "the application manifest failed during its creation: no result"});
  }
  if (!*result) {
    return std::unexpected(ManifestThreadError{
        Kind::Build,
        fmt::format("the application manifest failed during its creation: {}", result->error())});
  }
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
