// The capture thread: waits until the screen shows what must be grabbed, grabs the monitor,
// bakes the page's drawing in, publishes the frozen frame, tells the page, and writes the
// preview file the page shows through the image scheme.

#include <fmt/format.h>

#include <future>
#include <span>
#include <system_error>

#include "capture/capture.h"
#include "capture/capture_context.h"
#include "capture/capture_image.h"
#include "platform/file.h"
#include "util/log.h"
#include "util/png_codec.h"

namespace scorvel::capture {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::expected<RgbaImage, std::string> grab_screen_rect(shell::App& app, platform::PhysicalRect rect) {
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
  return rgba_from_bgra(std::move(*image));
}

// Steady-clock times of one capture's steps, written as one debug line at its end (the capture
// latency benchmark reads it). A step that did not happen shows -1.
struct Phases {
  Clock::time_point start, hidden, flushed, grabbed, ink, acked, encoded, ready, written, announced;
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
               "capture timing gen={} returned_us={} hidden_us={} flushed_us={} grabbed_us={} ink_us={} revealed_us={} "
               "covered_us={} acked_us={} encoded_us={} ready_us={} preview_written_us={} preview_announced_us={}",
               generation, since(start, at(shared.returned_at)), since(start, hidden), since(start, flushed),
               since(start, grabbed), since(start, ink), since(start, at(shared.revealed_at)),
               since(start, at(shared.covered_at)), since(start, acked),
               since(start, encoded), since(start, ready), since(start, written), since(start, announced));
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

// The folder holds one preview: older ones go before the new one is written.
std::expected<fs::path, std::string> write_preview_file(shell::App& app, std::span<const std::uint8_t> png) {
  auto folder = temp_image_folder(app);
  if (!folder) return std::unexpected(fmt::format("Failed to create capture preview dir: {}", folder.error()));
  std::error_code ec;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPreviewPrefix) || !(name.ends_with(".png") || name.ends_with(".bmp"))) continue;
    if (platform::is_regular_file_no_follow(it->path())) platform::remove_file(it->path());
  }
  platform::Clock* clock = app.platform().clock;
  const std::uint64_t millis = clock ? clock->unix_millis() : 0;
  const fs::path path = *folder / fmt::format("capture-preview-{}.png", millis);
  if (auto written = platform::write_private_file(path, png); !written)
    return std::unexpected(
        fmt::format("Failed to write preview: {}", std::error_code(written.error().error, std::generic_category()).message()));
  return path;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_preview(const RgbaImage& image) {
  auto png = png::encode_rgba(image.pixels, image.width, image.height);
  if (!png) return std::unexpected(fmt::format("Failed to encode preview PNG: {}", png.error()));
  return png;
}

}  // namespace

std::expected<fs::path, std::string> write_preview(shell::App& app, const RgbaImage& image) {
  auto png = encode_preview(image);
  if (!png) return std::unexpected(std::move(png.error()));
  return write_preview_file(app, *png);
}

