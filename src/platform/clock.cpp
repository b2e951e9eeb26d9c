/*
 * Turns the overridable system_now() into an unsigned millisecond count.
 */
#include "platform/clock.h"

namespace scorvel::platform {

std::uint64_t Clock::unix_millis() const {
  const auto since = system_now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // Without the clamp, -1 would wrap to 2^64 - 1.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace scorvel::platform
