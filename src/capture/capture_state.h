#pragma once
// The state one region capture shares between the UI thread, the capture thread, the reveal
// watchdog and the copy and pin jobs: the running session, the generation that names each
// capture, the frozen frame and the overlay page's drawing handed over for baking into the grab.
//
// The generation rule: every capture message and command carries a generation, and whoever
// receives one acts only while it is current, that is while a capture is active and its number is
// that generation. The active flag and the number live in one atomic word, so a capture that has
// ended can never be taken for the current one, whatever another thread reads in between.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/desktop.h"
#include "platform/host.h"
#include "state/overlay_mode.h"
#include "util/guarded.h"

namespace scorvel::capture {

// 8-bit RGBA, rows from the top, alpha not premultiplied.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

struct RectF {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RectF&) const = default;
};

// The overlay page's drawing for one capture. `pixels` is absent when the page had nothing to
// bake in; such a layer is still the page's answer.
struct InkLayer {
  std::optional<std::vector<std::uint8_t>> pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t offset_x = 0;  // where the layer lies in the grab, image pixels
  std::uint32_t offset_y = 0;
  // The size of the page's whole canvas bitmap the layer was cut from (0: unknown). A layer
  // without offsets is scaled by it, so a bitmap the page had to cap still lands in place.
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  std::uint64_t generation = 0;
};

// The frozen frame of one capture: pending until the grab ends, then ready or failed. A lock
// whose holder unwound leaves the frame poisoned: it then answers nothing and takes nothing.
class CaptureFrame {
 public:
  struct Pending {};
  struct Failed {
    std::string error;
  };
  struct Ready {
    std::shared_ptr<const RgbaImage> image;
    std::optional<std::string> preview_path;
  };
  using State = std::variant<Pending, Failed, Ready>;

  // Replaces the state and wakes every waiter; a poisoned frame drops it.
  void set(State state);
  // Stores the preview path into a ready frame; otherwise the path is dropped.
  void set_preview_path(std::string path);
  // A copy of the state; none when the frame is poisoned.
  std::optional<State> snapshot() const;
  // Runs `then` once the frame is no longer pending, with its state (none when poisoned): at
  // once on this thread when it is not pending now, else on the thread that settles it. Nothing
  // waits meanwhile.
  using Settled = std::function<void(std::optional<State>)>;
  void when_settled(Settled then);

  std::atomic<bool> busy{false};  // taken by a pin, so a frame is pinned at most once

 private:
  // Taken before state_ wherever both are held.
  Guarded<std::vector<Settled>> waiters_;
  mutable Guarded<State> state_{Pending{}};
};

struct OverlayGeometry {
  platform::PhysicalPoint position;  // outer position, physical pixels
  platform::PhysicalSize size;       // physical pixels
  state::OverlayMode mode = state::OverlayMode::Hidden;
};

struct CaptureSession {
  bool fg_other_app = false;
  std::optional<platform::NativeWindow> prev_foreground;
  std::vector<RectF> window_rects;  // logical overlay pixels, topmost first
  std::optional<OverlayGeometry> overlay_geometry;
  std::shared_ptr<CaptureFrame> frame;
  std::uint64_t generation = 0;
  platform::PhysicalPoint origin;
  double scale = 1.0;
  RectF default_rect;
  bool settings_focused = false;
  bool toolbar_visible = false;
  bool overlay_visible = false;  // the page's drawing is baked into the grab
};

// The parts shared by every holder; the capture thread and the watchdog hold it past the call
// that started them.
struct CaptureShared {
  // (generation << 1) | active.
  std::atomic<std::uint64_t> current{0};
  // The generation whose capture layer has been shown on screen (0: none yet).
  std::atomic<std::uint64_t> revealed{0};
  std::atomic<std::uint64_t> ui_ack_generation{0};
  std::atomic<std::uint64_t> prewarm_generation{0};

  // Replaced whole, never changed in place, so a reader holding one keeps a consistent session.
  Guarded<std::shared_ptr<CaptureSession>> session;

  // Steady-clock times (nanoseconds) of the running capture's steps on the UI thread, for the
  // capture thread's timing line: start_capture returned, the capture layer revealed, the frozen
  // frame handed to the window as its native cover.
  std::atomic<std::int64_t> returned_at{0};
  std::atomic<std::int64_t> revealed_at{0};
  std::atomic<std::int64_t> covered_at{0};

  // The page's drawing handed over for the capture thread.
  Guarded<std::optional<InkLayer>> ink;
};

class CaptureState {
 public:
  std::shared_ptr<CaptureShared> shared = std::make_shared<CaptureShared>();

  bool active() const { return (shared->current.load() & 1) != 0; }
  // The number of the current (or last) capture.
  std::uint64_t generation() const { return shared->current.load() >> 1; }
  // A capture of `generation` runs.
  bool is_current(std::uint64_t generation) const { return shared->current.load() == ((generation << 1) | 1); }
  // The running capture's generation, none between captures.
  std::optional<std::uint64_t> active_generation() const {
    const auto word = shared->current.load();
    if ((word & 1) == 0) return std::nullopt;
    return word >> 1;
  }

  // Starts the next capture: the generation advances by one and the capture is active. Returns
  // the new generation.
  std::uint64_t begin();
  // Ends the active capture of `generation`; false (nothing changed) for any other.
  bool deactivate(std::uint64_t generation);
  // Moves the number past the ended capture `generation`, unless a newer one has begun.
  void advance_past(std::uint64_t generation);

  bool revealed(std::uint64_t generation) const { return shared->revealed.load() == generation; }
};

// True when a capture of `generation` runs.
bool is_current_generation(const CaptureShared& shared, std::uint64_t generation);

// Takes the layer of exactly `generation` out of the ink slot, waiting up to `timeout` for it.
// None when it does not come, when a newer capture's layer is there, or when the slot is poisoned.
std::optional<InkLayer> take_capture_ink(CaptureShared& shared, std::uint64_t generation,
                                         std::chrono::milliseconds timeout);
// Replaces the slot's content.
void store_capture_ink(CaptureShared& shared, InkLayer layer);
// Empties the slot.
void clear_capture_ink(CaptureShared& shared);

// The running session (none between captures).
std::shared_ptr<CaptureSession> current_session(CaptureShared& shared);

}  // namespace scorvel::capture
