#pragma once

#include "platform/desktop.h"

namespace scorvel::platform::fake {

// Scripted monitors (any scale, negative origins) and pointer.
class FakeDesktop final : public Desktop {
 public:
  std::vector<Monitor> monitors() override { return monitor_list; }
  std::optional<PhysicalPoint> cursor_position() override { return cursor; }

  std::vector<Monitor> monitor_list{
      {"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}};
  std::optional<PhysicalPoint> cursor = PhysicalPoint{100, 100};
};

}  // namespace scorvel::platform::fake
