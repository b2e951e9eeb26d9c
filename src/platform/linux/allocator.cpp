#include "platform/linux/allocator.h"

#include <malloc.h>

#include <array>
#include <string>

#include "platform/linux/own_environment.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr int kMapAtLeast = 1 << 20;
constexpr int kArenas = 4;

struct Variable {
  const char* name;
  int value;
};
constexpr std::array<Variable, 2> kVariables{{{"MALLOC_MMAP_THRESHOLD_", kMapAtLeast}, {"MALLOC_ARENA_MAX", kArenas}}};

}  // namespace

void tune_allocator() {
  (void)mallopt(M_MMAP_THRESHOLD, kMapAtLeast);
  (void)mallopt(M_ARENA_MAX, kArenas);
  for (const auto& variable : kVariables) set_own_variable(variable.name, std::to_string(variable.value).c_str());
}

}  // namespace scorvel::platform::linux_backend
