/*
 * Puts a picture on the clipboard, either the monitor under the cursor or a whiteboard image sent
 * as a data URL. For the screen, copy_screen hides a visible toolbar, waits until it should be
 * gone, calls grab_monitor_dib and shows the toolbar again. Failures come back as text for the
 * caller.
 */
#include "capture/screen_copy.h"

#include <fmt/format.h>


#include "capture/capture.h"
#include "capture/capture_context.h"
#include "clipboard/clipboard_writer.h"
#include "clipboard/packed_dib.h"
#include "monitor/monitor.h"
#include "overlay/toolbar.h"
#include "shell/window_failure.h"
#include "util/base64.h"
#include "util/log.h"

namespace scorvel::capture {

std::expected<void, std::string> grab_monitor_dib(shell::App& app) {
  platform::Desktop* desktop = app.platform().desktop;
  auto cursor = desktop ? desktop->cursor_position() : std::nullopt;
  // Covers a missing desktop too, as the cursor is then empty; `desktop` can be used freely below.
  if (!cursor) return std::unexpected(std::string("Failed to get cursor position"));
  auto monitor = monitor::nearest_monitor(desktop->monitors(), *cursor);
  if (!monitor) return std::unexpected(std::string("No monitor found"));
  const platform::PhysicalRect rect = monitor->bounds;
  if (rect.width <= 0 || rect.height <= 0) return std::unexpected(std::string("Failed to get monitor info"));
  platform::ScreenGrab* grab = app.platform().screen_grab;
  if (!grab) return std::unexpected(std::string("Failed to get screen DC"));
  auto image = grab->grab(rect);
  // The grab must match the monitor exactly at 4 bytes a pixel: 1920 by 1080 needs 8294400 bytes.
  // The factors are widened before multiplying, so the product is not formed in int.
  if (!image || image->width != rect.width || image->height != rect.height ||
      image->pixels.size() != std::size_t(rect.width) * std::size_t(rect.height) * 4) {
    if (!image) log::debug(log::target::capture, "screen copy grab failed: {}", image.error());
    return std::unexpected(std::string("GetDIBits failed: no scan lines copied"));
  }
  auto dib = clipboard::packed_dib_from_bgrx(image->pixels, static_cast<std::uint32_t>(image->width),
                                             static_cast<std::uint32_t>(image->height));
  image->pixels = {};  // the bitmap holds the pixels now
  return clipboard::copy_dib_to_clipboard(app, std::move(dib));
}

std::expected<void, std::string> copy_screen(shell::App& app) {
  auto toolbar = app.get_window(kToolbarLabel);
  auto visible = toolbar ? toolbar->is_visible() : std::unexpected(std::string("no toolbar"));
  // A toolbar that is missing, hidden or cannot be asked needs no hiding, and none is shown
  // afterwards.
  if (!visible || !*visible) return grab_monitor_dib(app);

  const CaptureTimings& t = capture_context(app).timings;
  platform::Desktop* desktop = app.platform().desktop;
  std::optional<platform::NativeWindow> native;
  if (auto handle = toolbar->native_window()) native = *handle;
  // Left out of the grab where the desktop can (never on X11: there it is only hidden).
  bool excluded = false;
  if (native && desktop && desktop->can_exclude_from_capture())
    excluded = desktop->set_capture_excluded(*native, true).has_value();
  (void)toolbar->hide();
  app.sleep_for(t.toolbar_hide_wait);
  // Needed only when the exclusion did not take effect; otherwise the fixed wait above is enough.
  if (platform::ScreenGrab* grab = app.platform().screen_grab; grab && native && !excluded) {
    // The display server's own answer: the grab must not catch the toolbar on its way out.
    const auto deadline = app.now() + t.toolbar_gone_limit;
    for (;;) {
      auto shown = grab->window_shown(*native);
      // Ends when the toolbar is gone, the question fails or the limit passes; the grab goes ahead
      // in all three cases.
      if (!shown || !*shown || app.now() >= deadline) break;
      app.sleep_for(t.poll);
    }
    grab->flush(t.compositor_frame);
  }

  // Held rather than returned at once, so the toolbar and its exclusion are put back after a
  // failed grab too.
  auto copied = grab_monitor_dib(app);

  if (auto shown = app.run_on_ui_and_wait([&app] { overlay::apply_toolbar_visibility(app, true); });
      !shown)
    log::debug(log::target::capture, "screen copy: toolbar not shown again: {}", shown.error());
  // `excluded` is set only through a non-null desktop, so no second test is needed.
  if (excluded) {
    if (auto handle = toolbar->native_window()) {
      if (auto included = desktop->set_capture_excluded(*handle, false); !included)
        shell::log_window_failure(toolbar->label(), "set_capture_excluded", included.error());
    }
  }
  return copied;
}

std::expected<void, std::string> copy_whiteboard(shell::App& app, std::string_view data_url) {
  // Only the text after the first comma is decoded; the media type before it is not examined.
  const auto comma = data_url.find(',');
  if (comma == std::string_view::npos) return std::unexpected(std::string("Invalid data URL"));
  auto bytes = base64::decode(data_url.substr(comma + 1));
  if (!bytes) return std::unexpected(fmt::format("Failed to decode whiteboard image: {}", bytes.error()));
  return clipboard::copy_png_to_clipboard(app, *bytes);
}

}  // namespace scorvel::capture
