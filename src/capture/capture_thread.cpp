// The capture thread: waits until the screen shows what must be grabbed, grabs the monitor,
// bakes the page's drawing in, shows the frozen frame natively and tells the page.

#include <fmt/format.h>

#include <future>
#include <system_error>

#include "capture/capture.h"
#include "capture/capture_context.h"
#include "capture/capture_image.h"
#include "platform/file.h"
#include "util/log.h"
#include "util/pixel_buffers.h"

namespace scorvel::capture {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::expected<platform::BgraImage, std::string> grab_screen_pixels(shell::App& app, platform::PhysicalRect rect) {
  platform::ScreenGrab* grab = app.platform().screen_grab;
  if (rect.width <= 0 || rect.height <= 0 || !grab) return std::unexpected(std::string("Screen capture failed"));
  auto image = grab->grab(rect);
  if (!image) {
    log::debug(log::target::capture, "screen grab failed: {}", image.error());
    return std::unexpected(std::string("Screen capture failed"));
  }
  if (image->width != rect.width || image->height != rect.height ||
      image->pixels.size() != static_cast<std::size_t>(rect.width) * rect.height * 4)
    return std::unexpected(std::string("Screen capture failed"));
  return image;
}

// The grab left where the display server put it: the frozen picture shows it as it is.
std::expected<platform::HeldGrab, std::string> grab_held_pixels(shell::App& app, platform::PhysicalRect rect) {
  platform::ScreenGrab* grab = app.platform().screen_grab;
  if (rect.width <= 0 || rect.height <= 0 || !grab) return std::unexpected(std::string("Screen capture failed"));
  auto held = grab->grab_held(rect);
  if (!held) {
    log::debug(log::target::capture, "screen grab failed: {}", held.error());
    return std::unexpected(std::string("Screen capture failed"));
  }
  if (held->width != rect.width || held->height != rect.height || held->stride != rect.width * 4 || !held->pixels)
    return std::unexpected(std::string("Screen capture failed"));
  return held;
}

std::expected<RgbaImage, std::string> grab_screen_rect(shell::App& app, platform::PhysicalRect rect) {
  auto image = grab_screen_pixels(app, rect);
  if (!image) return std::unexpected(std::move(image.error()));
  return rgba_from_bgra(std::move(*image));
}

// Steady-clock times of one capture's steps, written as one debug line at its end (the capture
// latency benchmark reads it). A step that did not happen shows -1.
struct Phases {
  Clock::time_point start, prepared, hidden, flushed, grabbed, ink, acked, ready;
  static long long since(Clock::time_point from, Clock::time_point to) {
    if (to == Clock::time_point{} || from == Clock::time_point{}) return -1;
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
  }
  static Clock::time_point at(const std::atomic<std::int64_t>& mark) {
    const auto ticks = mark.load();
    return ticks == 0 ? Clock::time_point{} : Clock::time_point(Clock::duration(ticks));
  }
  void log(std::uint64_t generation, const CaptureShared& shared) const {
    log::debug(log::target::capture,
               "capture timing gen={} returned_us={} prepared_us={} hidden_us={} flushed_us={} grabbed_us={} ink_us={} revealed_us={} "
               "covered_us={} acked_us={} ready_us={}",
               generation, since(start, at(shared.returned_at)), since(start, prepared), since(start, hidden), since(start, flushed),
               since(start, grabbed), since(start, ink), since(start, at(shared.revealed_at)),
               since(start, at(shared.covered_at)), since(start, acked),
               since(start, ready));
  }
};

void fail_pending(CaptureFrame& frame, std::string error) {
  if (auto state = frame.snapshot(); state && std::holds_alternative<CaptureFrame::Pending>(*state))
    frame.set(CaptureFrame::Failed{std::move(error)});
}

}  // namespace

void emit_generation_to_overlay(shell::App& app, std::string_view event, std::uint64_t generation) {
  app.emit_to(kOverlayLabel, event, shell::Json(generation));
}

