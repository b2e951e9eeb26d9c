#pragma once
// What the capture page and the drawing canvas ask of a running capture: whether one runs, its
// generation, the page's drawing for the grab, the page's acknowledgement, hiding and cancelling.
// UI thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "capture/capture_state.h"
#include "shell/app.h"

namespace scorvel::capture {

// The drawing as the page sends it: raw RGBA (with its size) or a PNG, both Base64.
struct InkSubmission {
  std::optional<std::string> png_base64;
  std::optional<std::string> rgba_base64;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> offset_x;
  std::optional<std::uint32_t> offset_y;
  // The page's canvas bitmap size, and the capture it answers ("capture-prepare" names it).
  std::optional<std::uint32_t> canvas_width;
  std::optional<std::uint32_t> canvas_height;
  std::optional<std::uint64_t> generation;
};

// The layer's pixels (none when there are none), or the error text of the submission.
std::expected<InkLayer, std::string> decode_ink_submission(const InkSubmission& submission);

// Stores the page's drawing for the running capture (nothing without one, or when the page
// answers another capture's request).
std::expected<void, std::string> submit_capture_ink(shell::App& app, const InkSubmission& submission);
// The page has taken over generation `generation`: revealed when not yet, acknowledged.
std::expected<void, std::string> show_capture_window(shell::App& app, std::uint64_t generation);

}  // namespace scorvel::capture