void run_capture_thread(shell::App& app, CaptureRequest request) {
  const auto& t = capture_context(app).timings;
  CaptureShared& shared = *request.shared;
  const std::uint64_t g = request.generation;
  const bool excluded = !request.overlay_not_excluded;
  auto current = [&] { return is_current_generation(shared, g); };
  auto cancelled = [&] { fail_pending(*request.frame, "Capture was cancelled"); };
  Phases phases;
  phases.start = request.started == Clock::time_point{} ? Clock::now() : request.started;

  std::optional<std::expected<RgbaImage, std::string>> image;
  std::shared_ptr<std::promise<std::expected<RgbaImage, std::string>>> early;
  std::future<std::expected<RgbaImage, std::string>> early_result;

  if (excluded && request.bake_ink) {
    // 1. The overlay stays on screen but out of the grab: grab now, while the page hands over.
    early = std::make_shared<std::promise<std::expected<RgbaImage, std::string>>>();
    early_result = early->get_future();
    auto started = start_capture_thread(app, "", [handle = app.handle(), early, rect = request.rect] {
      try {
        auto lease = handle.lease();
        early->set_value(lease ? grab_screen_rect(*lease, rect) : std::unexpected(std::string("Capture was cancelled")));
      } catch (...) {
        early->set_value(std::unexpected(std::string("Desktop capture thread panicked")));
      }
    });
    if (!started) {
      // No helper thread: the grab runs here, later, as on the other paths.
      early.reset();
      early_result = {};
    }
  } else if (!excluded) {
    // 2. The overlay must be gone from the screen first.
    app.sleep_for(std::max(request.delay, t.min_hide_delay));
    if (!current()) return cancelled();
    const auto deadline = app.now() + t.overlay_hide_limit;
    platform::ScreenGrab* grab = app.platform().screen_grab;
    while (grab && request.overlay_native && app.now() < deadline) {
      auto shown = grab->window_shown(*request.overlay_native);
      if (!shown || !*shown) break;
      app.sleep_for(t.poll);
    }
    phases.hidden = Clock::now();
    if (grab) grab->flush(t.compositor_frame);
    phases.flushed = Clock::now();
    image = grab_screen_rect(app, request.rect);
    phases.grabbed = Clock::now();
  }

  // 3. The page's drawing. When it is here by the grab, the capture layer shows with its frozen
  // frame on it (below); when it is late, the layer shows at once as before, the page's drawing
  // on it, and the frozen frame follows.
  std::optional<InkLayer> ink;
  if (request.bake_ink && image) ink = take_capture_ink(shared, g, std::chrono::milliseconds(0));
  // Excluded, the layer showed at the start.
  bool reveal_posted = excluded;
  if (image && (!*image || (request.bake_ink && !ink))) {
    app.post_to_ui([&app, g, bake = request.bake_ink] { deferred_capture_reveal(app, g, bake); });
    reveal_posted = true;
  }
  if (request.bake_ink && !ink) ink = take_capture_ink(shared, g, t.ink_wait);
  if (ink) phases.ink = Clock::now();

  // 9-11: the frame as it will be published. Made as soon as the grab and the drawing are both
  // here, so the preview's encoding overlaps the page's acknowledgement.
  std::optional<std::expected<std::shared_ptr<const RgbaImage>, std::string>> made;
  auto make_frame = [&](std::expected<RgbaImage, std::string> grabbed) {
    if (!grabbed) {
      made = std::unexpected(std::move(grabbed.error()));
      return;
    }
    RgbaImage& frame = *grabbed;
    // 10. Before any ink is added.
    if (is_black_frame(frame)) {
      if (excluded)
        log::warn(log::target::capture, "capture gen={} returned a uniformly black frame", g);
      else
        log::warn(log::target::capture, "capture gen={} is uniformly black even with the overlay hidden", g);
    }
    // 11.
    if (ink && request.ink_space) {
      const InkSpace& space = *request.ink_space;
      log::debug(log::target::capture,
                 "baking ink gen={}: layer {}x{} at ({},{}) of canvas {}x{}; overlay {}x{} at ({},{}) in a {}x{} grab",
                 g, ink->width, ink->height, ink->offset_x, ink->offset_y, ink->canvas_width, ink->canvas_height,
                 space.width, space.height, space.x, space.y, frame.width, frame.height);
      bake_ink(frame, *ink, space);
    }
    made = std::make_shared<const RgbaImage>(std::move(frame));
  };
  // 9, 12-14: the frame, then its preview, go out as soon as they are made. A page that had not
  // acknowledged the capture by then may not have been listening: it hears of them again once it
  // has (the page takes both messages any number of times).
  enum class Published { No, Yes, Stop };
  std::optional<std::string> preview_path;
  bool announced_unheard = false;
  // Posted rather than waited for: the UI thread sends them in order once it is free, and this
  // thread goes on with the preview meanwhile.
  auto announce = [&] {
    app.post_to_ui([&app, g, path = preview_path] {
      if (!capture_state(app).is_current(g)) return;
      if (auto overlay = app.get_window(kOverlayLabel)) {
        (void)overlay->eval(fmt::format(
            "window.dispatchEvent(new CustomEvent('tindrela-capture-buffer-ready', {{ detail: {{ generation: {} }} }}))",
            g));
      }
      emit_generation_to_overlay(app, "capture-buffer-ready", g);
      if (path) app.emit_to(kOverlayLabel, "capture-preview-ready", shell::Json{{"path", *path}, {"generation", g}});
    });
  };
  auto publish = [&]() -> Published {
    // 9.
    if (!*made) {
      if (current()) request.frame->set(CaptureFrame::Failed{made->error()});
      else cancelled();
      return Published::Stop;
    }
    // 12, 13.
    if (!current()) {
      cancelled();
      return Published::Stop;
    }
    request.frame->set(CaptureFrame::Ready{**made, std::nullopt});
    phases.ready = Clock::now();
    if (!current()) return Published::Stop;
    // The frozen frame on the screen at once, before the capture layer shows when it has not.
    app.post_to_ui([&app, g, bake = request.bake_ink, reveal = !reveal_posted, cover = frozen_frame_of(***made)] {
      show_capture_cover(app, g, cover);
      if (reveal) deferred_capture_reveal(app, g, bake);
    });
    reveal_posted = true;
    announced_unheard = shared.ui_ack_generation.load() < g;
    announce();
    // 14.
    if (!current()) return Published::Stop;
    auto png = encode_preview(***made);
    phases.encoded = Clock::now();
    auto preview = png ? write_preview_file(app, *png) : std::unexpected(png.error());
    phases.written = Clock::now();
    if (!preview) {
      log::warn(log::target::capture, "capture preview write failed: {}", preview.error());
      // The page has no frozen frame to show: its selection must not stay beneath the cover.
      app.post_to_ui([&app, g] { capture_frame_painted(app, g); });
      return Published::Yes;
    }
    if (!current()) return Published::Stop;
    preview_path = preview->string();
    request.frame->set_preview_path(*preview_path);
    app.post_to_ui([&app, g, path = *preview_path] {
      if (capture_state(app).is_current(g))
        app.emit_to(kOverlayLabel, "capture-preview-ready", shell::Json{{"path", path}, {"generation", g}});
    });
    phases.announced = Clock::now();
    return Published::Yes;
  };

  Published published = Published::No;
  if (image && (ink || !request.bake_ink) && current()) {
    make_frame(std::move(*image));
    published = publish();
    if (published == Published::Stop) return;
  }

  // 4. The waits of each path.
  if (!excluded) {
    const auto deadline = app.now() + t.ack_limit;
    while (current() && shared.ui_ack_generation.load() < g && app.now() < deadline) app.sleep_for(t.poll);
    if (shared.ui_ack_generation.load() >= g) phases.acked = Clock::now();
  } else if (!request.bake_ink) {
    app.sleep_for(request.delay);
    const auto deadline = app.now() + t.reveal_limit;
    while (shared.revealed.load() != g && app.now() < deadline) app.sleep_for(t.poll);
    app.sleep_for(t.after_reveal);
  } else {
    app.sleep_for(std::min(request.delay, t.excluded_bake_delay_cap));
  }

  if (published == Published::Yes) {
    if (announced_unheard && current() && shared.ui_ack_generation.load() >= g) announce();
    return phases.log(g, shared);
  }

  // 5.
  if (!current()) return cancelled();

  // 7. The image.
  if (!image) {
    if (early_result.valid()) {
      image = early_result.get();
    } else {
      image = grab_screen_rect(app, request.rect);
    }
    phases.grabbed = Clock::now();
  }
  // 8.
  if (request.bake_ink && !ink) {
    ink = take_capture_ink(shared, g, t.ink_second_wait);
    if (ink) phases.ink = Clock::now();
  }
  if (request.bake_ink && !ink)
    log::warn(log::target::capture, "bake-ink capture gen={} published without drawing pixels", g);
  if (!current()) return cancelled();
  make_frame(std::move(*image));
  if (publish() == Published::Yes) phases.log(g, shared);
}

}  // namespace scorvel::capture