std::expected<fs::path, std::string> temp_image_folder(shell::App& app) {
  platform::System* system = app.platform().system;
  if (!system) return std::unexpected(std::string("no system facility"));
  return platform::temp_image_folder(*system);
}

namespace {

using Grab = std::expected<RgbaImage, std::string>;
using Made = std::expected<std::shared_ptr<const RgbaImage>, std::string>;

// One capture thread's run. Where the overlay cannot be left out of the grab (always on X11) it
// is hidden first and the grab waits until it is off the screen. Left out, the capture layer
// shows at once: with a drawing to bake the grab runs at once on a helper thread while the page
// hands its drawing over; without one it waits until the layer shows.
class CaptureRun {
 public:
  CaptureRun(shell::App& app, CaptureRequest request)
      : app_(app),
        t_(capture_context(app).timings),
        request_(std::move(request)),
        shared_(*request_.shared),
        g_(request_.generation),
        excluded_(!request_.overlay_not_excluded),
        // Left out, the layer showed at the start.
        reveal_posted_(excluded_) {
    phases_.start = request_.started == Clock::time_point{} ? Clock::now() : request_.started;
  }

  void run() {
    if (!excluded_) {
      if (!wait_until_overlay_gone()) return cancelled();
      grab_now();
    } else if (request_.bake_ink) {
      start_early_grab();
    }

    // The page's drawing. When it is here by the grab, the capture layer shows with its frozen
    // frame on it; when it is late, the layer shows at once, the page's drawing on it, and the
    // frozen frame follows.
    if (request_.bake_ink && image_) take_ink(std::chrono::milliseconds(0));
    if (image_ && (!*image_ || (request_.bake_ink && !ink_))) reveal_while_waiting();
    if (request_.bake_ink && !ink_) take_ink(t_.ink_wait);

    // Published as soon as the grab and the drawing are both here, before the page's
    // acknowledgement.
    Published published = Published::No;
    if (image_ && (ink_ || !request_.bake_ink) && current()) {
      published = publish(bake(std::move(*image_)));
      if (published == Published::Stop) return;
    }

    wait_for_page();
    if (published == Published::Yes) {
      // A page that had not acknowledged the capture when the frame went out may not have been
      // listening: it hears of the frame again (it takes the messages any number of times).
      if (announced_unheard_ && current() && acknowledged()) announce();
      return phases_.log(g_, shared_);
    }

    if (!current()) return cancelled();
    if (!image_) grab_late();
    if (request_.bake_ink && !ink_) take_ink(t_.ink_second_wait);
    if (request_.bake_ink && !ink_)
      log::warn(log::target::capture, "bake-ink capture gen={} published without drawing pixels", g_);
    if (!current()) return cancelled();
    if (publish(bake(std::move(*image_))) == Published::Yes) phases_.log(g_, shared_);
  }

 private:
  enum class Published { No, Yes, Stop };

  bool current() const { return is_current_generation(shared_, g_); }
  bool acknowledged() const { return shared_.ui_ack_generation.load() >= g_; }
  void cancelled() { fail_pending(*request_.frame, "Capture was cancelled"); }

  // The overlay was hidden by the start; a grab before the screen shows that would take it in.
  // False when the capture ended meanwhile.
  bool wait_until_overlay_gone() {
    if (request_.nothing_to_hide) {
      phases_.hidden = phases_.flushed = Clock::now();
      return current();
    }
    const auto slept_from = app_.now();
    warm_frame_buffer();
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(app_.now() - slept_from);
    app_.sleep_for(std::max(std::max(request_.delay, t_.min_hide_delay) - spent, std::chrono::milliseconds(0)));
    if (!current()) return false;
    const auto deadline = app_.now() + t_.overlay_hide_limit;
    platform::ScreenGrab* grab = app_.platform().screen_grab;
    while (grab && request_.overlay_native && app_.now() < deadline) {
      auto shown = grab->window_shown(*request_.overlay_native);
      if (!shown || !*shown) break;
      app_.sleep_for(t_.poll);
    }
    phases_.hidden = Clock::now();
    // The server has unmapped it; a compositor shows that a frame later.
    if (grab) grab->flush(t_.compositor_frame);
    phases_.flushed = Clock::now();
    return true;
  }

