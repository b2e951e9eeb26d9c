#pragma once
// How long a process takes to write a buffer it never touched before: every page of a fresh
// mapping faults in on its first write. A web view's UI side allocates and fills a buffer of the
// view's size on the UI thread at each new size, and the X server one for the window's pixmap, so
// this is the least a new window size costs there; on some virtual machines a fault costs tens of
// microseconds, tens of milliseconds for a window-sized buffer.

#include <sys/mman.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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

// The pages the main (UI) thread of process `pid` has faulted in so far (its minor faults);
// -1 when they cannot be read.
inline long ui_thread_faults(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The fields after the command's name, which ends with the last ')': state is the 3rd field,
  // minflt the 10th.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 10; ++i)
    if (!(fields >> field)) return -1;
  return std::stol(field);
}

}  // namespace scorvel::bench
