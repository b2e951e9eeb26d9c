#include "pin/clipboard_pin.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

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

std::string too_large_text(std::uint64_t width, std::uint64_t height) {
  return fmt::format("Clipboard image is too large: {}x{} (at most {} pixels a side and {} pixels in all)", width,
                     height, kMaxImageSide, kMaxImagePixels);
}

// Runs `task` on the UI thread after `delay`, while the application lives.
void on_ui_after(shell::App& app, std::chrono::milliseconds delay, std::function<void(shell::App&)> task) {
  platform::Scheduler* scheduler = app.platform().scheduler;
  if (!scheduler) {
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
  app.state<PinManager>().clipboard_pin_running = false;
  report(app, pinned);
}

// No image came in all the attempts: nothing to tell the user.
void finish_without_image(shell::App& app) {
  app.state<PinManager>().clipboard_pin_running = false;
  log::debug(log::target::shortcuts, "Pin from clipboard: no clipboard image");
}

void read_attempt(shell::App& app, int attempt);

void on_read(shell::App& app, int attempt, platform::ClipboardImageRead read) {
  if (read && *read) {
    finish(app, pin_clipboard_image(app, std::move(**read)));
    return;
  }
  if (!read && read.error().kind == platform::ClipboardReadFailure::Kind::TooLarge) {
    finish(app, std::unexpected(too_large_text(read.error().width, read.error().height)));
    return;
  }
  std::string why = read ? std::string("no image on the clipboard") : read.error().text;
  const auto& timings = app.state<PinManager>().timings;
  on_ui_after(app, timings.clipboard_retry, [attempt, why = std::move(why)](shell::App& owner) {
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
    on_read(app, attempt, std::unexpected(platform::ClipboardReadFailure{
                              platform::ClipboardReadFailure::Kind::Unavailable, "no clipboard"}));
    return;
  }
  clipboard->read_image(kPinImageLimits, app.state<PinManager>().timings.clipboard_read_timeout,
                        [handle = app.handle(), attempt](platform::ClipboardImageRead read) {
                          if (auto lease = handle.lease()) on_read(*lease, attempt, std::move(read));
                        });
}

}  // namespace

std::int32_t place_on_axis(std::int32_t origin, std::int32_t extent, std::uint32_t image_extent, double cursor) {
  const std::int64_t e = image_extent;
  if (e > extent) return origin;
  const double rounded = std::round(cursor);
  const std::int64_t c = std::isfinite(rounded)
                             ? static_cast<std::int64_t>(std::clamp(rounded, -9.0e15, 9.0e15))
                             : 0;
  const std::int64_t p = std::clamp<std::int64_t>(c - e / 2, origin, std::int64_t(origin) + extent - e);
  return static_cast<std::int32_t>(p);
}

std::expected<std::string, std::string> pin_clipboard_image(shell::App& app, platform::BgraImage image) {
  if (image.width < 0 || image.height < 0) return std::unexpected(std::string("Invalid clipboard image"));
  const auto width = static_cast<std::uint32_t>(image.width);
  const auto height = static_cast<std::uint32_t>(image.height);
  if (width > kMaxImageSide || height > kMaxImageSide || std::uint64_t{width} * height > kMaxImagePixels)
    return std::unexpected(too_large_text(width, height));
  const std::uint64_t pixels = std::uint64_t(width) * height;
  if (image.pixels.size() < pixels * 4) return std::unexpected(std::string("Invalid clipboard image"));
  // The clipboard gives B, G, R, A; pins are R, G, B, A. Swapped in place: the image may be large.
  std::vector<std::uint8_t> rgba = std::move(image.pixels);
  rgba.resize(pixels * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  const Color background = average_color(rgba.data(), rgba.size());

  platform::Desktop* desktop = app.platform().desktop;
  auto at = desktop ? monitor::monitor_at_cursor(*desktop) : std::nullopt;
  if (!at) return std::unexpected(std::string("No monitor under cursor"));
  const auto& bounds = at->monitor.bounds;
  const std::int32_t x = place_on_axis(bounds.x, bounds.width, width, at->cursor_x);
  const std::int32_t y = place_on_axis(bounds.y, bounds.height, height, at->cursor_y);
  if (width == 0 || height == 0) return std::unexpected(std::string("Pinned image is empty"));

  auto& pins = app.state<PinManager>();
  const PinPad pad = pin_pad(at->monitor.scale_factor);
  const std::string label = issue_pin_label(pins);
  const PinPixels source{rgba, width, height};
  auto path = write_pin_image(app, source, label);
  if (!path) return std::unexpected(path.error());
  insert_pin(pins, label,
             {.path = *path, .pad = pad.pad, .generation = 0, .width = width, .height = height,
              .background = background});
  // The window stays hidden: its page reads the pin and shows it.
  return open_pin_window(app, CreatedPin{label, *path, at->monitor.scale_factor, x, y, pad.pad, width, height,
                                         background, pad.pad_px, false});
}

void pin_from_clipboard(shell::App& app) {
  if (auto running = running_capture_generation(app.state<PinManager>())) {
    const std::uint64_t generation = *running;
    app.emit_to(kOverlayLabel, "capture-pin-request", generation);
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
  pins.clipboard_pin_running = true;
  read_attempt(app, 0);
}

}  // namespace scorvel::pin
