#include "platform/linux/screen_grab.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/handles.h"
#include "platform/linux/xcb_screen.h"
#include "util/pixel_buffers.h"

namespace scorvel::platform::linux_backend {

namespace {

// A shared-memory segment's memory on our side; it stays mapped while anyone holds it, also after
// the server has let go of it.
struct Segment {
  Segment() = default;
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  void* memory = nullptr;
  std::size_t capacity = 0;
  xcb_shm_seg_t id = 0;
  ~Segment() {
    if (memory) shmdt(memory);
  }
};

// A connection of the grab's own and its shared-memory segment, kept for the next grab.
class GrabConnection {
 public:
  ~GrabConnection() {
    release_segment();
    if (connection_) xcb_disconnect(connection_);
  }

  bool connect() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    release_segment();
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    XcbScreen display;
    if (!connect_default_screen(display)) return false;
    xcb_connection_t* c = display.connection;
    connection_ = c;
    screen_number_ = display.screen_number;
    root_ = display.screen->root;
    root_width_ = display.screen->width_in_pixels;
    root_height_ = display.screen->height_in_pixels;
    root_depth_ = display.screen->root_depth;
    auto shm = own_reply(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    shm_ = shm != nullptr;
    return true;
  }

  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }
  int screen_number() const { return screen_number_; }
  PhysicalRect root_rect() const { return {0, 0, root_width_, root_height_}; }

  // The area's pixels as 32-bit BGRX rows, `stride` bytes apart in `out`; false when the server
  // refused.
  bool read(PhysicalRect area, std::uint8_t* out, std::size_t stride) {
    const std::size_t row = static_cast<std::size_t>(area.width) * 4;
    const std::size_t bytes = row * area.height;
    auto copy_rows = [&](const std::uint8_t* from) {
      if (stride == row) {
        std::memcpy(out, from, bytes);
        return;
      }
      for (int y = 0; y < area.height; ++y) std::memcpy(out + y * stride, from + y * row, row);
    };
    if (read_shared(area)) {
      copy_rows(static_cast<const std::uint8_t*>(segment_->memory));
      return true;
    }
    xcb_generic_error_t* error = nullptr;
    auto reply = own_reply(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.x),
                      static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height), ~0u),
        &error));
    std::free(error);
    if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < bytes) return false;
    copy_rows(xcb_get_image_data(reply.get()));
    return true;
  }

  // The area's pixels into the segment, rows of `area.width` 32-bit pixels; false where shared
  // memory cannot be used.
  bool read_shared(PhysicalRect area) {
    const std::size_t bytes = static_cast<std::size_t>(area.width) * 4 * area.height;
    if (!shm_ || !ensure_segment(bytes)) return false;
    auto reply = own_reply(xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, root_, static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                          static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_->id, 0),
        nullptr));
    if (reply && reply->size >= bytes) return true;
    // Shared memory failed once (a remote server): the plain request from now on.
    shm_ = false;
    return false;
  }

  // The area read into the segment, which the caller then holds: the next read takes another.
  std::shared_ptr<std::uint8_t> read_held(PhysicalRect area) {
    if (!read_shared(area)) return nullptr;
    return std::shared_ptr<std::uint8_t>(segment_, static_cast<std::uint8_t*>(segment_->memory));
  }

  bool bits_per_pixel_32() const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
      if (it.data->depth == root_depth_) return it.data->bits_per_pixel == 32;
    }
    return false;
  }

 private:
  // A segment of at least `bytes` that nobody holds: the kept one, or a new one in its place.
  bool ensure_segment(std::size_t bytes) {
    // A holder is made only under the grab's lock (others copy a holder): a count of one stays one.
    if (segment_ && segment_->capacity >= bytes && segment_.use_count() == 1) return true;
    release_segment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    auto segment = std::make_shared<Segment>();
    segment->memory = memory;
    segment->capacity = bytes;
    segment->id = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment->id, id, 0));
    // Marked for removal now: the system frees it once both sides have detached.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      return false;
    }
    segment_ = std::move(segment);
    return true;
  }

  // The server lets go of the segment now; our side's memory goes with its last holder.
  void release_segment() {
    if (!segment_) return;
    if (connection_ && !xcb_connection_has_error(connection_)) {
      xcb_shm_detach(connection_, segment_->id);
      xcb_flush(connection_);
    }
    segment_.reset();
  }

  xcb_connection_t* connection_ = nullptr;
  int screen_number_ = 0;
  xcb_window_t root_ = 0;
  int root_width_ = 0;
  int root_height_ = 0;
  std::uint8_t root_depth_ = 0;
  bool shm_ = false;
  std::shared_ptr<Segment> segment_;
};

// One connection of the grab's own (never the toolkit's), kept with its shared-memory segment
// for the next grab: setting both up costs far more than a grab, and the capture threads are
// pool threads that change from one capture to the next. Its users take turns.
struct SharedGrab {
  std::mutex mutex;
  GrabConnection connection;
};

