#include "capture/capture.h"
#include "capture/capture_commands.h"
#include "capture/capture_copy.h"
#include "capture/capture_pin.h"
#include "capture/screen_copy.h"
#include "commands/arguments.h"
#include "commands/handlers.h"
#include "util/utf.h"

#include <fmt/format.h>

namespace scorvel::commands::handlers {

CommandResult capture_is_active(Invocation& in) { return shell::Json(capture::capture_state(in.app).active()); }

CommandResult get_capture_generation(Invocation& in) {
  return shell::Json(capture::capture_state(in.app).generation());
}

CommandResult submit_capture_ink(Invocation& in) {
  capture::InkSubmission s;
  auto png = args::optional_text(in.call, "pngBase64");
  if (!png) return std::unexpected(std::move(png.error()));
  auto rgba = args::optional_text(in.call, "rgbaBase64");
  if (!rgba) return std::unexpected(std::move(rgba.error()));
  auto width = args::optional_unsigned32(in.call, "width");
  if (!width) return std::unexpected(std::move(width.error()));
  auto height = args::optional_unsigned32(in.call, "height");
  if (!height) return std::unexpected(std::move(height.error()));
  auto offset_x = args::optional_unsigned32(in.call, "offsetX");
  if (!offset_x) return std::unexpected(std::move(offset_x.error()));
  auto offset_y = args::optional_unsigned32(in.call, "offsetY");
  if (!offset_y) return std::unexpected(std::move(offset_y.error()));
  auto canvas_width = args::optional_unsigned32(in.call, "canvasWidth");
  if (!canvas_width) return std::unexpected(std::move(canvas_width.error()));
  auto canvas_height = args::optional_unsigned32(in.call, "canvasHeight");
  if (!canvas_height) return std::unexpected(std::move(canvas_height.error()));
  auto generation = args::optional_unsigned64(in.call, "generation");
  if (!generation) return std::unexpected(std::move(generation.error()));
  s.png_base64 = std::move(*png);
  s.rgba_base64 = std::move(*rgba);
  s.width = *width;
  s.height = *height;
  s.offset_x = *offset_x;
  s.offset_y = *offset_y;
  s.canvas_width = *canvas_width;
  s.canvas_height = *canvas_height;
  s.generation = *generation;
  if (auto stored = capture::submit_capture_ink(in.app, s); !stored) return std::unexpected(std::move(stored.error()));
  return null_result();
}

namespace {

template <typename F>
CommandResult with_generation(Invocation& in, F&& f) {
  auto generation = args::unsigned64(in.call, "generation");
  if (!generation) return std::unexpected(std::move(generation.error()));
  return f(*generation);
}

}  // namespace

// With `framePainted` the page's own picture of the frozen frame is on the screen.
CommandResult show_capture_window(Invocation& in) {
  return with_generation(in, [&](std::uint64_t g) -> CommandResult {
    const shell::Json* painted = args::find(in.call, "framePainted");
    bool frame_painted = false;
    if (painted && !painted->is_null()) {
      auto flag = args::boolean(in.call, "framePainted");
      if (!flag) return std::unexpected(std::move(flag.error()));
      frame_painted = *flag;
    }
    if (auto shown = capture::show_capture_window(in.app, g); !shown) return std::unexpected(std::move(shown.error()));
    if (frame_painted) capture::capture_frame_painted(in.app, g);
    return null_result();
  });
}

CommandResult hide_capture_window(Invocation& in) {
  return with_generation(in, [&](std::uint64_t g) {
    capture::end_capture(in.app, g, false);
    return null_result();
  });
}

CommandResult capture_cancel(Invocation& in) {
  return with_generation(in, [&](std::uint64_t g) {
    capture::end_capture(in.app, g, true);
    return null_result();
  });
}

namespace {

shell::Json rect_json(const capture::RectF& rect) {
  shell::Json json = shell::Json::object();
  json["x"] = rect.x;
  json["y"] = rect.y;
  json["width"] = rect.width;
  json["height"] = rect.height;
  return json;
}

CommandResult rect_or_null(const std::optional<capture::RectF>& rect) {
  return rect ? rect_json(*rect) : shell::Json(nullptr);
}

CommandResult done(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return null_result();
}

}  // namespace

CommandResult get_capture_default_rect(Invocation& in) { return rect_or_null(capture::capture_default_rect(in.app)); }

CommandResult get_capture_window_rects(Invocation& in) {
  auto rects = capture::capture_window_rects(in.app);
  if (!rects) return null_result();
  shell::Json list = shell::Json::array();
  for (const auto& rect : *rects) list.push_back(rect_json(rect));
  return list;
}

CommandResult capture_hover_rect(Invocation& in) {
  auto x = args::number(in.call, "x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = args::number(in.call, "y");
  if (!y) return std::unexpected(std::move(y.error()));
  return rect_or_null(capture::capture_hover_rect(in.app, *x, *y));
}

CommandResult capture_hover_rect_at_cursor(Invocation& in) {
  return rect_or_null(capture::capture_hover_rect_at_cursor(in.app));
}

CommandResult get_capture_preview(Invocation& in) {
  auto path = capture::capture_preview(in.app);
  if (!path) return null_result();
  // A path that is not valid text cannot be written as JSON.
  if (!utf::is_valid_utf8(*path)) return std::unexpected(fmt::format("invalid UTF-8 in capture preview path"));
  return shell::Json(std::move(*path));
}

CommandResult capture_preview_data_url(Invocation& in) {
  auto path = args::text(in.call, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto url = capture::capture_preview_data_url(in.app, *path);
  if (!url) return std::unexpected(std::move(url.error()));
  return shell::Json(std::move(*url));
}

namespace {

// The selection's copy and pin take the same arguments, decoded in this order.
std::expected<capture::CopyRequest, std::string> selection_request(Invocation& in) {
  capture::CopyRequest request;
  auto generation = args::unsigned64(in.call, "generation");
  if (!generation) return std::unexpected(std::move(generation.error()));
  auto selection = args::record(in.call, "selection", capture::read_selection_rect);
  if (!selection) return std::unexpected(std::move(selection.error()));
  auto viewport_width = args::number(in.call, "viewportWidth");
  if (!viewport_width) return std::unexpected(std::move(viewport_width.error()));
  auto viewport_height = args::number(in.call, "viewportHeight");
  if (!viewport_height) return std::unexpected(std::move(viewport_height.error()));
  request.generation = *generation;
  request.selection = *selection;
  request.viewport_width = *viewport_width;
  request.viewport_height = *viewport_height;
  return request;
}

}  // namespace

CommandResult capture_copy(Invocation& in) {
  auto request = selection_request(in);
  if (!request) return std::unexpected(std::move(request.error()));
  return done(capture::capture_copy(in.app, *request));
}

CommandResult capture_pin(Invocation& in) {
  auto request = selection_request(in);
  if (!request) return std::unexpected(std::move(request.error()));
  return done(capture::capture_pin(in.app, *request));
}

CommandResult copy_screen(Invocation& in) { return done(capture::copy_screen(in.app)); }

CommandResult copy_whiteboard(Invocation& in) {
  auto data_url = args::text(in.call, "dataUrl");
  if (!data_url) return std::unexpected(std::move(data_url.error()));
  return done(capture::copy_whiteboard(in.app, *data_url));
}

}  // namespace scorvel::commands::handlers
