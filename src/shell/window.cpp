/*
 * Turns requests about one window into calls on the platform's Host. Each operation hands with_id
 * its own name and a lambda that takes the Host and the window's id, and the caller gets back what
 * with_id returns. Some Host answers carry a failure of their own inside that result; those
 * operations unwrap both layers, so that the caller has a single error to look at. Requests
 * addressed by label, such as close and emit, reach the application through app_ instead.
 */
#include "shell/app.h"
#include "shell/window_failure.h"
#include "util/log.h"

namespace scorvel::shell {

void log_window_failure(std::string_view label, std::string_view operation, std::string_view error) {
  // Most callers drop a failed request and go on; this line is what is left of it.
  log::debug(log::target::lib, "Window {}: {} failed: {}", label, operation, error);
}

// Adds the window's label, so that a caller supplies just the operation and the error text.
void Window::log_failed(std::string_view operation, const std::string& error) const {
  log_window_failure(label_, operation, error);
}

using platform::Host;
using platform::WindowId;

Window::Result<void> Window::show() {
  return with_id("show", [](Host& h, WindowId id) { h.show(id, true); });
}
// Makes the same Host call as show; the false flag is the whole difference.
Window::Result<void> Window::show_inactive() {
  return with_id("show_inactive", [](Host& h, WindowId id) { h.show(id, false); });
}
Window::Result<void> Window::hide() {
  return with_id("hide", [](Host& h, WindowId id) { h.hide(id); });
}
// Two things can go wrong: with_id fails, or the Host answers false. The second arrives as a
// successful result holding false and is turned into an error here, so success tells the caller
// that the Host answered true.
Window::Result<void> Window::veil() {
  auto veiled = with_id("veil", [](Host& h, WindowId id) { return h.veil(id); });
  if (!veiled) return std::unexpected(std::move(veiled.error()));
  if (!*veiled) return std::unexpected(std::string("no compositor draws the desktop"));
  return {};
}
// A caller has to test the result first and the bool second: a result that holds false is an
// answer, not a failure. The same goes for the other yes-or-no queries below.
Window::Result<bool> Window::is_veiled() {
  return with_id("is_veiled", [](Host& h, WindowId id) { return h.is_veiled(id); });
}
// The lambda refers to the parameter and moves it out, so it must run before this function
// returns. If with_id fails without running it, the callback is destroyed uncalled: code that
// waits for it must look at the result.
Window::Result<void> Window::lift_veil(std::chrono::milliseconds at_latest, std::function<void()> lifted) {
  return with_id("lift_veil",
                 [at_latest, &lifted](Host& h, WindowId id) { h.lift_veil(id, at_latest, std::move(lifted)); });
}
Window::Result<void> Window::when_on_screen(std::chrono::milliseconds at_latest, std::function<void()> shown) {
  return with_id("when_on_screen",
                 [at_latest, &shown](Host& h, WindowId id) { h.when_on_screen(id, at_latest, std::move(shown)); });
}
// The Host and the id go unused: the request goes to the application under the window's label,
// whereas destroy calls the Host directly.
Window::Result<void> Window::close() {
  return with_id("close", [this](Host&, WindowId) { app_->request_close_here(label_); });
}
Window::Result<void> Window::destroy() {
  return with_id("destroy", [](Host& h, WindowId id) { h.destroy_window(id); });
}
Window::Result<platform::PhysicalPoint> Window::outer_position() {
  return with_id("outer_position", [](Host& h, WindowId id) { return h.outer_position(id); });
}
Window::Result<platform::PhysicalSize> Window::outer_size() {
  return with_id("outer_size", [](Host& h, WindowId id) { return h.outer_size(id); });
}
Window::Result<platform::PhysicalSize> Window::inner_size() {
  return with_id("inner_size", [](Host& h, WindowId id) { return h.inner_size(id); });
}
// Relates logical pixels, in which WindowDefinition gives its sizes, to the physical ones used by
// the calls here. At a factor of 1.5, 800 by 600 logical pixels are 1200 by 900 physical ones.
Window::Result<double> Window::scale_factor() {
  return with_id("scale_factor", [](Host& h, WindowId id) { return h.scale_factor(id); });
}
Window::Result<void> Window::set_position(platform::PhysicalPoint position) {
  return with_id("set_position", [position](Host& h, WindowId id) { h.set_outer_position(id, position); });
}
// Sets the inner size, so inner_size is the query to compare with, not outer_size. set_position,
// in contrast, works on the outer position.
Window::Result<void> Window::set_size(platform::PhysicalSize size) {
  return with_id("set_size", [size](Host& h, WindowId id) { h.set_inner_size(id, size); });
}
Window::Result<void> Window::set_focus() {
  return with_id("set_focus", [](Host& h, WindowId id) { h.set_focus(id); });
}
Window::Result<bool> Window::is_focused() {
  return with_id("is_focused", [](Host& h, WindowId id) { return h.is_focused(id); });
}
Window::Result<bool> Window::is_visible() {
  return with_id("is_visible", [](Host& h, WindowId id) { return h.is_visible(id); });
}
Window::Result<bool> Window::is_enabled() {
  return with_id("is_enabled", [](Host& h, WindowId id) { return h.is_enabled(id); });
}
Window::Result<void> Window::set_always_on_top(bool on_top) {
  return with_id("set_always_on_top", [on_top](Host& h, WindowId id) { h.set_always_on_top(id, on_top); });
}
Window::Result<bool> Window::is_always_on_top() {
  return with_id("is_always_on_top", [](Host& h, WindowId id) { return h.is_always_on_top(id); });
}
Window::Result<void> Window::raise() {
  return with_id("raise", [](Host& h, WindowId id) { h.raise(id); });
}
Window::Result<void> Window::set_ignore_cursor_events(bool ignore) {
  return with_id("set_ignore_cursor_events", [ignore](Host& h, WindowId id) { h.set_ignore_cursor_events(id, ignore); });
}
// An empty optional is passed on like a picture; it is not filtered out here.
Window::Result<void> Window::set_pointer_picture(std::optional<platform::PointerPicture> picture) {
  return with_id("set_pointer_picture",
                 [&picture](Host& h, WindowId id) { h.set_pointer_picture(id, std::move(picture)); });
}
Window::Result<void> Window::set_title(std::string title) {
  return with_id("set_title", [&title](Host& h, WindowId id) { h.set_title(id, title); });
}
Window::Result<std::string> Window::title() {
  return with_id("title", [](Host& h, WindowId id) { return h.title(id); });
}
Window::Result<void> Window::set_theme(platform::WindowTheme theme) {
  return with_id("set_theme", [theme](Host& h, WindowId id) { h.set_theme(id, theme); });
}

Window::Result<void> Window::set_icon(platform::RgbaImage icon) {
  return with_id("set_icon", [&icon](Host& h, WindowId id) { h.set_icon(id, icon); });
}
// The Host's answer is itself a result, held inside the one from with_id. The outer error is
// returned first; otherwise the inner result becomes the caller's, be it success or failure.
Window::Result<void> Window::start_dragging() {
  auto outcome = with_id("start_dragging", [](Host& h, WindowId id) { return h.start_dragging(id); });
  if (!outcome) return std::unexpected(outcome.error());
  return *outcome;
}
Window::Result<platform::NativeWindow> Window::native_window() {
  auto outcome = with_id("native_window", [](Host& h, WindowId id) { return h.native_window(id); });
  if (!outcome) return std::unexpected(outcome.error());
  // The first dereference opens with_id's result, the second the Host's answer, which may be
  // empty. An empty answer becomes an error, so a caller with a successful result holds a handle.
  if (!*outcome) return std::unexpected(std::string("the window has no native handle"));
  return **outcome;
}
// Success means that the script was handed to the Host. Nothing the script evaluates to comes back
// through this call.
Window::Result<void> Window::eval(std::string script) {
  return with_id("eval", [&script](Host& h, WindowId id) { h.evaluate_script(id, script); });
}
Window::Result<void> Window::dispatch_dom_event(std::string_view name, const Json& detail) {
  // Compact output (-1) with non-ASCII characters left as they are (false). The replace handler
  // puts U+FFFD in place of invalid UTF-8, where the default handler would throw.
  std::string text = detail.dump(-1, ' ', false, Json::error_handler_t::replace);
  return with_id("dispatch_dom_event", [&](Host& h, WindowId id) { h.dispatch_dom_event(id, std::string(name), std::move(text)); });
}
Window::Result<void> Window::show_frozen_cover(platform::FrozenFrame frame) {
  return with_id("show_frozen_cover", [&frame](Host& h, WindowId id) { h.show_frozen_cover(id, std::move(frame)); });
}
Window::Result<void> Window::release_frozen_cover(std::chrono::milliseconds at_latest) {
  return with_id("release_frozen_cover", [at_latest](Host& h, WindowId id) { h.release_frozen_cover(id, at_latest); });
}
Window::Result<void> Window::hide_frozen_cover() {
  return with_id("hide_frozen_cover", [](Host& h, WindowId id) { h.hide_frozen_cover(id); });
}
// As with lift_veil, the callback is moved out through a reference, and is dropped uncalled if the
// lambda does not run.
Window::Result<void> Window::after_next_paint(std::function<void()> painted) {
  return with_id("after_next_paint",
                 [&painted](Host& h, WindowId id) { h.after_next_paint(id, std::move(painted)); });
}
// Returns nothing, so unlike the operations above it cannot tell its caller about a failure.
void Window::emit(std::string_view event, Json payload) { app_->emit_to(label_, event, std::move(payload)); }

}  // namespace scorvel::shell
