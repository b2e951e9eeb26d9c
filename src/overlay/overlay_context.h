#pragma once
// The overlay's own process-wide records, managed by the application next to AppState: the
// timings of its rules, the monitor it was last fitted to, the cursor confinement and the
// fullscreen window in front at the last fit. Each record has a lock of its own; a record whose
// holder failed while holding it is not recovered: readers take it as holding nothing and
// writers leave it alone.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "platform/desktop.h"
#include "shell/app.h"
#include "util/guarded.h"

namespace scorvel::overlay {

using std::chrono::milliseconds;

struct OverlayTimings {
  // Focus loss does not switch to click-through this long after drawing starts or resumes.
  milliseconds drawing_suppression{600};
  // suppress_penetration without a duration.
  milliseconds default_suppression{800};
  // After the toolbar opens as a pop-up.
  milliseconds popup_suppression{800};
  // The focus must stay away this long before drawing turns into click-through.
  milliseconds focus_loss_delay{120};
  // After each start of drawing the transparency is applied again at these times.
  std::array<milliseconds, 5> reapply_after{milliseconds{50}, milliseconds{200}, milliseconds{700},
                                            milliseconds{1700}, milliseconds{3700}};
  // Drawing asked for before the overlay's page listens waits for the page at most this long: shown
  // earlier, the overlay would take the first press for one made while hidden and drop it. Right
  // after the start a busy machine takes several seconds to load the page (9 s beside a build).
  milliseconds page_wait{30000};
  // The pages hear that drawing started once the window manager has mapped the overlay, or this
  // long after it was shown.
  milliseconds on_screen_wait{1000};
  // The pause after handing the foreground back to a fullscreen program.
  milliseconds foreground_pause{50};
  // After a window of the program that may have held the keyboard went, the keyboard is looked
  // for once more this much later: the closing window may still read as focused when its end is
  // announced, and the window manager hands its focus on only after it is gone.
  milliseconds keyboard_recheck{150};
};

// The full rectangle of the monitor the overlay was last fitted to, physical pixels.
struct OverlayPlacement {
  bool valid = false;
  platform::PhysicalRect rect;
};

// Where the pointer is kept while drawing; `active` from the start of drawing until released.
// Click-through frees the pointer but keeps the record, so drawing again confines it again.
struct CursorClipState {
  bool active = false;
  platform::PhysicalRect rect;
};

struct OverlayContext {
  OverlayTimings timings;
  Guarded<OverlayPlacement> placement;
  Guarded<CursorClipState> cursor_clip;
  // The other program's fullscreen window that was in front at the last fit; 0 for none. Taken
  // (read and emptied at once) by the foreground hand-back.
  std::atomic<platform::NativeWindow> fullscreen_foreground{0};
  // Another program's window that had the keyboard when drawing started; 0 for none. Taken when
  // drawing ends, so the keys go back where they went before.
  std::atomic<platform::NativeWindow> keyboard_before{0};
  // Until then (UI thread only) the click of a follow pick may still hand the picked window the
  // keyboard: the window manager focuses it on the press, possibly after the overlay took it back.
  std::chrono::steady_clock::time_point pick_click_until{};
  // (UI thread only) The keyboard went straight from a closing window to the overlay: asking the
  // window manager for it as well would only raise the overlay over the toolbar and the pins.
  bool keyboard_passed = false;
  // (UI thread only) The wait of a start of drawing for the overlay's page; 0 when none waits.
  platform::TimerId entry_wait = 0;
  // (UI thread only) Counts the mode announcements: one waiting for the overlay to be on the
  // screen is dropped when another was made meanwhile.
  std::uint64_t announcements = 0;
  // (UI thread only) Where on the screen the overlay page's drawing has its origin: the overlay's
  // top-left corner when the page was last told. None before the overlay was first placed.
  std::optional<platform::PhysicalPoint> ink_origin;
};

// The application's record; made on first use when none is managed yet.
OverlayContext& overlay_context(shell::App& app);

}  // namespace scorvel::overlay
