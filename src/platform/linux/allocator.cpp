#include "platform/linux/allocator.h"

#include <malloc.h>

#include <array>
#include <cstdlib>
#include <string>

namespace scorvel::platform::linux_backend {

namespace {

constexpr int kMapAtLeast = 1 << 20;
constexpr int kArenas = 4;

struct Variable {
  const char* name;
  int value;
};
constexpr std::array<Variable, 2> kVariables{{{"MALLOC_MMAP_THRESHOLD_", kMapAtLeast}, {"MALLOC_ARENA_MAX", kArenas}}};

std::array<const char*, kVariables.size()> added{};
std::size_t added_count = 0;

}  // namespace

void tune_allocator() {
  (void)mallopt(M_MMAP_THRESHOLD, kMapAtLeast);
  (void)mallopt(M_ARENA_MAX, kArenas);
  for (const auto& variable : kVariables) {
    if (std::getenv(variable.name)) continue;
    if (::setenv(variable.name, std::to_string(variable.value).c_str(), 0) == 0 && added_count < added.size())
      added[added_count++] = variable.name;
  }
}

std::span<const char* const> allocator_variables_added() { return {added.data(), added_count}; }

}  // namespace scorvel::platform::linux_backend
