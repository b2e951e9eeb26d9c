#include "platform/linux/allocator.h"

#include <malloc.h>

namespace scorvel::platform::linux_backend {

namespace {
constexpr int kMapAtLeast = 1 << 20;
constexpr int kArenas = 4;
}  // namespace

void tune_allocator() {
  (void)mallopt(M_MMAP_THRESHOLD, kMapAtLeast);
  (void)mallopt(M_ARENA_MAX, kArenas);
}

}  // namespace scorvel::platform::linux_backend
