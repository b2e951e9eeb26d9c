/*
 * Answers the pages' capture commands by decoding their arguments and passing them to the capture
 * module with the app. Field tables pair JSON keys with struct members, and args::with runs a
 * handler's body once they are decoded. Some handlers return their result directly. Others give
 * the call's reply to longer work and return null_result at once, and the real answer then comes
 * through that reply when the work ends. Rectangles and preview paths that do not exist are
 * answered as null, not as errors.
 */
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

namespace {

using capture::InkSubmission;
// All ten keys are optional, so an empty arguments object decodes too; the table does not judge
// which combination makes a usable drawing. A key with the wrong type is still refused.
constexpr std::tuple kInkFields{
    args::field("pngBase64", &InkSubmission::png_base64, args::optional_text),
    args::field("rgbaBase64", &InkSubmission::rgba_base64, args::optional_text),
    args::field("runsBase64", &InkSubmission::runs_base64, args::optional_text),
    args::field("width", &InkSubmission::width, args::optional_unsigned32),
    args::field("height", &InkSubmission::height, args::optional_unsigned32),
    args::field("offsetX", &InkSubmission::offset_x, args::optional_unsigned32),
    args::field("offsetY", &InkSubmission::offset_y, args::optional_unsigned32),
    args::field("canvasWidth", &InkSubmission::canvas_width, args::optional_unsigned32),
    args::field("canvasHeight", &InkSubmission::canvas_height, args::optional_unsigned32),
    args::field("generation", &InkSubmission::generation, args::optional_unsigned64),
};

// Shared by two tables: kGenerationFields does not read framePainted, so frame_painted stays empty
// for the commands that use it.
struct GenerationArgs {
  std::uint64_t generation = 0;
  // The page's own picture of the frozen frame is on the screen.
  std::optional<bool> frame_painted;
};
constexpr std::tuple kGenerationFields{args::field("generation", &GenerationArgs::generation, args::unsigned64)};
constexpr std::tuple kShowCaptureFields{
    args::field("generation", &GenerationArgs::generation, args::unsigned64),
    args::field("framePainted", &GenerationArgs::frame_painted, args::optional_boolean),
};

struct PointArgs {
  double x = 0;
  double y = 0;
};
constexpr std::tuple kPointFields{args::field("x", &PointArgs::x, args::number),
                                  args::field("y", &PointArgs::y, args::number)};

// Holds one text argument, filled from path or dataUrl depending on the table it is decoded with.
struct TextArgs {
  std::string text;
};
constexpr std::tuple kPathFields{args::field("path", &TextArgs::text, args::text)};
constexpr std::tuple kDataUrlFields{args::field("dataUrl", &TextArgs::text, args::text)};

// The selection's copy and pin take the same arguments.
using capture::CopyRequest;
// The selection is a nested object read by capture::read_selection_rect. The viewport sizes are
// doubles, so 1280 and 1280.5 are both accepted.
constexpr std::tuple kSelectionFields{
    args::field("generation", &CopyRequest::generation, args::unsigned64),
    args::field("selection", &CopyRequest::selection, args::record_of<capture::read_selection_rect>),
    args::field("viewportWidth", &CopyRequest::viewport_width, args::number),
    args::field("viewportHeight", &CopyRequest::viewport_height, args::number),
};

}  // namespace

// The command's reply, handed to work that answers it when it ends: the task returns at once.
template <class T>
capture::Answer<T> answer_later(Invocation& in) {
  // Moves the reply out of the call, so use this once per invocation and leave in.call.reply alone
  // afterwards. The closure owns the reply because it may run after the handler has returned.
  return [reply = std::move(in.call.reply)](std::expected<T, std::string> outcome) {
    if (!outcome) return reply.error(std::move(outcome.error()));
    // With void there is no value to move out of the outcome, so that branch must be dropped at
    // compile time; success is answered as null.
    if constexpr (std::is_void_v<T>)
      reply.ok(shell::Json(nullptr));
    else
      reply.ok(shell::Json(std::move(*outcome)));
  };
}

CommandResult submit_capture_ink(Invocation& in) {
  return args::with(in.call, kInkFields, [&](InkSubmission ink) {
    // Reached only after decoding succeeded, so a call with refused arguments still has its reply
    // in place.
    capture::submit_capture_ink(in.app, std::move(ink), answer_later<void>(in));
    return null_result();  // answered when the drawing is decoded
  });
}

CommandResult show_capture_window(Invocation& in) {
  // The return type is spelled out because the body returns both an unexpected and null_result.
  return args::with(in.call, kShowCaptureFields, [&](const GenerationArgs& a) -> CommandResult {
    if (auto shown = capture::show_capture_window(in.app, a.generation); !shown)
      return std::unexpected(std::move(shown.error()));
    // Follows a successful show only; an absent or null framePainted counts as false.
    if (a.frame_painted.value_or(false)) capture::capture_frame_painted(in.app, a.generation);
    return null_result();
  });
}

CommandResult hide_capture_window(Invocation& in) {
  return args::with(in.call, kGenerationFields, [&](const GenerationArgs& a) {
    // Differs from capture_cancel only in the last flag, false here and true there.
    capture::end_capture(in.app, a.generation, false);
    return null_result();
  });
}

CommandResult capture_cancel(Invocation& in) {
  return args::with(in.call, kGenerationFields, [&](const GenerationArgs& a) {
    capture::end_capture(in.app, a.generation, true);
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

}  // namespace

CommandResult get_capture_default_rect(Invocation& in) { return rect_or_null(capture::capture_default_rect(in.app)); }

CommandResult get_capture_window_rects(Invocation& in) {
  auto rects = capture::capture_window_rects(in.app);
  // No list gives null, whereas an empty list gives [], so the page can tell the two apart.
  if (!rects) return null_result();
  shell::Json list = shell::Json::array();
  for (const auto& rect : *rects) list.push_back(rect_json(rect));
  return list;
}

CommandResult capture_hover_rect(Invocation& in) {
  return args::with(in.call, kPointFields, [&](const PointArgs& at) {
    return rect_or_null(capture::capture_hover_rect(in.app, at.x, at.y));
  });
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
  return args::with(in.call, kPathFields, [&](const TextArgs& path) {
    capture::capture_preview_data_url(in.app, path.text, answer_later<std::string>(in));
    return null_result();  // answered when the file is read
  });
}

CommandResult capture_copy(Invocation& in) {
  return args::with(in.call, kSelectionFields, [&](const CopyRequest& request) {
    // Copies the reply where answer_later would move it, so in.call keeps its own.
    capture::capture_copy(in.app, request, [reply = in.call.reply](std::expected<void, std::string> copied) {
      if (copied)
        reply.ok(shell::Json(nullptr));
      else
        reply.error(std::move(copied.error()));
    });
    return null_result();  // answered by the copy when it ends
  });
}

CommandResult capture_pin(Invocation& in) {
  return args::with(in.call, kSelectionFields, [&](const CopyRequest& request) {
    capture::capture_pin(in.app, request, answer_later<void>(in));
    return null_result();  // answered by the pin when it ends
  });
}

// No reply is stored here: the outcome goes through done and is the handler's own result.
CommandResult copy_screen(Invocation& in) { return done(capture::copy_screen(in.app)); }

CommandResult copy_whiteboard(Invocation& in) {
  return args::with(in.call, kDataUrlFields, [&](const TextArgs& data_url) {
    return done(capture::copy_whiteboard(in.app, data_url.text));
  });
}

}  // namespace scorvel::commands::handlers
