#include "platform/linux/frozen_cover.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr const char* kFrameKey = "scorvel-frozen-frame";
constexpr const char* kHandlerKey = "scorvel-frozen-frame-handler";
// A view pixel at least this opaque is the page's picture (the capture page is opaque).
constexpr unsigned kOpaqueAlpha = 0xf0;

// A device pixel of the frame's rectangle, relative to the window.
struct SamplePoint {
  int x = 0;
  int y = 0;
};

// The centre and the corners (a few pixels in) of the frame's rectangle.
std::array<SamplePoint, 5> sample_points(const FrozenFrame& frame) {
  const int inset_x = std::min(4, (frame.width - 1) / 2), inset_y = std::min(4, (frame.height - 1) / 2);
  const int left = frame.x + inset_x, right = frame.x + frame.width - 1 - inset_x;
  const int top = frame.y + inset_y, bottom = frame.y + frame.height - 1 - inset_y;
  return {{{frame.x + frame.width / 2, frame.y + frame.height / 2}, {left, top}, {right, top}, {left, bottom},
           {right, bottom}}};
}

// The shown frame and the surface over its memory; dropped together when the picture goes.
struct ShownFrame {
  FrozenFrame frame;
  cairo_surface_t* surface = nullptr;
  // Once the page has painted the frame: which sample points the view has drawn opaque since.
  // A view redraws only what changed, so a point keeps what the last drawing over it found.
  bool releasing = false;
  std::array<bool, 5> opaque{};
  std::chrono::steady_clock::time_point release_asked;
  guint release_limit = 0;
  // A backdrop: which marker cells the view has drawn in their colours, and whether all have
  // been (from then on the picture lies beneath the view).
  std::vector<bool> marker_seen;
  bool beneath = false;
  bool drawn = false;
  std::chrono::steady_clock::time_point shown_at = std::chrono::steady_clock::now();
  std::function<void()> marker_drawn;
  ~ShownFrame() {
    if (release_limit) g_source_remove(release_limit);
    if (surface) cairo_surface_destroy(surface);
  }
};

ShownFrame* shown_frame(GtkWidget* view) {
  return static_cast<ShownFrame*>(g_object_get_data(G_OBJECT(view), kFrameKey));
}

// The pixel (0xAARRGGBB) the drawing of `cr` left at device pixel `point` of the window, or none
// where this drawing does not reach (its clip) or the pixel cannot be read.
std::optional<std::uint32_t> drawn_pixel(cairo_t* cr, int scale, SamplePoint point) {
  double ux = (point.x + 0.5) / scale, uy = (point.y + 0.5) / scale;
  if (!cairo_in_clip(cr, ux, uy)) return std::nullopt;
  // User space -> the target's own pixels: the context's matrix, then the target's device scale
  // and offset (the window's paint buffer starts at the redrawn area).
  cairo_user_to_device(cr, &ux, &uy);
  cairo_surface_t* target = cairo_get_target(cr);
  double scale_x = 1, scale_y = 1, offset_x = 0, offset_y = 0;
  cairo_surface_get_device_scale(target, &scale_x, &scale_y);
  cairo_surface_get_device_offset(target, &offset_x, &offset_y);
  const cairo_rectangle_int_t pixel{int(ux * scale_x + offset_x), int(uy * scale_y + offset_y), 1, 1};
  cairo_surface_flush(target);
  cairo_surface_t* image = cairo_surface_map_to_image(target, &pixel);
  std::optional<std::uint32_t> drawn;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    std::uint32_t value = 0;
    std::memcpy(&value, cairo_image_surface_get_data(image), sizeof value);
    // A target without alpha shows everything drawn into it opaque.
    if (cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) value |= 0xff000000u;
    drawn = value;
  }
  cairo_surface_unmap_image(target, image);
  return drawn;
}

// Notes what this drawing of the view left at the sample points; true once all are opaque.
bool page_picture_drawn(cairo_t* cr, int scale, ShownFrame& shown) {
  const auto points = sample_points(shown.frame);
  for (std::size_t i = 0; i < points.size(); ++i)
    if (const auto pixel = drawn_pixel(cr, scale, points[i])) shown.opaque[i] = (*pixel >> 24) >= kOpaqueAlpha;
  for (const bool opaque : shown.opaque)
    if (!opaque) return false;
  return true;
}

// Notes which marker cells this drawing of the view shows in their colours; true once all do.
// A cell is the logical pixel (i, 0): its device pixels start at (i * scale, 0).
bool marker_drawn(cairo_t* cr, int scale, ShownFrame& shown) {
  const auto& marker = shown.frame.marker;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    const SamplePoint centre{int(i) * scale + scale / 2, scale / 2};
    double ux = (centre.x + 0.5) / scale, uy = (centre.y + 0.5) / scale;
    if (!cairo_in_clip(cr, ux, uy)) continue;
    // Only an opaque cell of the marker's colour counts.
    const auto pixel = drawn_pixel(cr, scale, centre);
    shown.marker_seen[i] = pixel && (*pixel >> 24) == 0xffu && (*pixel & 0xffffffu) == (marker[i] & 0xffffffu);
  }
  for (const bool seen : shown.marker_seen)
    if (!seen) return false;
  return true;
}

// Whether this drawing reaches every pixel of the frame's rectangle (one clip rectangle holding it).
bool clip_holds_frame(cairo_t* cr, const FrozenFrame& frame, int scale) {
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  const double left = double(frame.x) / scale, top = double(frame.y) / scale;
  const double right = double(frame.x + frame.width) / scale, bottom = double(frame.y + frame.height) / scale;
  bool holds = false;
  if (clip->status == CAIRO_STATUS_SUCCESS)
    for (int i = 0; i < clip->num_rectangles && !holds; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      holds = r.x <= left && r.y <= top && r.x + r.width >= right && r.y + r.height >= bottom;
    }
  cairo_rectangle_list_destroy(clip);
  return holds;
}

