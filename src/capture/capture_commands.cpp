#include "capture/capture_commands.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <span>

#include "capture/capture.h"
#include "capture/capture_copy.h"
#include "capture/capture_image.h"
#include "capture/image_scheme.h"
#include "platform/desktop.h"
#include "platform/file.h"
#include "shell/task_runtime.h"
#include "util/base64.h"
#include "util/image_header.h"
#include "util/log.h"
#include "util/png_codec.h"
#include "util/utf.h"

namespace scorvel::capture {

namespace {

// Surrounding white space (ASCII and the common Unicode blanks) is ignored.
std::string_view trimmed(std::string_view text) {
  auto blank = [](std::string_view s, std::size_t at, bool back) -> std::size_t {
    static constexpr std::string_view kMulti[] = {"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                  "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                                  "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
                                                  "\u0085"};
    const unsigned char c = static_cast<unsigned char>(back ? s[at - 1] : s[at]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    for (auto m : kMulti) {
      if (back ? s.substr(0, at).ends_with(m) : s.substr(at).starts_with(m)) return m.size();
    }
    return 0;
  };
  std::size_t from = 0, to = text.size();
  while (from < to) {
    const auto n = blank(text, from, false);
    if (n == 0) break;
    from += n;
  }
  while (to > from) {
    const auto n = blank(text, to, true);
    if (n == 0) break;
    to -= n;
  }
  return text.substr(from, to - from);
}

// A layer is cut from the canvas it names: one reaching outside it would be scaled by a ratio no
// real canvas has (a 16384 x 2 layer on a 1920 x 1 canvas asks for gigabytes).
std::expected<InkLayer, std::string> within_canvas(InkLayer layer) {
  if (layer.canvas_width == 0 || layer.canvas_height == 0) return layer;
  if (std::uint64_t{layer.offset_x} + layer.width > layer.canvas_width ||
      std::uint64_t{layer.offset_y} + layer.height > layer.canvas_height)
    return std::unexpected(fmt::format("Ink layer {}x{} at ({}, {}) lies outside its {}x{} canvas", layer.width,
                                       layer.height, layer.offset_x, layer.offset_y, layer.canvas_width,
                                       layer.canvas_height));
  return layer;
}

// The box the runs cover within a `width` x `height` layer, checked before anything is made:
// every run must lie inside the layer, and the bytes must hold exactly the pixels the runs name.
struct RunsBox {
  std::uint64_t runs = 0;
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
};

std::expected<RunsBox, std::string> runs_box(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                             std::uint32_t height) {
  auto word = [&](std::size_t index) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
  };
  if (bytes.size() < 4) return std::unexpected(std::string("Ink runs without their count"));
  RunsBox box{.runs = word(0), .left = width, .top = height};
  if (box.runs > (bytes.size() - 4) / 12) return std::unexpected(fmt::format("Ink runs: {} runs do not fit", box.runs));
  std::uint64_t pixels = 0;
  for (std::uint64_t i = 0; i < box.runs; ++i) {
    const std::uint64_t row = word(1 + i * 3), column = word(2 + i * 3), length = word(3 + i * 3);
    if (row >= height || column + length > width)
      return std::unexpected(fmt::format("Ink run at ({}, {}) of {} lies outside the {}x{} layer", column, row, length,
                                         width, height));
    pixels += length;
    if (length == 0) continue;
    box.left = std::min<std::uint32_t>(box.left, column);
    box.right = std::max<std::uint32_t>(box.right, column + length);
    box.top = std::min<std::uint32_t>(box.top, row);
    box.bottom = std::max<std::uint32_t>(box.bottom, row + 1);
  }
  const std::uint64_t held = bytes.size() - 4 - box.runs * 12;
  if (pixels * 4 > held) return std::unexpected(fmt::format("Ink runs name more pixels than the {} bytes hold", bytes.size()));
  if (pixels * 4 < held) return std::unexpected(fmt::format("Ink runs: {} bytes left over", held - pixels * 4));
  if (box.left >= box.right) box = RunsBox{.runs = box.runs};
  return box;
}

// The runs' pixels laid into a clear layer of the box they cover.
std::vector<std::uint8_t> unpack_ink_runs(std::span<const std::uint8_t> bytes, const RunsBox& box) {
  auto word = [&](std::size_t index) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
  };
  const std::size_t width = box.right - box.left;
  std::vector<std::uint8_t> pixels(width * (box.bottom - box.top) * 4, 0);
  std::uint64_t at = 4 + box.runs * 12;
  for (std::uint64_t i = 0; i < box.runs; ++i) {
    const std::size_t row = word(1 + i * 3) - box.top, column = word(2 + i * 3) - box.left, length = word(3 + i * 3);
    if (length == 0) continue;
    std::memcpy(pixels.data() + (row * width + column) * 4, bytes.data() + at, length * 4);
    at += length * 4;
  }
  return pixels;
}

// A layer, or the canvas it names, larger than the overlay could be is refused before anything
// of its size is made.
std::expected<void, std::string> within_limit(std::uint64_t width, std::uint64_t height, const InkLimit& limit) {
  if (width <= limit.width && height <= limit.height) return {};
  return std::unexpected(
      fmt::format("Ink layer {}x{} is larger than the {}x{} overlay", width, height, limit.width, limit.height));
}

}  // namespace