  // The frame's RGBA takes a kept screen buffer. Where none is kept yet (the first capture, or a
  // copy holds it) it is made while the overlay goes: the first write to fresh memory costs a
  // page fault per page, 20-40 us each on a busy virtual machine. With nothing to wait for it is
  // made after the frozen picture has gone to the window.
  void warm_frame_buffer() {
    if (request_.rect.width <= 0 || request_.rect.height <= 0) return;
    const auto bytes = static_cast<std::size_t>(request_.rect.width) * static_cast<std::size_t>(request_.rect.height) * 4;
    auto& buffers = util::pixel_buffers();
    buffers.give_back(buffers.take(bytes));
    phases_.prepared = Clock::now();
  }

  // The frozen picture is the grab as the display server wrote it, no copy made. With no drawing
  // to wait for it goes on the screen at once, and only then is the grab turned into the frame's
  // RGBA; with one it waits for the drawing, which is then copied into it where it lies, so no
  // frame shows the screen without its ink.
  void grab_now() {
    auto grabbed = grab_held_pixels(app_, request_.rect);
    phases_.grabbed = Clock::now();
    if (!grabbed) {
      image_ = std::unexpected(std::move(grabbed.error()));
      return;
    }
    frozen_ = *grabbed;
    if (!request_.bake_ink) show_frozen();
    image_ = rgba_of_grab(*grabbed);
  }

  // The frozen picture handed to the window, in the main-loop turn that reveals the capture layer
  // when it has not shown yet.
  void show_frozen() {
    platform::FrozenFrame cover = frozen_frame_of_grab(*frozen_);
    frozen_.reset();
    if (!current()) return;
    app_.post_to_ui([&app = app_, g = g_, bake = request_.bake_ink, reveal = !reveal_posted_, cover = std::move(cover)] {
      show_capture_cover(app, g, cover);
      if (reveal) deferred_capture_reveal(app, g, bake);
    });
    reveal_posted_ = true;
    frozen_shown_ = true;
  }

  // Without a helper thread the grab runs later on this one, as on the other paths.
  void start_early_grab() {
    auto promise = std::make_shared<std::promise<Grab>>();
    auto result = promise->get_future();
    auto started = start_capture_thread(app_, "", [handle = app_.handle(), promise, rect = request_.rect] {
      try {
        auto lease = handle.lease();
        promise->set_value(lease ? grab_screen_rect(*lease, rect) : std::unexpected(std::string("Capture was cancelled")));
      } catch (...) {
        promise->set_value(std::unexpected(std::string("Desktop capture thread panicked")));
      }
    });
    if (started) early_grab_ = std::move(result);
  }

  void grab_late() {
    if (early_grab_.valid()) {
      image_ = early_grab_.get();
      phases_.grabbed = Clock::now();
    } else {
      grab_now();
    }
  }

  void take_ink(std::chrono::milliseconds wait) {
    ink_ = take_capture_ink(shared_, g_, wait);
    if (ink_) phases_.ink = Clock::now();
  }

  // The grab failed or the drawing is late: the layer shows now rather than after the wait.
  void reveal_while_waiting() {
    app_.post_to_ui([&app = app_, g = g_, bake = request_.bake_ink] { deferred_capture_reveal(app, g, bake); });
    reveal_posted_ = true;
  }

  // The frame as it will be published: the grab with the page's drawing laid over it.
  Made bake(Grab grabbed) {
    if (!grabbed) return std::unexpected(std::move(grabbed.error()));
    RgbaImage& frame = *grabbed;
    // Looked at before any ink is added: a black grab is the desktop's fault, not the drawing's.
    if (is_black_frame(frame)) {
      if (excluded_)
        log::warn(log::target::capture, "capture gen={} returned a uniformly black frame", g_);
      else
        log::warn(log::target::capture, "capture gen={} is uniformly black even with the overlay hidden", g_);
    }
    if (ink_ && request_.ink_space) {
      const InkSpace& space = *request_.ink_space;
      log::debug(log::target::capture,
                 "baking ink gen={}: layer {}x{} at ({},{}) of canvas {}x{}; overlay {}x{} at ({},{}) in a {}x{} grab",
                 g_, ink_->width, ink_->height, ink_->offset_x, ink_->offset_y, ink_->canvas_width,
                 ink_->canvas_height, space.width, space.height, space.x, space.y, frame.width, frame.height);
      const ImageBox changed = bake_ink(frame, *ink_, space);
      if (frozen_) copy_into_frozen_pixels(*frozen_, frame, changed);
    }
    return shared_frame(std::move(frame));
  }