long long ms_since(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at).count();
}

gboolean paint_after_view(GtkWidget* view, cairo_t* cr, gpointer) {
  auto* shown = shown_frame(view);
  if (!shown) return FALSE;
  // One frame pixel per device pixel, whatever the window's scale.
  const int scale = gtk_widget_get_scale_factor(view);
  if (!std::exchange(shown->drawn, true))
    log::debug("scorvel_shell", "frozen frame first drawn {} ms after it was given", ms_since(shown->shown_at));
  if (!shown->frame.marker.empty() && !shown->beneath && marker_drawn(cr, scale, *shown)) {
    // The view shows this page's own drawing now, not an earlier one: the picture goes beneath
    // it from this drawing on.
    log::debug("scorvel_shell", "frozen backdrop beneath the view {} ms after it was given: its marker is drawn",
               ms_since(shown->shown_at));
    shown->beneath = true;
    // This drawing lays the picture beneath wherever it reaches; only a part it did not reach
    // is drawn again (a whole redraw more would cost a screen-sized composite as the layer shows).
    if (!clip_holds_frame(cr, shown->frame, scale)) gtk_widget_queue_draw(view);
    if (auto drawn = std::move(shown->marker_drawn)) drawn();
  }
  if (shown->releasing && page_picture_drawn(cr, scale, *shown)) {
    log::debug("scorvel_shell", "frozen cover released {} ms after the page painted: its frame is drawn",
               ms_since(shown->release_asked));
    // This drawing shows the view as it is; the rest of the window loses the picture next frame.
    g_object_set_data(G_OBJECT(view), kFrameKey, nullptr);
    gtk_widget_queue_draw(view);
    return FALSE;
  }
  cairo_surface_set_device_scale(shown->surface, scale, scale);
  const FrozenFrame& frame = shown->frame;
  const double x = double(frame.x) / scale, y = double(frame.y) / scale;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, double(frame.width) / scale, double(frame.height) / scale);
  cairo_clip(cr);
  // Beneath: only where the view left itself see-through.
  cairo_set_operator(cr, shown->beneath ? CAIRO_OPERATOR_DEST_OVER : CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, shown->surface, x, y);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

gboolean release_limit_reached(gpointer data) {
  auto* view = static_cast<GtkWidget*>(data);
  if (auto* shown = shown_frame(view)) {
    shown->release_limit = 0;  // this source ends here
    log::debug("scorvel_shell", "frozen cover released after {} ms without the page's frame drawn",
               ms_since(shown->release_asked));
  }
  hide_frozen_cover(view);
  return G_SOURCE_REMOVE;
}

}  // namespace

void show_frozen_cover(GtkWidget* view, FrozenFrame frame, std::function<void()> marker_drawn) {
  if (!view || !frozen_frame_fits(frame)) {
    log::debug("scorvel_shell", "frozen cover refused: {}x{} frame", frame.width, frame.height);
    return;
  }
  auto shown = std::make_unique<ShownFrame>();
  shown->frame = std::move(frame);
  shown->marker_seen.assign(shown->frame.marker.size(), false);
  shown->marker_drawn = std::move(marker_drawn);
  // cairo only reads the pixels: they stay the frame's, shared and unchanged.
  auto* data = const_cast<unsigned char*>(shown->frame.pixels.data.get());
  shown->surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, shown->frame.width,
                                                       shown->frame.height, shown->frame.stride);
  if (cairo_surface_status(shown->surface) != CAIRO_STATUS_SUCCESS) {
    log::debug("scorvel_shell", "frozen cover refused: {}", cairo_status_to_string(cairo_surface_status(shown->surface)));
    return;
  }
  if (!g_object_get_data(G_OBJECT(view), kHandlerKey)) {
    g_signal_connect_after(view, "draw", G_CALLBACK(&paint_after_view), nullptr);
    g_object_set_data(G_OBJECT(view), kHandlerKey, GINT_TO_POINTER(1));
  }
  g_object_set_data_full(G_OBJECT(view), kFrameKey, shown.release(),
                         [](gpointer stored) { delete static_cast<ShownFrame*>(stored); });
  gtk_widget_queue_draw(view);
}

void release_frozen_cover(GtkWidget* view, std::chrono::milliseconds at_latest) {
  auto* shown = view ? shown_frame(view) : nullptr;
  if (!shown || shown->releasing || !shown->frame.marker.empty()) return;
  shown->releasing = true;
  shown->release_asked = std::chrono::steady_clock::now();
  shown->release_limit = g_timeout_add(guint(std::max<long long>(at_latest.count(), 0)), &release_limit_reached, view);
  // The whole view once: every sample point is read at least once.
  gtk_widget_queue_draw(view);
}

void hide_frozen_cover(GtkWidget* view) {
  auto* shown = view ? shown_frame(view) : nullptr;
  if (!shown) return;
  auto marker_drawn = std::move(shown->marker_drawn);
  g_object_set_data(G_OBJECT(view), kFrameKey, nullptr);
  if (marker_drawn) marker_drawn();
  gtk_widget_queue_draw(view);
}

bool frozen_cover_drawn(GtkWidget* view) {
  auto* shown = view ? shown_frame(view) : nullptr;
  return !shown || shown->drawn;
}

}  // namespace scorvel::platform::linux_backend
