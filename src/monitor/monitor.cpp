#include "monitor/monitor.h"

#include <cmath>
#include <limits>

namespace scorvel::monitor {

std::int32_t saturating_i32(double value) {
  if (std::isnan(value)) return 0;
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(low)) return low;
  if (value >= static_cast<double>(high)) return high;
  return static_cast<std::int32_t>(value);
}

std::optional<MonitorAtCursor> monitor_at_cursor(platform::Desktop& desktop) {
  const auto cursor = desktop.cursor_position();
  if (!cursor) return std::nullopt;
  const double x = cursor->x;
  const double y = cursor->y;
  const platform::PhysicalPoint point{saturating_i32(x), saturating_i32(y)};
  // MONITOR_DEFAULTTONULL: a point in a gap between monitors has none.
  for (auto& monitor : desktop.monitors()) {
    if (monitor.bounds.contains(point)) return MonitorAtCursor{std::move(monitor), x, y};
  }
  return std::nullopt;
}

}  // namespace scorvel::monitor
