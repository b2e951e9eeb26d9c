#pragma once
// The tray picture as StatusNotifierItem hosts take it: square pixmaps of the sizes panels use,
// each pixel ARGB32 in network byte order (A, R, G, B bytes).

#include <cstdint>
#include <vector>

#include "platform/tray.h"

namespace scorvel::platform::linux_backend {

// Panels draw 16 to 48 px icons; hosts pick the nearest size.
inline constexpr int kTrayPixmapSizes[] = {16, 22, 32, 48};

struct TrayPixmap {
  int size = 0;
  std::vector<std::uint8_t> argb;  // size * size * 4 bytes
};

// The picture resampled to `size` x `size` by averaging the area each pixel covers (in
// premultiplied alpha, so transparent pixels give no colour to their neighbours). An empty
// pixmap when the picture is not a whole RGBA image.
TrayPixmap tray_pixmap(const TrayIconImage& icon, int size);

}  // namespace scorvel::platform::linux_backend
