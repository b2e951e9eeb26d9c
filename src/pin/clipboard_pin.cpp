/*
 * Pins the clipboard's image as a window near the pointer, or passes the key press on to a running
 * capture. A press sets a running flag and starts an asynchronous read; the answer either leads to
 * a plan, is reported as a failure, or is retried after a pause. A planned image is converted and
 * written by a named job, and the result is posted back to the UI thread, where the pin is
 * recorded and its window opened. The flag lives in PinManager and is cleared on the UI thread
 * when the attempt finishes. Callbacks hold an application handle and stop quietly if no lease can
 * be had.
 */
#include "pin/clipboard_pin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "monitor/monitor.h"
#include "util/image_limits.h"
#include "util/log.h"
#include "state/app_state.h"
#include "state/dom_events.h"
#include "state/window_labels.h"

namespace scorvel::pin {

namespace {

constexpr platform::ImageLimits kPinImageLimits{kMaxImageSide, kMaxImagePixels};
constexpr std::string_view kClipboardPinJob = "tindrelo-pin-clipboard";

std::string too_large_text(std::uint64_t width, std::uint64_t height) {
  return fmt::format("Clipboard image is too large: {}x{} (at most {} pixels a side and {} pixels in all)", width,
                     height, kMaxImageSide, kMaxImagePixels);
}

// Runs `task` on the UI thread after `delay`, while the application lives.
void on_ui_after(shell::App& app, std::chrono::milliseconds delay, std::function<void(shell::App&)> task) {
  platform::Scheduler* scheduler = app.platform().scheduler;
  if (!scheduler) {
    // Without a scheduler the delay is dropped and the task is posted at once; the attempt count
    // still limits the retries.
    app.post_to_ui([&app, task = std::move(task)] { task(app); });
    return;
  }
  app.run_on_ui_after(delay, std::move(task));
}

void report(shell::App& app, const std::expected<std::string, std::string>& pinned) {
  if (pinned) return;
  log::warn(log::target::shortcuts, "Pin from clipboard failed: {}", pinned.error());
  if (platform::Dialogs* dialogs = app.platform().dialogs)
    dialogs->message(app.state<state::AppState>().chinese_ui.load() ? "贴图失败" : "Pin failed", pinned.error(), platform::MessageKind::Error);
}

void finish(shell::App& app, const std::expected<std::string, std::string>& pinned) {
  // Cleared before reporting, so the next press is accepted even while the error message is on
  // show.
  app.state<PinManager>().clipboard_pin_running = false;
  report(app, pinned);
}

// No image came in all the attempts: nothing to tell the user.
void finish_without_image(shell::App& app) {
  app.state<PinManager>().clipboard_pin_running = false;
  log::debug(log::target::shortcuts, "Pin from clipboard: no clipboard image");
}

// Declared early because reading and handling the answer call each other: a read without an image
// leads to on_read, which may start the next read.
void read_attempt(shell::App& app, int attempt);

// Swaps, averages and writes the image away from the UI thread (near the size limit that takes
// seconds), then opens its window on the UI thread. Runs on the UI thread when no job can start.
void write_then_open(shell::App& app, std::shared_ptr<platform::BgraImage> image, CreatedPin pin) {
  const auto handle = app.handle();
  // The image is held by shared pointer so that copying this body does not copy the pixels. The
  // body moves its image and pin out, so it must run just once.
  auto body = [handle, image, pin]() mutable {
    auto lease = handle.lease();
    if (!lease) return;
    auto written = write_clipboard_pin(*lease, std::move(*image), std::move(pin));
    // The outcome goes back to the UI thread, because opening the window and clearing the running
    // flag belong there. A failed write takes the same way, or later presses would stay blocked.
    lease->post_to_ui([handle, written = std::move(written)] {
      auto owner = handle.lease();
      if (!owner) return;
      if (!written) {
        finish(*owner, std::unexpected(written.error()));
        return;
      }
      finish(*owner, open_clipboard_pin(*owner, *written));
    });
  };
  // The body is passed without a move, so it is still whole and can be run here when the job does
  // not start.
  if (auto started = app.start_named_job(std::string(kClipboardPinJob), body); !started) {
    log::debug(log::target::pin, "Pin from clipboard: no worker ({}), writing the image here", started.error());
    body();
  }
}

void on_read(shell::App& app, int attempt, platform::ClipboardImageRead read) {
  if (read && *read) {
    auto image = std::make_shared<platform::BgraImage>(std::move(**read));
    // Size, pixel data and monitor are checked before a job is started, so a refused image costs
    // no conversion or file.
    auto planned = plan_clipboard_pin(app, *image);
    if (!planned) {
      finish(app, std::unexpected(planned.error()));
      return;
    }
    // The running flag stays set on this path; finish clears it once the pin has been opened or
    // has failed.
    write_then_open(app, std::move(image), std::move(*planned));
    return;
  }
  if (!read && read.error().kind == platform::ClipboardReadFailure::Kind::TooLarge) {
    finish(app, std::unexpected(too_large_text(read.error().width, read.error().height)));
    return;
  }
  // An image on offer that never arrived whole or cannot be decoded: another read would fare no
  // better, and the user must hear of it.
  if (!read && read.error().kind == platform::ClipboardReadFailure::Kind::Unreadable) {
    finish(app, std::unexpected(fmt::format("Clipboard image cannot be read: {}", read.error().text)));
    return;
  }
  // What remains is an empty clipboard or a failure that may pass, so another read is worthwhile.
  // The reason is kept for the log line after the last attempt.
  std::string why = read ? std::string("no image on the clipboard") : read.error().text;
  const auto& timings = app.state<PinManager>().timings;
  on_ui_after(app, timings.clipboard_retry, [attempt, why = std::move(why)](shell::App& owner) {
    // Attempts count from 0: with a limit of four, reads 0 to 3 take place, and after read 3 the
    // test 3 + 1 < 4 fails. The test follows the pause, so the last empty read also waits once
    // before giving up.
    if (attempt + 1 < owner.state<PinManager>().timings.clipboard_attempts) {
      read_attempt(owner, attempt + 1);
      return;
    }
    log::debug(log::target::pin, "clipboard image unavailable: {}", why);
    finish_without_image(owner);
  });
}

void read_attempt(shell::App& app, int attempt) {
  platform::Clipboard* clipboard = app.platform().clipboard;
  if (!clipboard) {
    // A missing clipboard is handled as an ordinary failed read, so it goes through the same
    // retries and ends without a dialog.
    on_read(app, attempt, std::unexpected(platform::ClipboardReadFailure{
                              platform::ClipboardReadFailure::Kind::Unavailable, "no clipboard"}));
    return;
  }
  const auto& timings = app.state<PinManager>().timings;
  clipboard->read_image(kPinImageLimits, {timings.clipboard_read_timeout, timings.clipboard_transfer_timeout},
                        [handle = app.handle(), attempt](platform::ClipboardImageRead read) {
                          // The answer may come after the application has gone, so the callback
                          // holds a handle and not a reference.
                          if (auto lease = handle.lease()) on_read(*lease, attempt, std::move(read));
                        });
}

}  // namespace

std::int32_t place_on_axis(std::int32_t origin, std::int32_t extent, std::uint32_t image_extent, double cursor) {
  const std::int64_t e = image_extent;
  // Also keeps the clamp below valid, since its upper bound would otherwise lie below the origin.
  if (e > extent) return origin;
  const double rounded = std::round(cursor);
  // Limiting the value first keeps the cast to 64 bits defined, and the subtraction below cannot
  // overflow. A cursor that is not finite counts as 0.
  const std::int64_t c = std::isfinite(rounded)
                             ? static_cast<std::int64_t>(std::clamp(rounded, -9.0e15, 9.0e15))
                             : 0;
  // With origin 0, extent 1920, an image of 400 and the cursor at 1800, centring gives 1600 and
  // the clamp 1520, so the image ends at the edge. The 64-bit sum keeps origin plus extent from
  // overflowing.
  const std::int64_t p = std::clamp<std::int64_t>(c - e / 2, origin, std::int64_t(origin) + extent - e);
  return static_cast<std::int32_t>(p);
}

FittedPin fit_clipboard_pin(const platform::Monitor& monitor, std::uint32_t width, std::uint32_t height,
                            std::int32_t pad_px, double cursor_x, double cursor_y) {
  // The work area is used when both its sides are positive; otherwise the whole monitor stands in
  // for it.
  const auto& area = monitor.work_area.width > 0 && monitor.work_area.height > 0 ? monitor.work_area : monitor.bounds;
  // Room for the image with its margin inside the work area; an image larger than that is
  // scaled down whole, keeping its proportions, so its window and bar stay on the screen.
  const double room_w = std::max<double>(1, area.width - 2.0 * pad_px);
  const double room_h = std::max<double>(1, area.height - 2.0 * pad_px);
  // The 1.0 means an image is never enlarged. Width and height must not be zero here. With a room
  // of 1880 × 1000, an image of 3760 × 1000 gets zoom 0.5 and becomes 1880 × 500.
  const double zoom = std::min({1.0, room_w / width, room_h / height});
  FittedPin fitted{.width = width, .height = height};
  if (zoom < 1) {
    // A very thin image could round to nothing: a height of 1 at zoom 0.25 gives 0 and is raised
    // to 1. The upper limit keeps rounding from exceeding the room.
    fitted.width = static_cast<std::uint32_t>(std::clamp(std::lround(width * zoom), 1L, static_cast<long>(room_w)));
    fitted.height = static_cast<std::uint32_t>(std::clamp(std::lround(height * zoom), 1L, static_cast<long>(room_h)));
    // The margin too lies inside the work area.
    fitted.x = place_on_axis(area.x + pad_px, area.width - 2 * pad_px, fitted.width, cursor_x);
    fitted.y = place_on_axis(area.y + pad_px, area.height - 2 * pad_px, fitted.height, cursor_y);
    return fitted;
  }
  // At natural size just the image is held inside the area; near an edge its margin may reach past
  // it.
  fitted.x = place_on_axis(area.x, area.width, width, cursor_x);
  fitted.y = place_on_axis(area.y, area.height, height, cursor_y);
  return fitted;
}

std::expected<CreatedPin, std::string> plan_clipboard_pin(shell::App& app, const platform::BgraImage& image) {
  // Tested before the casts, which would turn a negative side into a huge unsigned one.
  if (image.width < 0 || image.height < 0) return std::unexpected(std::string("Invalid clipboard image"));
  const auto width = static_cast<std::uint32_t>(image.width);
  const auto height = static_cast<std::uint32_t>(image.height);
  if (width > kMaxImageSide || height > kMaxImageSide || std::uint64_t{width} * height > kMaxImagePixels)
    return std::unexpected(too_large_text(width, height));
  // Extra bytes at the end are accepted and cut off when writing; too few are refused, as the
  // missing pixels would be made up.
  if (image.pixels.size() < std::uint64_t(width) * height * 4) return std::unexpected(std::string("Invalid clipboard image"));

  platform::Desktop* desktop = app.platform().desktop;
  auto at = desktop ? monitor::monitor_at_cursor(*desktop) : std::nullopt;
  if (!at) return std::unexpected(std::string("No monitor under cursor"));
  if (width == 0 || height == 0) return std::unexpected(std::string("Pinned image is empty"));
  const PinPad pad = pin_pad(at->monitor.scale_factor);
  const auto fitted = fit_clipboard_pin(at->monitor, width, height, pad.pad_px, at->cursor_x, at->cursor_y);
  // The label is issued after all the checks, so a refused image uses none up.
  CreatedPin pin{.label = issue_pin_label(app.state<PinManager>()), .scale = at->monitor.scale_factor,
                 .x = fitted.x, .y = fitted.y, .pad = pad.pad, .width = width, .height = height, .pad_px = pad.pad_px};
  // The shown size is set just for a scaled pin; width and height keep describing the full image
  // that goes into the file.
  if (fitted.width != width || fitted.height != height) {
    pin.shown_width = fitted.width;
    pin.shown_height = fitted.height;
  }
  return pin;
}

std::expected<CreatedPin, std::string> write_clipboard_pin(shell::App& app, platform::BgraImage image, CreatedPin pin) {
  // The clipboard gives B, G, R, A; pins are R, G, B, A. Swapped in place: the image may be large.
  std::vector<std::uint8_t> rgba = std::move(image.pixels);
  // Relies on the plan having checked the buffer. Trimming to the exact size keeps the length a
  // multiple of four, so the swap below stays inside the data.
  rgba.resize(std::size_t(pin.width) * pin.height * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  // Averaged after the swap, so the background is computed from the same R, G, B, A order as the
  // pin's file.
  pin.background = average_color(rgba.data(), rgba.size());
  auto path = write_pin_image(app, PinPixels{rgba, pin.width, pin.height}, pin.label);
  if (!path) return std::unexpected(path.error());
  pin.path = *path;
  return pin;
}

std::expected<std::string, std::string> open_clipboard_pin(shell::App& app, const CreatedPin& pin) {
  // The record goes in before the window is opened, because the page looks the pin up by its
  // label.
  insert_pin(app.state<PinManager>(), pin.label,
             {.path = pin.path, .pad = pin.pad, .generation = 0, .width = pin.width, .height = pin.height,
              .background = pin.background});
  // The window stays hidden: its page reads the pin and shows it.
  return open_pin_window(app, pin);
}

// Does all the work before returning and leaves the running flag alone; errors go back to the
// caller and no dialog is shown.
std::expected<std::string, std::string> pin_clipboard_image(shell::App& app, platform::BgraImage image) {
  auto planned = plan_clipboard_pin(app, image);
  if (!planned) return std::unexpected(planned.error());
  auto written = write_clipboard_pin(app, std::move(image), std::move(*planned));
  if (!written) return std::unexpected(written.error());
  return open_clipboard_pin(app, *written);
}

void pin_from_clipboard(shell::App& app) {
  if (auto running = running_capture_generation(app)) {
    const std::uint64_t generation = *running;
    // Timed by the capture pin benchmark: the key has reached the program.
    log::debug(log::target::pin, "pin shortcut goes to the capture page (gen={})", generation);
    app.emit_to(kOverlayLabel, "capture-pin-request", generation);
    // The request also goes out as a DOM event, but just while the overlay window reports itself
    // enabled. Both carry the capture's generation, which ties the request to this capture.
    if (auto overlay = app.get_window(kOverlayLabel)) {
      if (auto enabled = overlay->is_enabled(); enabled && *enabled)
        (void)overlay->dispatch_dom_event(kCapturePinDomEvent, generation);
    }
    return;
  }
  auto& pins = app.state<PinManager>();
  // The first press is still waiting for the clipboard: this one must not run inside it.
  if (pins.clipboard_pin_running) {
    log::debug(log::target::shortcuts, "Pin from clipboard: the last press is still reading the clipboard");
    return;
  }
  // Set before the first read, since a missing clipboard is answered within that call. Every way
  // out must pass through finish or finish_without_image, or later presses would be ignored.
  pins.clipboard_pin_running = true;
  read_attempt(app, 0);
}

}  // namespace scorvel::pin
