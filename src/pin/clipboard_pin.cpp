#include "pin/clipboard_pin.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "config/native_language.h"
#include "monitor/monitor.h"
#include "util/log.h"
#include "state/window_labels.h"

namespace scorvel::pin {

namespace {

constexpr std::string_view kNoImage = "clipboard has no image";

std::expected<platform::BgraImage, std::string> read_clipboard_image(shell::App& app) {
  platform::Clipboard* clipboard = app.platform().clipboard;
  const auto& timings = app.state<PinManager>().timings;
  std::string last = "no clipboard";
  for (int attempt = 0; attempt < timings.clipboard_attempts; ++attempt) {
    if (clipboard) {
      auto read = clipboard->read_image();
      if (read && *read) return std::move(**read);
      last = read ? "no image on the clipboard" : read.error();
    }
    if (platform::Clock* clock = app.platform().clock) clock->sleep_for(timings.clipboard_retry);
  }
  log::debug(log::target::pin, "clipboard image unavailable: {}", last);
  return std::unexpected(std::string(kNoImage));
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

std::expected<std::string, std::string> pin_clipboard_image(shell::App& app) {
  auto image = read_clipboard_image(app);
  if (!image) return std::unexpected(image.error());
  if (image->width < 0 || image->height < 0) return std::unexpected(std::string("Invalid clipboard image"));
  const auto width = static_cast<std::uint32_t>(image->width);
  const auto height = static_cast<std::uint32_t>(image->height);
  const std::uint64_t pixels = std::uint64_t(width) * height;
  if (pixels > std::numeric_limits<std::size_t>::max() / 4 || image->pixels.size() < pixels * 4)
    return std::unexpected(std::string("Invalid clipboard image"));
  // The clipboard gives B, G, R, A; pins are R, G, B, A.
  std::vector<std::uint8_t> rgba(image->pixels.begin(), image->pixels.begin() + pixels * 4);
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
        (void)overlay->eval(
            fmt::format("window.dispatchEvent(new CustomEvent('tindrelo-capture-pin', {{ detail: {} }}))", generation));
    }
    return;
  }
  auto pinned = pin_clipboard_image(app);
  if (pinned) return;
  if (pinned.error() == kNoImage) {
    log::debug(log::target::shortcuts, "Pin from clipboard: no clipboard image");
    return;
  }
  log::warn(log::target::shortcuts, "Pin from clipboard failed: {}", pinned.error());
  if (platform::Dialogs* dialogs = app.platform().dialogs)
    dialogs->message(config::use_chinese_ui() ? "贴图失败" : "Pin failed", pinned.error(), platform::MessageKind::Error);
}

}  // namespace scorvel::pin
