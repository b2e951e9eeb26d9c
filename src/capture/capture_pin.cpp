#include "capture/capture_pin.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "capture/capture.h"
#include "capture/capture_context.h"
#include "capture/frame_wait.h"
#include "pin/pin_manager.h"
#include "pin/pin_windows.h"
#include "util/log.h"

namespace scorvel::capture {

namespace {

constexpr std::string_view kCancelled = "Capture was cancelled";

// round(value × scale), halves away from zero, within the signed 32-bit range; 0 when not a
// number.
std::int64_t scaled_offset(double value, double scale) {
  const double product = std::round(value * scale);
  if (std::isnan(product)) return 0;
  return static_cast<std::int64_t>(std::clamp(product, double(INT32_MIN), double(INT32_MAX)));
}

long long micros(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

int clamp_to_int(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

platform::PhysicalPoint pin_image_position(const SelectionRect& selection, platform::PhysicalPoint origin,
                                           double scale) {
  return {clamp_to_int(std::int64_t{origin.x} + scaled_offset(selection.left(), scale)),
          clamp_to_int(std::int64_t{origin.y} + scaled_offset(selection.top(), scale))};
}

namespace {

// The settled frame's selection made into a pin and shown over the capture. On the blocking pool.
std::expected<void, std::string> pin_settled_frame(shell::App& app, const CopyRequest& request, const RgbaImage& image,
                                                   platform::PhysicalPoint origin, double scale,
                                                   std::chrono::steady_clock::time_point started) {
  const std::uint64_t generation = request.generation;
  auto& capture = capture_state(app);
  // The image is shared and never changes once ready, so it is read without the frame's lock;
  // no lock is held while the pin's window is prepared.
  auto crop = crop_selection(image, request.selection, request.viewport_width, request.viewport_height);
  if (!crop) return std::unexpected(crop.error());
  const pin::Color background = pin::average_color(crop->pixels.data(), crop->pixels.size());
  const auto at = pin_image_position(request.selection, origin, scale);
  auto created = pin::create_pin(app, {crop->pixels, crop->width, crop->height}, scale, at.x, at.y, background,
                                 request.generation);
  if (!created) return std::unexpected(created.error());
  const pin::CreatedPin& made = *created;
  const auto made_at = std::chrono::steady_clock::now();

  if (!capture.is_current(generation)) {
    // Nothing of it stays: record, file, and a warm window it took.
    pin::abandon_pin(app, made);
    return std::unexpected(std::string(kCancelled));
  }
  // The timer runs from before the window opens, so a window that never reports still ends the
  // capture.
  const platform::TimerId release = capture_pin_release_timer(app, generation);
  // In one turn of the UI thread: the window is placed, handed its image and shown over the
  // capture, which then ends, with no other work between those requests. Only a newer capture,
  // begun while the pin was made, makes the pin stale.
  auto turn = app.run_on_ui_and_wait([&]() -> std::expected<void, std::string> {
    auto opened = pin::open_pin_window(app, made);
    if (!opened) return std::unexpected(opened.error());
    const bool current = capture.generation() == generation;
    if (current) pin::show_pin_over_capture(app, made, generation);
    log::debug(log::target::capture, "capture pin gen={} {}x{} made_us={} opened_us={}", generation, made.width,
               made.height, micros(started, made_at), micros(started, std::chrono::steady_clock::now()));
    if (current) {
      pin::spawn_pin_show_thread(app, *opened, generation);
      return {};
    }
    if (app.get_window(*opened)) pin::close_pin_window(app, *opened);
    return std::unexpected(std::string(kCancelled));
  });
  if (!turn || !*turn) app.cancel_timer(release);
  if (!turn) return std::unexpected(std::string(kCancelled));  // the program is ending
  return *turn;
}

}  // namespace

void capture_pin(shell::App& app, const CopyRequest& request, CopyDone done) {
  auto& capture = capture_state(app);
  auto found = current_capture_frame(*capture.shared);
  if (!found || !found->frame) return done(std::unexpected(std::string("No active capture")));
  const std::shared_ptr<CaptureFrame> frame = found->frame;
  const auto started = std::chrono::steady_clock::now();

  // One pin per frame: a second request while one is made, or after it succeeded, does nothing.
  bool idle = false;
  if (!frame->busy.compare_exchange_strong(idle, true)) return done({});
  // A failed pin gives the frame back. The frame is not kept alive by its own waiter.
  auto finish = [weak = std::weak_ptr<CaptureFrame>(frame), done](std::expected<void, std::string> outcome) {
    if (!outcome)
      if (auto held = weak.lock()) held->busy.store(false);
    done(std::move(outcome));
  };
  if (!capture.is_current(request.generation)) return finish(std::unexpected(std::string(kCancelled)));
  if (auto session = current_session(*capture.shared); !session || session->frame != frame)
    return finish(std::unexpected(std::string(kCancelled)));

  // A grab still running is waited for on no thread: the pin goes on when the frame settles.
  when_frame_settles(app, *frame, capture_context(app).timings.frame_wait,
                     [handle = app.handle(), request, origin = found->origin, scale = found->scale, started,
                      finish](FrameImage image) {
                       if (!image) return finish(std::unexpected(std::move(image.error())));
                       auto lease = handle.lease();
                       if (!lease) return finish(std::unexpected(std::string(kCancelled)));
                       finish(pin_settled_frame(*lease, request, **image, origin, scale, started));
                     });
}

}  // namespace scorvel::capture
