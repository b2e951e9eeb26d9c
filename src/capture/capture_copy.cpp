#include "capture/capture_copy.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <optional>

#include "capture/capture.h"
#include "capture/capture_context.h"
#include "capture/frame_wait.h"
#include "clipboard/clipboard_writer.h"
#include "clipboard/packed_dib.h"
#include "util/log.h"
#include "util/pixel_buffers.h"
#include "util/json_values.h"

namespace scorvel::capture {

namespace {

using Clock = std::chrono::steady_clock;

double normalised_edge(double at, double extent) {
  const double other = at + extent;
  return std::isnan(other) ? at : std::min(at, other);
}

// floor or ceil of `value`, clamped to [0, limit]; a value that is no number is 0.
std::int64_t edge(double value, std::uint32_t limit) {
  if (std::isnan(value)) return 0;
  if (value <= 0) return 0;
  if (value >= limit) return limit;
  return static_cast<std::int64_t>(value);
}

long long micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

}  // namespace

double SelectionRect::left() const { return normalised_edge(x, width); }
double SelectionRect::top() const { return normalised_edge(y, height); }

std::expected<SelectionRect, std::string> read_selection_rect(const shell::Json& value) {
  SelectionRect rect;
  double* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
  static constexpr const char* kNames[] = {"x", "y", "width", "height"};
  if (value.is_array()) {
    if (value.size() != 4)
      return std::unexpected(fmt::format("invalid length {}, expected struct SelectionRect with 4 elements", value.size()));
    for (std::size_t i = 0; i < 4; ++i) {
      auto number = json::read_f64(value[i]);
      if (!number) return std::unexpected(std::move(number.error()));
      *fields[i] = *number;
    }
    return rect;
  }
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct SelectionRect"));
  for (std::size_t i = 0; i < 4; ++i) {
    auto found = value.find(kNames[i]);
    if (found == value.end()) return std::unexpected(fmt::format("missing field `{}`", kNames[i]));
    auto number = json::read_f64(*found);
    if (!number) return std::unexpected(std::move(number.error()));
    *fields[i] = *number;
  }
  return rect;
}

std::expected<RgbaImage, std::string> crop_selection(const RgbaImage& image, const SelectionRect& selection,
                                                     double viewport_width, double viewport_height) {
  // Written so that a viewport that is no number is refused too.
  if (!(viewport_width > 0) || !(viewport_height > 0)) return std::unexpected(std::string("Invalid capture viewport"));
  const double w = std::fabs(selection.width), h = std::fabs(selection.height);
  if (!(w >= 1) || !(h >= 1)) return std::unexpected(std::string("Selection is empty"));
  const double left = selection.left(), top = selection.top();
  const double sx = image.width / viewport_width, sy = image.height / viewport_height;
  const std::int64_t x0 = edge(std::floor(left * sx), image.width);
  const std::int64_t y0 = edge(std::floor(top * sy), image.height);
  const std::int64_t x1 = edge(std::ceil((left + w) * sx), image.width);
  const std::int64_t y1 = edge(std::ceil((top + h) * sy), image.height);
  const std::int64_t cw = std::max<std::int64_t>(x1 - x0, 0), ch = std::max<std::int64_t>(y1 - y0, 0);
  if (cw < 2 || ch < 2) return std::unexpected(std::string("Selection is too small"));
  RgbaImage crop{static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch),
                 util::pixel_buffers().take(static_cast<std::size_t>(cw) * ch * 4)};
  const std::size_t row = static_cast<std::size_t>(cw) * 4;
  for (std::int64_t y = 0; y < ch; ++y) {
    const std::uint8_t* from = image.pixels.data() + ((y0 + y) * std::size_t{image.width} + x0) * 4;
    std::copy(from, from + row, crop.pixels.data() + y * row);
  }
  return crop;
}

std::optional<FrameLookup> current_capture_frame(CaptureShared& shared) {
  auto session = current_session(shared);
  if (!session || !session->frame) return std::nullopt;
  return FrameLookup{session->frame, session->origin, std::max(session->scale, 1.0)};
}

namespace {

// The frame's image cropped, encoded and put on the clipboard; the capture ends once the
// clipboard holds it. On the blocking pool: the crop is a copy, the frame is not held past it.
std::expected<void, std::string> copy_settled_frame(shell::App& app, const CopyRequest& request,
                                                    std::shared_ptr<const RgbaImage> image) {
  const auto started = Clock::now();
  auto cropped_image = crop_selection(*image, request.selection, request.viewport_width, request.viewport_height);
  image.reset();
  if (!cropped_image) return std::unexpected(std::move(cropped_image.error()));
  png::Image pixels{cropped_image->width, cropped_image->height, std::move(cropped_image->pixels)};
  const auto cropped = Clock::now();

  // Encoded before the clipboard is taken: a paste is answered from bytes that exist, and an
  // encoding error leaves the clipboard as it was.
  auto png = clipboard::encode_png(pixels.rgba, pixels.width, pixels.height);
  if (!png) {
    util::pixel_buffers().give_back(std::move(pixels.rgba));
    return std::unexpected(std::move(png.error()));
  }
  const auto encoded = Clock::now();

  // Checked after the work: a capture that ended meanwhile is not copied.
  if (!capture_state(app).is_current(request.generation)) return std::unexpected(std::string("Capture was cancelled"));

  auto copied = clipboard::copy_image_to_clipboard(app, pixels, std::move(*png));
  // The clipboard has its own bitmap of the crop: the crop's buffer serves the next one.
  util::pixel_buffers().give_back(std::move(pixels.rgba));
  if (!copied) return copied;
  log::debug(log::target::capture, "capture copy gen={} {}x{} crop_us={} encode_us={} clipboard_us={}",
             request.generation, pixels.width, pixels.height, micros(started, cropped), micros(cropped, encoded),
             micros(encoded, Clock::now()));
  end_capture(app, request.generation, false);
  return {};
}

}  // namespace

void capture_copy(shell::App& app, const CopyRequest& request, CopyDone done) {
  auto found = current_capture_frame(*capture_state(app).shared);
  if (!found) return done(std::unexpected(std::string("No active capture")));
  // A grab still running is waited for on no thread: the copy goes on when the frame settles.
  when_frame_settles(app, *found->frame, capture_context(app).timings.frame_wait,
                     [handle = app.handle(), request, done = std::move(done)](FrameImage image) {
                       if (!image) return done(std::unexpected(std::move(image.error())));
                       auto lease = handle.lease();
                       if (!lease) return done(std::unexpected(std::string("Capture was cancelled")));
                       done(copy_settled_frame(*lease, request, std::move(*image)));
                     });
}

}  // namespace scorvel::capture
