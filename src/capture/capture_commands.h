#pragma once
// What the capture page and the drawing canvas ask of a running capture: whether one runs, its
// generation, the page's drawing for the grab, the page's acknowledgement, hiding and cancelling.
// UI thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "platform/desktop.h"
#include "shell/app.h"

namespace scorvel::capture {

// The drawing as the page sends it, Base64: raw RGBA, or runs of it along the rows (a u32 count,
// then row, first column and length of each run, then their RGBA), both with the layer's size; or
// a PNG.
struct InkSubmission {
  std::optional<std::string> png_base64;
  std::optional<std::string> rgba_base64;
  std::optional<std::string> runs_base64;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> offset_x;
  std::optional<std::uint32_t> offset_y;
  // The page's canvas bitmap size, and the capture it answers ("capture-prepare" names it).
  std::optional<std::uint32_t> canvas_width;
  std::optional<std::uint32_t> canvas_height;
  std::optional<std::uint64_t> generation;
};

// The largest layer (and canvas) a capture takes: what the overlay could be, device pixels.
struct InkLimit {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
InkLimit ink_limit(const CaptureSession& session);

// The layer's pixels (none when there are none), or the error text of the submission. A layer
// or canvas beyond `limit` is refused before its pixels are made; runs give a layer of the box
// they cover.
std::expected<InkLayer, std::string> decode_ink_submission(const InkSubmission& submission, const InkLimit& limit);

// How a command that goes on in a pool job ended, heard once, on the thread that ended it.
template <class T>
using Answer = std::function<void(std::expected<T, std::string>)>;

// Stores the page's drawing for the running capture (nothing without one, or when the page
// answers another capture's request, or when the capture ended while it was decoded). Waits for
// nothing: the decoding is a job on the blocking pool, which stores the layer and answers.
void submit_capture_ink(shell::App& app, InkSubmission submission, Answer<void> done);
// The page has taken over generation `generation`: revealed when not yet, acknowledged.
std::expected<void, std::string> show_capture_window(shell::App& app, std::uint64_t generation);

// The queries about the running capture; none when no capture (or no session) is there.
// Rectangles are in logical pixels of the overlay window, origin at its top-left corner.
std::optional<RectF> capture_default_rect(shell::App& app);
std::optional<std::vector<RectF>> capture_window_rects(shell::App& app);
// The topmost snapping target containing the point (left and top edges inside); none while the
// drawing is baked into the capture, for a point that is no number, or over no window.
std::optional<RectF> capture_hover_rect(shell::App& app, double x, double y);
// The same for the pointer's position.
std::optional<RectF> capture_hover_rect_at_cursor(shell::App& app);
// The preview file of the running capture once it is written.
std::optional<std::string> capture_preview(shell::App& app);
// The most bytes a preview PNG of one of `monitors` can hold.
std::uint64_t largest_preview_bytes(const std::vector<platform::Monitor>& monitors);
// "data:image/png;base64,..." of a preview file of the image folder (any capture's), no larger
// than a preview can be. Off the UI thread (it asks the UI thread for the monitors); waits for
// nothing else: the file is read and encoded by a job on the blocking pool, which answers.
void capture_preview_data_url(shell::App& app, const std::string& path, Answer<std::string> done);

}  // namespace scorvel::capture
