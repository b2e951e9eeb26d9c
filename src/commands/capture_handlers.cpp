#include "capture/capture.h"
#include "capture/capture_commands.h"
#include "commands/arguments.h"
#include "commands/handlers.h"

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

CommandResult show_capture_window(Invocation& in) {
  return with_generation(in, [&](std::uint64_t g) -> CommandResult {
    if (auto shown = capture::show_capture_window(in.app, g); !shown) return std::unexpected(std::move(shown.error()));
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

}  // namespace scorvel::commands::handlers
