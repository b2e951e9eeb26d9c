#include "shell/app_private.h"

namespace scorvel::shell::detail {

void HostBridge::on_ipc_message(platform::WindowId window, std::string_view page_uri, std::string text) {
  app.on_ipc_message(window, page_uri, std::move(text));
}

void HostBridge::on_page_committed(platform::WindowId window) {
  if (auto* rec = app.record(window)) {
    // Messages are stamped with the generation on arrival and their replies carry it back: a call
    // that came in under 3 still answers with 3 once this makes it 4.
    ++rec->generation;
    // These listeners were registered by the scripts of the page just replaced; kept, their ids
    // would outlive the page that knows them.
    rec->events.clear();
  }
}

void HostBridge::on_close_requested(platform::WindowId window) {
  if (auto* rec = app.record(window)) app.request_close_here(std::string(rec->label));
}

void HostBridge::on_destroyed(platform::WindowId window) {
  auto* rec = app.record(window);
  if (!rec) return;
  // Copied because the label is needed for the event after the erase has dropped the window's
  // entry.
  std::string label = rec->label;
  app.windows_.erase(label);
  app.window_event(label, {.kind = WindowEventKind::Destroyed});
}

void HostBridge::on_focus_changed(platform::WindowId window, bool focused) {
  auto* rec = app.record(window);
  if (!rec) return;
  // A copy, and rec is not used again, so page_event still has its label should window_event lead
  // to the record's removal.
  std::string label = rec->label;
  app.window_event(label, {.kind = WindowEventKind::Focused, .focused = focused});
  app.page_event(label, "shell://focus", focused);
}

void HostBridge::on_moved(platform::WindowId window, platform::PhysicalPoint position) {
  auto* rec = app.record(window);
  if (!rec) return;
  std::string label = rec->label;
  app.window_event(label, {.kind = WindowEventKind::Moved, .position = position});
  app.page_event(label, "shell://move", Json{{"x", position.x}, {"y", position.y}});
}

void HostBridge::on_drag_ended(platform::WindowId window, platform::PhysicalPoint position) {
  auto* rec = app.record(window);
  if (!rec) return;
  std::string label = rec->label;
  app.window_event(label, {.kind = WindowEventKind::DragEnded, .position = position});
}

void HostBridge::on_resized(platform::WindowId window, platform::PhysicalSize size) {
  auto* rec = app.record(window);
  if (!rec) return;
  std::string label = rec->label;
  app.window_event(label, {.kind = WindowEventKind::Resized, .size = size});
  app.page_event(label, "shell://resize", Json{{"width", size.width}, {"height", size.height}});
}

void HostBridge::on_scale_changed(platform::WindowId window, double scale, platform::PhysicalSize size) {
  auto* rec = app.record(window);
  if (!rec) return;
  std::string label = rec->label;
  app.window_event(label,
                   {.kind = WindowEventKind::ScaleFactorChanged, .size = size, .scale_factor = scale});
  app.page_event(label, "shell://scale-change",
                 Json{{"scaleFactor", scale}, {"size", {{"width", size.width}, {"height", size.height}}}});
}

void HostBridge::on_external_navigation(platform::WindowId window, std::string uri) {
  if (!app.record(window)) return;
  for (auto& plugin : app.plugins_) {
    // Guarded one hook at a time, so a throw from one plug-in is logged and the plug-ins after it
    // are still told.
    if (plugin.on_external_navigation)
      guarded("Plug-in navigation hook", [&] { plugin.on_external_navigation(app, uri); });
  }
}

}  // namespace scorvel::shell::detail