std::expected<InkLayer, std::string> decode_ink_submission(const InkSubmission& s, const InkLimit& limit) {
  InkLayer layer;
  layer.offset_x = s.offset_x.value_or(0);
  layer.offset_y = s.offset_y.value_or(0);
  layer.canvas_width = s.canvas_width.value_or(0);
  layer.canvas_height = s.canvas_height.value_or(0);
  if (auto fits = within_limit(layer.canvas_width, layer.canvas_height, limit); !fits)
    return std::unexpected(std::move(fits.error()));
  if (s.rgba_base64 && s.width && s.height) {
    const std::string_view text = trimmed(*s.rgba_base64);
    if (*s.width == 0 || *s.height == 0 || text.empty()) return layer;
    if (auto fits = within_limit(*s.width, *s.height, limit); !fits) return std::unexpected(std::move(fits.error()));
    auto bytes = base64::decode(text);
    if (!bytes) return std::unexpected(fmt::format("Invalid ink RGBA: {}", bytes.error()));
    // A product beyond the image limits (or beyond 64 bits) never matches.
    const std::uint64_t expected = std::uint64_t{*s.width} * *s.height * 4;
    if (!rgba_byte_count(*s.width, *s.height) || bytes->size() != expected)
      return std::unexpected(fmt::format("Ink RGBA size mismatch: got {} bytes, expected {}", bytes->size(), expected));
    layer.pixels = std::move(*bytes);
    layer.width = *s.width;
    layer.height = *s.height;
    return within_canvas(std::move(layer));
  }
  if (s.runs_base64 && s.width && s.height) {
    const std::string_view text = trimmed(*s.runs_base64);
    if (*s.width == 0 || *s.height == 0 || text.empty()) return layer;
    if (auto fits = within_limit(*s.width, *s.height, limit); !fits) return std::unexpected(std::move(fits.error()));
    auto bytes = base64::decode(text);
    if (!bytes) return std::unexpected(fmt::format("Invalid ink runs: {}", bytes.error()));
    auto box = runs_box(*bytes, *s.width, *s.height);
    if (!box) return std::unexpected(std::move(box.error()));
    // Checked at the layer's full size, then cut to the runs: a layer placed by its canvas keeps
    // its place at any offset (without a canvas, the layer's own size decides how it is placed).
    layer.width = *s.width;
    layer.height = *s.height;
    if (auto placed = within_canvas(layer); !placed) return placed;
    const bool cut = layer.canvas_width > 0 && layer.canvas_height > 0;
    if (box->right == box->left) {
      layer.width = layer.height = 0;
      return layer;
    }
    const RunsBox whole{.runs = box->runs, .right = *s.width, .bottom = *s.height};
    const RunsBox& used = cut ? *box : whole;
    layer.pixels = unpack_ink_runs(*bytes, used);
    layer.offset_x += used.left;
    layer.offset_y += used.top;
    layer.width = used.right - used.left;
    layer.height = used.bottom - used.top;
    return layer;
  }
  if (s.png_base64 && !trimmed(*s.png_base64).empty()) {
    auto bytes = base64::decode(trimmed(*s.png_base64));
    if (!bytes) return std::unexpected(fmt::format("Invalid ink PNG: {}", bytes.error()));
    // A few compressed bytes may state a bitmap of gigabytes: the header's size is checked first.
    if (auto stated = image_header::read(*bytes))
      if (auto fits = within_limit(stated->width, stated->height, limit); !fits)
        return std::unexpected(std::move(fits.error()));
    auto image = png::decode_image(*bytes);
    if (!image) return std::unexpected(fmt::format("Failed to decode ink PNG: {}", image.error()));
    if (image->width == 0 || image->height == 0) return layer;
    if (auto fits = within_limit(image->width, image->height, limit); !fits)
      return std::unexpected(std::move(fits.error()));
    layer.pixels = std::move(image->rgba);
    layer.width = image->width;
    layer.height = image->height;
    return within_canvas(std::move(layer));
  }
  return layer;
}