SharedGrab& grab_connection() {
  static SharedGrab shared;
  return shared;
}

PhysicalRect intersect(const PhysicalRect& a, const PhysicalRect& b) {
  const long left = std::max(a.x, b.x);
  const long top = std::max(a.y, b.y);
  const long right = std::min<long>(static_cast<long>(a.x) + a.width, static_cast<long>(b.x) + b.width);
  const long bottom = std::min<long>(static_cast<long>(a.y) + a.height, static_cast<long>(b.y) + b.height);
  if (right <= left || bottom <= top) return {};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

bool viewable(xcb_connection_t* c, xcb_window_t window, bool& known) {
  auto attributes = own_reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  known = attributes != nullptr;
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

std::expected<BgraImage, std::string> LinuxScreenGrab::grab(PhysicalRect area) {
  if (area.width <= 0 || area.height <= 0) return std::unexpected(std::string("empty area"));
  auto& shared = grab_connection();
  std::lock_guard lock(shared.mutex);
  GrabConnection& c = shared.connection;
  if (!c.connect()) return std::unexpected(std::string("cannot connect to the display"));
  if (!c.bits_per_pixel_32()) return std::unexpected(std::string("unsupported screen pixel format"));
  BgraImage image{area.width, area.height, {}};
  const PhysicalRect inside = intersect(area, c.root_rect());
  const bool whole = inside.x == area.x && inside.y == area.y && inside.width == area.width && inside.height == area.height;
  // A kept buffer when there is one: the capture gives its frame back when it ends. Off the
  // screen stays black.
  image.pixels = util::pixel_buffers().take(static_cast<std::size_t>(area.width) * area.height * 4);
  if (!whole) std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{0});
  if (inside.width > 0) {
    auto* to = &image.pixels[(static_cast<std::size_t>(inside.y - area.y) * area.width + (inside.x - area.x)) * 4];
    const std::size_t stride = static_cast<std::size_t>(area.width) * 4;
    if (!c.read(inside, to, stride)) return std::unexpected(std::string("the server refused the image"));
  }
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 0xFF;
  return image;
}

std::expected<HeldGrab, std::string> LinuxScreenGrab::grab_held(PhysicalRect area) {
  if (area.width <= 0 || area.height <= 0) return std::unexpected(std::string("empty area"));
  {
    auto& shared = grab_connection();
    std::lock_guard lock(shared.mutex);
    GrabConnection& c = shared.connection;
    if (!c.connect()) return std::unexpected(std::string("cannot connect to the display"));
    const PhysicalRect inside = intersect(area, c.root_rect());
    const bool whole = inside.x == area.x && inside.y == area.y && inside.width == area.width && inside.height == area.height;
    if (whole && c.bits_per_pixel_32()) {
      if (auto pixels = c.read_held(area)) return HeldGrab{area.width, area.height, area.width * 4, std::move(pixels)};
    }
  }
  // Partly off the screen, or no shared memory: a copy.
  return ScreenGrab::grab_held(area);
}

std::expected<bool, std::string> LinuxScreenGrab::window_shown(NativeWindow window) {
  auto& shared = grab_connection();
  std::lock_guard lock(shared.mutex);
  GrabConnection& g = shared.connection;
  if (!g.connect()) return std::unexpected(std::string("cannot connect to the display"));
  if (window == 0 || window > 0xffffffffu) return std::unexpected(std::string("no such window"));
  xcb_connection_t* c = g.connection();
  bool known = false;
  if (viewable(c, static_cast<xcb_window_t>(window), known)) return true;
  if (!known) return false;  // destroyed: not shown
  // The window manager's frame around it may still be up for a moment after the window went.
  xcb_window_t top = static_cast<xcb_window_t>(window);
  for (int depth = 0; depth < 16; ++depth) {
    auto tree = own_reply(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
    if (!tree || tree->parent == XCB_NONE) return false;
    if (tree->parent == g.root()) break;
    top = tree->parent;
  }
  if (top == static_cast<xcb_window_t>(window)) return false;
  return viewable(c, top, known);
}

void LinuxScreenGrab::flush(std::chrono::milliseconds compositor_frame) {
  auto& shared = grab_connection();
  std::lock_guard lock(shared.mutex);
  GrabConnection& g = shared.connection;
  if (!g.connect()) return;
  xcb_connection_t* c = g.connection();
  // A round trip: everything sent before has been carried out.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const std::string name = "_NET_WM_CM_S" + std::to_string(g.screen_number());
  auto atom = own_reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return;
  auto owner = own_reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
  if (owner && owner->owner != XCB_NONE) std::this_thread::sleep_for(compositor_frame);
}

}  // namespace scorvel::platform::linux_backend
