#pragma once
// The desktop as the program sees it: monitors and the mouse pointer. Window stacking, styles and
// cursor confinement join this facility with the overlay.

#include <optional>
#include <string>
#include <vector>

namespace scorvel::platform {

struct PhysicalPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};

struct PhysicalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(PhysicalPoint p) const {
    return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
  }
  bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalRect bounds;     // physical pixels, desktop coordinates (may be negative)
  PhysicalRect work_area;  // bounds less panels and task bars
  double scale_factor = 1.0;
  bool primary = false;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<PhysicalPoint> cursor_position() = 0;
};

}  // namespace scorvel::platform
