#pragma once
// The monitor under the mouse pointer.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/desktop.h"

namespace scorvel::monitor {

struct MonitorAtCursor {
  platform::Monitor monitor;
  double cursor_x = 0;  // physical pixels
  double cursor_y = 0;
};

// A coordinate as a 32-bit integer: cut toward zero, saturating at the range limits; not a
// number counts as 0.
std::int32_t saturating_i32(double value);

// None when the pointer position cannot be read or lies on no monitor.
std::optional<MonitorAtCursor> monitor_at_cursor(platform::Desktop& desktop);

// The monitor that holds `point`, else the one closest to it (the first of equals); none only
// when there is no monitor.
std::optional<platform::Monitor> nearest_monitor(const std::vector<platform::Monitor>& monitors,
                                                 platform::PhysicalPoint point);
// The monitor nearest to the pointer; none when the pointer cannot be read or there is no monitor.
std::optional<platform::Monitor> monitor_nearest_cursor(platform::Desktop& desktop);

}  // namespace scorvel::monitor