InkLimit ink_limit(const CaptureSession& session) {
  // The page's canvas is at most its window: the overlay as it stood at the start (its view may
  // be a few pixels taller than the window). A hidden overlay has no drawing to bake in.
  constexpr std::uint32_t kSlack = 8;
  auto side = [](int value) { return static_cast<std::uint32_t>(std::max(value, 0)) + kSlack; };
  if (session.overlay_geometry)
    return {side(session.overlay_geometry->size.width), side(session.overlay_geometry->size.height)};
  return {kSlack, kSlack};
}

void submit_capture_ink(shell::App& app, InkSubmission submission, Answer<void> done) {
  auto& capture = capture_state(app);
  auto running = capture.active_generation();
  if (!running) return done({});
  // An answer to an earlier capture's request is not this capture's drawing.
  if (submission.generation && *submission.generation != *running) {
    log::debug(log::target::capture, "ink for gen={} dropped; the capture is gen={}", *submission.generation, *running);
    return done({});
  }
  auto session = current_session(*capture.shared);
  if (!session || session->generation != *running) return done({});
  // Decoded on the blocking pool (a drawing of a whole monitor takes a while), which answers.
  auto decode = [handle = app.handle(), submission = std::move(submission), limit = ink_limit(*session),
                 running = *running, done] {
    auto layer = decode_ink_submission(submission, limit);
    if (!layer) return done(std::unexpected(std::move(layer.error())));
    auto lease = handle.lease();
    if (!lease) return done({});  // the program is ending
    auto& now = capture_state(*lease);
    // The capture may have ended while the drawing was decoded: its drawing is not kept.
    if (!now.is_current(running)) return done({});
    layer->generation = running;
    log::debug(log::target::capture, "ink for gen={} arrived ({}x{}{})", running, layer->width, layer->height,
               layer->pixels ? "" : ", no pixels");
    store_capture_ink(*now.shared, std::move(*layer));
    done({});
  };
  if (!app.tasks().spawn_blocking(std::move(decode)))
    done(std::unexpected(fmt::format("Ink decode task failed: {}", shell::kDropped)));
}

std::expected<void, std::string> show_capture_window(shell::App& app, std::uint64_t generation) {
  auto& capture = capture_state(app);
  if (!capture.is_current(generation)) return {};
  if (!capture.revealed(generation)) {
    if (auto shown = reveal_capture_window(app, generation); !shown) return shown;
  }
  auto& ack = capture.shared->ui_ack_generation;
  auto seen = ack.load();
  while (seen < generation && !ack.compare_exchange_weak(seen, generation)) {
  }
  return {};
}

