#pragma once
// Copying a capture's selection: the selection as the page sends it, the crop of the frozen
// frame, the wait for a grab still running, and the copy command that ends the capture once the
// clipboard holds the selection.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_state.h"
#include "shell/app.h"
#include "shell/json.h"

namespace scorvel::capture {

// The selection in CSS pixels of the overlay page, from one corner with signed extents.
struct SelectionRect {
  double x = 0, y = 0, width = 0, height = 0;
  // The normalised top-left corner: the smaller of the two edges (x when x + width is no number).
  double left() const;
  double top() const;
};

// A JSON object with the four number fields (other keys ignored), or an array of exactly four
// numbers x, y, width, height. (A key given twice is refused when the call is read.)
std::expected<SelectionRect, std::string> read_selection_rect(const shell::Json& value);

// The cw x ch block of `image` the selection covers once scaled from the viewport to the image:
// left and top edges rounded down, right and bottom up, clamped to the image. Errors: "Invalid
// capture viewport", "Selection is empty", "Selection is too small".
std::expected<RgbaImage, std::string> crop_selection(const RgbaImage& image, const SelectionRect& selection,
                                                     double viewport_width, double viewport_height);

// The running session's frame, with the session's origin and scale.
struct FrameLookup {
  std::shared_ptr<CaptureFrame> frame;
  platform::PhysicalPoint origin;
  double scale = 1.0;
};
std::optional<FrameLookup> current_capture_frame(CaptureShared& shared);

struct CopyRequest {
  std::uint64_t generation = 0;
  SelectionRect selection;
  double viewport_width = 0;
  double viewport_height = 0;
};

// How a copy ended, heard once, on the thread that ended it.
using CopyDone = std::function<void(std::expected<void, std::string>)>;

// Copies the selection of the running capture, waiting on no thread: once the frame is there
// (at once, or when the grab ends; "Screen capture timed out" after the capture's frame wait)
// the blocking pool crops the frame, encodes the crop and, while the capture is still current,
// puts it on the clipboard and ends the capture. The crop is taken out of the frame and nothing
// is held while the clipboard is written or the capture ends.
void capture_copy(shell::App& app, const CopyRequest& request, CopyDone done);

}  // namespace scorvel::capture
