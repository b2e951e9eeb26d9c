#include "platform/linux/allocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/linux/own_environment.h"
#include "util/pixel_buffers.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr int kMapAtLeast = 1 << 20;
constexpr int kArenas = 4;

struct Variable {
  const char* name;
  int value;
};
constexpr std::array<Variable, 2> kVariables{{{"MALLOC_MMAP_THRESHOLD_", kMapAtLeast}, {"MALLOC_ARENA_MAX", kArenas}}};

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

constexpr std::uintptr_t kPage = 4096;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it, which changes nothing
#endif

// A new screen buffer's pages, made before its first write: the whole huge pages within its
// mapping asked for as such (where the system gives them only on request), then all of them made
// writable in one call instead of a fault each. 8 MiB on an idle virtual machine: 25 ms of faults
// on small pages, 6 ms on huge ones, 3 ms made in one call. A system without either ignores it.
void prepare_fresh_pages(void* data, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  const std::uintptr_t start = begin & ~(kPage - 1);
  const std::uintptr_t end = (begin + bytes + kPage - 1) & ~(kPage - 1);
  (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

}  // namespace

void tune_allocator() {
  (void)mallopt(M_MMAP_THRESHOLD, kMapAtLeast);
  (void)mallopt(M_ARENA_MAX, kArenas);
  util::pixel_buffers().set_fresh_pages_advice(&prepare_fresh_pages);
  for (const auto& variable : kVariables) set_own_variable(variable.name, std::to_string(variable.value).c_str());
}

}  // namespace scorvel::platform::linux_backend
