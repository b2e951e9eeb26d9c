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

// The whole huge pages within a screen buffer's mapping are asked for as such: its first write
// then takes a fault per 2 MiB instead of per 4 KiB (8 MiB: 8 ms against 25 on a busy machine).
// Where the system gives huge pages only on request; a system without them ignores it.
void advise_huge_pages(void* data, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void tune_allocator() {
  (void)mallopt(M_MMAP_THRESHOLD, kMapAtLeast);
  (void)mallopt(M_ARENA_MAX, kArenas);
  util::pixel_buffers().set_fresh_pages_advice(&advise_huge_pages);
  for (const auto& variable : kVariables) set_own_variable(variable.name, std::to_string(variable.value).c_str());
}

}  // namespace scorvel::platform::linux_backend