  // The frame goes to the waiting copy and pin jobs and onto the screen. Each step first checks
  // the capture still runs.
  Published publish(Made made) {
    if (!made) {
      if (current()) request_.frame->set(CaptureFrame::Failed{made.error()});
      else cancelled();
      return Published::Stop;
    }
    if (!current()) {
      cancelled();
      return Published::Stop;
    }
    const std::shared_ptr<const RgbaImage>& image = *made;
    request_.frame->set(CaptureFrame::Ready{image, std::nullopt});
    phases_.ready = Clock::now();
    if (!current()) return Published::Stop;
    // The frozen frame on the screen at once, before the capture layer shows when it has not.
    if (frozen_) {
      show_frozen();
    } else if (!frozen_shown_) {
      app_.post_to_ui([&app = app_, g = g_, bake = request_.bake_ink, reveal = !reveal_posted_,
                       cover = frozen_frame_of(*image)] {
        show_capture_cover(app, g, cover);
        if (reveal) deferred_capture_reveal(app, g, bake);
      });
      reveal_posted_ = true;
    }
    announced_unheard_ = !acknowledged();
    announce();
    // No preview picture: the page draws only its chrome over the native frozen frame, and copy,
    // pin and save crop the frame itself.
    return Published::Yes;
  }

  // Posted rather than waited for: the UI thread sends the messages in order once it is free.
  void announce() {
    app_.post_to_ui([&app = app_, g = g_] {
      if (!capture_state(app).is_current(g)) return;
      if (auto overlay = app.get_window(kOverlayLabel))
        (void)overlay->dispatch_dom_event(kCaptureBufferReadyDomEvent, shell::Json{{"generation", g}});
      emit_generation_to_overlay(app, "capture-buffer-ready", g);
    });
  }

  // Hidden: until the page acknowledges the capture. Left out with nothing to bake: until the
  // layer has shown (then the grab takes the screen as the user sees it). Left out with a
  // drawing: the asked delay, capped, since the layer is not in the grab anyway.
  void wait_for_page() {
    if (!excluded_) {
      const auto deadline = app_.now() + t_.ack_limit;
      while (current() && !acknowledged() && app_.now() < deadline) app_.sleep_for(t_.poll);
      if (acknowledged()) phases_.acked = Clock::now();
    } else if (!request_.bake_ink) {
      app_.sleep_for(request_.delay);
      const auto deadline = app_.now() + t_.reveal_limit;
      while (shared_.revealed.load() != g_ && app_.now() < deadline) app_.sleep_for(t_.poll);
      app_.sleep_for(t_.after_reveal);
    } else {
      app_.sleep_for(std::min(request_.delay, t_.excluded_bake_delay_cap));
    }
  }

  shell::App& app_;
  const CaptureTimings& t_;
  CaptureRequest request_;
  CaptureShared& shared_;
  const std::uint64_t g_;
  const bool excluded_;
  Phases phases_;
  std::optional<Grab> image_;
  std::future<Grab> early_grab_;
  std::optional<InkLayer> ink_;
  // The grab held as the frozen picture, until it is handed to the window.
  std::optional<platform::HeldGrab> frozen_;
  bool frozen_shown_ = false;
  bool reveal_posted_;
  bool announced_unheard_ = false;
};

}  // namespace

void run_capture_thread(shell::App& app, CaptureRequest request) { CaptureRun(app, std::move(request)).run(); }

}  // namespace scorvel::capture
