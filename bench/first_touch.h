#pragma once
// How long a process takes to write a buffer it never touched before: every page of a fresh
// mapping faults in on its first write. A web view's UI side allocates and fills a buffer of the
// view's size on the UI thread at each new size, and the X server one for the window's pixmap, so
// this is the least a new window size costs there; on some virtual machines a fault costs tens of
// microseconds, tens of milliseconds for a window-sized buffer.

#include <sys/mman.h>

#include <chrono>
#include <cstddef>
#include <cstring>

namespace scorvel::bench {

// Milliseconds to write `bytes` of fresh memory once; -1 when it cannot be mapped.
inline double first_touch_ms(std::size_t bytes) {
  if (bytes == 0) return 0;
  const auto start = std::chrono::steady_clock::now();
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return -1;
  std::memset(memory, 0, bytes);
  const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  munmap(memory, bytes);
  return took;
}

}  // namespace scorvel::bench
