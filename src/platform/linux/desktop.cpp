/*
 * Answers two questions about the X desktop: which monitors it has and where the pointer is. Both
 * public queries take the mutex, connect if needed and then wait for the server's replies. The
 * monitor list comes from the first source that yields anything: RandR 1.5 monitors, then RandR
 * outputs, then the root window as one monitor. Scale and work area are filled in afterwards, the
 * same way for all three. A failed request shows up as a null reply, which ends in a fallback or
 * an empty result.
 */
#include "platform/linux/desktop.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <memory>
#include <string>

#include "platform/linux/handles.h"
#include "platform/linux/xcb_screen.h"

namespace scorvel::platform::linux_backend {

namespace {

// Only a whole number from 1 to 16 with nothing after it counts: "2" gives 2.0, while "1.5" stops
// the parse at the dot and gives 1.0, as do "0", "17" and an unset variable.
double gdk_scale() {
  if (const char* value = std::getenv("GDK_SCALE"); value && *value) {
    char* end = nullptr;
    const long scale = std::strtol(value, &end, 10);
    if (end && *end == '\0' && scale >= 1 && scale <= 16) return static_cast<double>(scale);
  }
  return 1.0;
}

// The 1 asks for an existing atom only, so a name no client has interned yields XCB_ATOM_NONE
// instead of being created on the server.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto reply = own_reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The name in the reply has no terminating zero, so its length must be passed along.
std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
  auto reply = own_reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// The current desktop's work area from _NET_WORKAREA, when the window manager publishes one.
std::optional<PhysicalRect> work_area(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t workarea = intern(c, "_NET_WORKAREA");
  if (workarea == XCB_ATOM_NONE) return std::nullopt;
  std::uint32_t desktop = 0;
  if (const xcb_atom_t current = intern(c, "_NET_CURRENT_DESKTOP"); current != XCB_ATOM_NONE) {
    auto reply = own_reply(xcb_get_property_reply(c, xcb_get_property(c, 0, root, current, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // The length is in bytes: without one full 32-bit value, desktop 0 is assumed.
    if (reply && xcb_get_property_value_length(reply.get()) >= 4) {
      desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }
  }
  // Each desktop has four values (x, y, width, height) and the offset counts 32-bit units: desktop
  // 2 starts at 8.
  auto reply = own_reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, workarea, XCB_ATOM_CARDINAL, desktop * 4, 4), nullptr));
  // A list too short for this desktop returns fewer than 16 bytes, which counts as no work area.
  if (!reply || xcb_get_property_value_length(reply.get()) < 16) return std::nullopt;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return PhysicalRect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

// Rectangles that only touch or lie apart give an empty result, whose zero width the caller tests.
// For a monitor at 1920,0 sized 1920x1080 and an area at 0,27 sized 3840x1053, the result is
// 1920,27 sized 1920x1053.
PhysicalRect intersect(const PhysicalRect& a, const PhysicalRect& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// RandR 1.5 monitors (what desktops show as monitors, mirrored outputs merged).
bool randr_monitors(xcb_connection_t* c, xcb_window_t root, std::vector<Monitor>& out) {
  auto version = own_reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  // The monitors request came with RandR 1.5, so a server answering 1.4 goes to the outputs path.
  if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5)) return false;
  // The last argument limits the answer to active monitors.
  auto reply = own_reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
  if (!reply) return false;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    Monitor monitor;
    monitor.name = atom_name(c, it.data->name);
    monitor.bounds = {it.data->x, it.data->y, it.data->width, it.data->height};
    monitor.primary = it.data->primary != 0;
    out.push_back(std::move(monitor));
  }
  return !out.empty();
}

// Older servers: one monitor per output that drives a CRTC.
bool randr_outputs(xcb_connection_t* c, xcb_window_t root, std::vector<Monitor>& out) {
  // The "current" request returns what the server already knows, without the slow probing of the
  // hardware. The reply must outlive the loop, since the output list points into it.
  auto resources = own_reply(xcb_randr_get_screen_resources_current_reply(
      c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!resources) return false;
  xcb_randr_output_t primary = XCB_NONE;
  if (auto reply = own_reply(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr))) {
    primary = reply->output;
  }
  const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
  const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
  for (int i = 0; i < count; ++i) {
    auto info = own_reply(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
    // An output without a CRTC shows nothing and has no position.
    if (!info || info->crtc == XCB_NONE) continue;
    auto crtc = own_reply(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
    if (!crtc || crtc->width == 0 || crtc->height == 0) continue;
    Monitor monitor;
    monitor.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                        static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
    monitor.bounds = {crtc->x, crtc->y, crtc->width, crtc->height};
    monitor.primary = outputs[i] == primary;
    out.push_back(std::move(monitor));
  }
  return !out.empty();
}

}  // namespace

LinuxDesktop::~LinuxDesktop() {
  if (connection_) xcb_disconnect(connection_);
}

bool LinuxDesktop::connect() {
  if (connection_ && !xcb_connection_has_error(connection_)) return true;
  if (connection_) xcb_disconnect(connection_);
  // Cleared before the new attempt, so that a failure leaves no closed connection for the
  // destructor to close again.
  connection_ = nullptr;
  XcbScreen display;
  if (!connect_default_screen(display)) return false;
  connection_ = display.connection;
  root_ = display.screen->root;
  root_width_ = display.screen->width_in_pixels;
  root_height_ = display.screen->height_in_pixels;
  return true;
}

std::vector<Monitor> LinuxDesktop::monitors() {
  std::lock_guard lock(mutex_);
  std::vector<Monitor> out;
  if (!connect()) return out;
  if (!randr_monitors(connection_, root_, out)) {
    out.clear();
    if (!randr_outputs(connection_, root_, out)) {
      out.clear();
      // Without usable RandR data the whole root window stands in as one nameless primary monitor.
      out.push_back({"", {0, 0, root_width_, root_height_}, {}, 1.0, true});
    }
  }
  const auto area = work_area(connection_, root_);
  const double scale = gdk_scale();
  for (auto& monitor : out) {
    monitor.scale_factor = scale;
    monitor.work_area = monitor.bounds;
    // The published area spans the whole desktop, so each monitor gets only its own part. One that
    // the area misses keeps its full bounds.
    if (area) {
      const auto inside = intersect(monitor.bounds, *area);
      if (inside.width > 0) monitor.work_area = inside;
    }
  }
  return out;
}

std::optional<PhysicalPoint> LinuxDesktop::cursor_position() {
  std::lock_guard lock(mutex_);
  if (!connect()) return std::nullopt;
  auto reply = own_reply(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  // With the pointer on another X screen, the coordinates would refer to a different root window.
  if (!reply || !reply->same_screen) return std::nullopt;
  return PhysicalPoint{reply->root_x, reply->root_y};
}

}  // namespace scorvel::platform::linux_backend
