/*
 * Sets missing environment variables and records their names, which launch_default() then unsets
 * for the programs it opens.
 */
#include "platform/linux/own_environment.h"

#include <array>
#include <cstdlib>

namespace scorvel::platform::linux_backend {

namespace {

std::array<const char*, 8> added{};
std::size_t added_count = 0;

}  // namespace

void set_own_variable(const char* name, const char* value) {
  // A variable present but empty is left alone too: getenv() returns null only for a missing one.
  if (std::getenv(name)) return;
  for (std::size_t i = 0; i < added_count; ++i)
    if (added[i] == name) return;
  if (::setenv(name, value, 0) == 0 && added_count < added.size()) added[added_count++] = name;
}

std::span<const char* const> own_variables_added() { return {added.data(), added_count}; }

}  // namespace scorvel::platform::linux_backend
