/*
 * Waits on the calling thread for one left button press anywhere on the screen and gives the
 * pointer's position. Each call opens its own X connection, selects raw presses on the root
 * window, reports that it is armed, then alternates between draining queued events and sleeping in
 * poll. A stop request or the deadline ends the wait with an empty optional; X failures come back
 * as error text.
 */
#include "platform/linux/click_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdint>

#include "platform/linux/handles.h"

namespace scorvel::platform::linux_backend {

namespace {

// xcb_connect returns an object even when connecting fails, and that too has to be released with
// xcb_disconnect.
struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

constexpr std::uint32_t kLeftButton = 1;

}  // namespace

std::expected<std::optional<PhysicalPoint>, std::string> LinuxClickWatch::wait_for_click(
    std::chrono::milliseconds timeout, std::stop_token stop, const std::function<void()>& armed) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;

  int screen_number = 0;
  Connection c(xcb_connect(nullptr, &screen_number));
  if (!c || xcb_connection_has_error(c.get())) return std::unexpected(std::string("cannot connect to the X server"));
  const xcb_setup_t* setup = xcb_get_setup(c.get());
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return std::unexpected(std::string("no X screen"));
  const xcb_window_t root = screens.data->root;

  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c.get(), &xcb_input_id);
  if (!xi || !xi->present) return std::unexpected(std::string("the X server has no XInput extension"));
  auto version = own_reply(xcb_input_xi_query_version_reply(c.get(), xcb_input_xi_query_version(c.get(), 2, 2), nullptr));
  if (!version || version->major_version < 2)
    return std::unexpected(std::string("the X server has no XInput 2"));

  // The request reads the mask words directly after the header, so the two must stay adjacent; the
  // 1 counts 32-bit words.
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
  if (auto error = own_reply(xcb_request_check(c.get(), xcb_input_xi_select_events_checked(c.get(), root, 1, &mask.head))))
    return std::unexpected("cannot watch button presses (X error " + std::to_string(error->error_code) + ")");

  // Stop requests wake the poll below.
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return std::unexpected(std::string("cannot make an eventfd"));
  // Declared after wake, so it is unregistered before the descriptor closes. If stop was already
  // requested, it runs right here.
  std::stop_callback on_stop(stop, [fd = wake.get()] {
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  });
  // The checked request above has made its round trip, so presses from here on are reported.
  if (armed) armed();

  for (;;) {
    // Drain before sleeping: waiting for a reply may already have moved events into xcb's queue,
    // where poll cannot see them.
    while (auto* raw = xcb_poll_for_event(c.get())) {
      XcbReply<xcb_generic_event_t> event(raw);
      if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
      const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get());
      if (press->extension != xi->major_opcode || press->event_type != XCB_INPUT_RAW_BUTTON_PRESS ||
          press->detail != kLeftButton)
        continue;
      // Raw events carry no position: the pointer is where the press happened.
      auto pointer = own_reply(xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), root), nullptr));
      if (!pointer) return std::unexpected(std::string("cannot read the pointer"));
      return std::optional<PhysicalPoint>(PhysicalPoint{pointer->root_x, pointer->root_y});
    }
    if (xcb_connection_has_error(c.get())) return std::unexpected(std::string("the X connection broke"));
    if (stop.stop_requested()) return std::optional<PhysicalPoint>();
    // Rounded up so that 0.4 ms left waits 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::optional<PhysicalPoint>();
    // The cap keeps the cast within int; a longer wait, like an interrupted one, just goes round
    // again.
    pollfd fds[] = {{xcb_get_file_descriptor(c.get()), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    (void)::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 60'000)));
  }
}

}  // namespace scorvel::platform::linux_backend
