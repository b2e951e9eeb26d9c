/*
 * Finds the monitor for the pointer or for a given point. One path accepts only a monitor whose
 * bounds contain the pointer; the other compares squared distances and settles for the closest, so
 * a pointer in a gap still gets a monitor. Both pointer functions give up when the position cannot
 * be read.
 */
#include "monitor/monitor.h"

#include <cmath>
#include <limits>

namespace scorvel::monitor {

std::int32_t saturating_i32(double value) {
  // NaN fails every comparison below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  // The limits are tested before the cast, since converting an out-of-range double is undefined.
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

namespace {

// Distance from `point` to the rectangle along one axis (0 inside).
std::int64_t axis_gap(int value, int start, int length) {
  if (value < start) return static_cast<std::int64_t>(start) - value;
  // The last pixel inside, in 64 bits so the sum cannot overflow: start 0 and length 1920 end at
  // 1919, so 1920 is 1 away.
  const std::int64_t end = static_cast<std::int64_t>(start) + length - 1;
  return value > end ? value - end : 0;
}

}  // namespace

std::optional<platform::Monitor> nearest_monitor(const std::vector<platform::Monitor>& monitors,
                                                 platform::PhysicalPoint point) {
  const platform::Monitor* best = nullptr;
  std::int64_t best_distance = 0;
  for (const auto& monitor : monitors) {
    const auto dx = axis_gap(point.x, monitor.bounds.x, monitor.bounds.width);
    const auto dy = axis_gap(point.y, monitor.bounds.y, monitor.bounds.height);
    // Squares order the same as distances, so no root is needed.
    const std::int64_t distance = dx * dx + dy * dy;
    if (!best || distance < best_distance) {
      best = &monitor;
      best_distance = distance;
    }
  }
  if (!best) return std::nullopt;
  // Returns a copy, so the result outlives the list.
  return *best;
}

std::optional<platform::Monitor> monitor_nearest_cursor(platform::Desktop& desktop) {
  const auto cursor = desktop.cursor_position();
  if (!cursor) return std::nullopt;
  return nearest_monitor(desktop.monitors(), *cursor);
}

}  // namespace scorvel::monitor