namespace {

bool contains(const RectF& rect, double x, double y) {
  return rect.x <= x && x < rect.x + rect.width && rect.y <= y && y < rect.y + rect.height;
}

// The running capture's session while no drawing is baked into it.
std::shared_ptr<CaptureSession> hover_session(shell::App& app) {
  auto& capture = capture_state(app);
  if (!capture.active()) return nullptr;
  auto session = current_session(*capture.shared);
  if (!session || session->overlay_visible) return nullptr;
  return session;
}

std::optional<RectF> first_containing(const CaptureSession& session, double x, double y) {
  for (const auto& rect : session.window_rects)
    if (contains(rect, x, y)) return rect;
  return std::nullopt;
}

}  // namespace

std::optional<RectF> capture_default_rect(shell::App& app) {
  auto session = current_session(*capture_state(app).shared);
  if (!session) return std::nullopt;
  return session->default_rect;
}

std::optional<std::vector<RectF>> capture_window_rects(shell::App& app) {
  auto session = current_session(*capture_state(app).shared);
  if (!session) return std::nullopt;
  return session->window_rects;
}

std::optional<RectF> capture_hover_rect(shell::App& app, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  auto session = hover_session(app);
  if (!session) return std::nullopt;
  return first_containing(*session, x, y);
}

std::optional<RectF> capture_hover_rect_at_cursor(shell::App& app) {
  auto session = hover_session(app);
  if (!session) return std::nullopt;
  platform::Desktop* desktop = app.platform().desktop;
  auto cursor = desktop ? desktop->cursor_position() : std::nullopt;
  if (!cursor) return std::nullopt;
  const double s = std::max(session->scale, 1.0);
  return first_containing(*session, (cursor->x - session->origin.x) / s, (cursor->y - session->origin.y) / s);
}

std::optional<std::string> capture_preview(shell::App& app) {
  auto found = current_capture_frame(*capture_state(app).shared);
  if (!found) return std::nullopt;
  auto state = found->frame->snapshot();
  if (!state) return std::nullopt;
  if (auto* ready = std::get_if<CaptureFrame::Ready>(&*state)) return ready->preview_path;
  return std::nullopt;
}

std::uint64_t largest_preview_bytes(const std::vector<platform::Monitor>& monitors) {
  std::uint64_t largest = 0;
  for (const auto& monitor : monitors) {
    const std::uint64_t width = std::max(monitor.bounds.width, 0), height = std::max(monitor.bounds.height, 0);
    // An RGBA PNG stored without compression: a filter byte per row, then zlib's and the
    // chunks' few bytes per block.
    const std::uint64_t raw = height * (1 + width * 4);
    largest = std::max(largest, raw + raw / 512 + 64 * 1024);
  }
  return largest;
}

void capture_preview_data_url(shell::App& app, const std::string& path, Answer<std::string> done) {
  const std::string invalid = "Invalid capture preview path";
  const std::string_view name = std::string_view(path).substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (!utf::is_valid_utf8(name) || !name.starts_with(kPreviewPrefix) || !name.ends_with(".png"))
    return done(std::unexpected(invalid));
  auto folder = temp_image_folder(app);
  if (!folder) return done(std::unexpected(invalid));
  // A preview is one monitor's picture: nothing larger is read.
  auto monitors = app.run_on_ui_and_wait([&app] {
    platform::Desktop* desktop = app.platform().desktop;
    return desktop ? desktop->monitors() : std::vector<platform::Monitor>{};
  });
  const std::uint64_t cap = largest_preview_bytes(monitors ? *monitors : std::vector<platform::Monitor>{});
  auto read = [path, folder = std::move(*folder), cap, invalid, done] {
    auto bytes = read_temp_image(path, folder, cap);
    if (!bytes) {
      // A file larger than a preview can be is no preview; it is not read.
      if (bytes.error().kind == TempImageRefusal::Refused && bytes.error().message.empty())
        return done(std::unexpected(invalid));
      return done(std::unexpected(fmt::format("Failed to read capture preview: {}", bytes.error().message)));
    }
    done("data:image/png;base64," + base64::encode({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}));
  };
  if (!app.tasks().spawn_blocking(std::move(read)))
    done(std::unexpected(fmt::format("Capture preview task failed: {}", shell::kDropped)));
}

}  // namespace scorvel::capture
