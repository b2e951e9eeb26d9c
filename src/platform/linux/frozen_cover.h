#pragma once
// A still picture painted natively over a window's web view: a drawing area laid over the view
// in the window's GtkOverlay, painting a cairo RGB24 surface made over the frame's own memory (no
// copy). Shown the moment it is set, also before the page has painted anything; pointer input
// passes through it to the page below.

#include <gtk/gtk.h>

#include "platform/host.h"

namespace scorvel::platform::linux_backend {

// Shows `frame` over the main child of `overlay` (a GtkOverlay), making the cover on first use.
// `cover` holds the cover widget between calls. A frame that does not fit is refused.
void show_frozen_cover(GtkWidget* overlay, GtkWidget*& cover, FrozenFrame frame);
// Hides the cover and lets go of its frame.
void hide_frozen_cover(GtkWidget* cover);

}  // namespace scorvel::platform::linux_backend
