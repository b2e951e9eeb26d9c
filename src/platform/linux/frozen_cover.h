#pragma once
// A still picture painted natively over a window's web view (all of it, or the frame's rectangle
// of it): drawn right after the view's own
// drawing, from a cairo RGB24 surface made over the frame's own memory (no copy). Shown from the
// view's next frame on, also before its page has painted anything. Being paint only, it leaves the
// pointer and keys to the view, and the view goes on drawing beneath it (its page's animation
// frames keep their pace: a widget laid over the view would hide it from its own drawing).

#include <gtk/gtk.h>

#include <chrono>
#include <functional>

#include "platform/host.h"

namespace scorvel::platform::linux_backend {

// Shows `frame` over `view`. A frame that does not fit is refused. A frame with a marker is a
// backdrop: over the view until the view draws the marker, beneath it from then on (painted
// with DEST_OVER after the view's drawing, so it works however the view paints itself);
// `marker_drawn` runs at that moment, or when the backdrop is hidden before.
void show_frozen_cover(GtkWidget* view, FrozenFrame frame, std::function<void()> marker_drawn = {});
// The page has painted the frame: from now on each drawing of the view reads back a few points of
// the frame's rectangle it just drew (its centre and corners), and the first one after which all
// of them are opaque (the page's picture is there) no longer paints the picture and lets go of the
// frame. `at_latest` after this call the picture goes anyway. A backdrop is not released.
void release_frozen_cover(GtkWidget* view, std::chrono::milliseconds at_latest);
// Takes the picture away and lets go of its frame.
void hide_frozen_cover(GtkWidget* view);
// The view has no picture over it, or has drawn the one it has at least once.
bool frozen_cover_drawn(GtkWidget* view);

}  // namespace scorvel::platform::linux_backend
