#pragma once
// The native host of the desktop shell: the UI thread's event loop, web-view windows, the page
// channel and URL schemes. The shell (src/shell) builds windows by label, commands and events on
// top of it.
//
// Threads: run(), quit(), post(), run_and_wait() and on_ui_thread() may be called from any
// thread. Everything else runs on the UI thread only (the thread that created the host, and that
// calls run()); the shell makes sure of that. Delegate callbacks arrive on the UI thread.
// run_and_wait() is the one way for another thread to have the UI thread do something and wait
// for it, for the shell and for every backend facility alike.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace scorvel::platform {

using WindowId = std::uint64_t;

struct PhysicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

enum class WindowTheme { Dark, Light };

// 8-bit RGBA, rows from the top.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// A picture for the pointer over one window: `scale` device pixels per logical pixel, the hot
// spot in logical pixels from the picture's top left.
struct PointerPicture {
  RgbaImage image;
  int scale = 1;
  int hot_x = 0;
  int hot_y = 0;
};

// Bytes held by whoever owns them (a vector, a screen grab's memory) for as long as this is kept.
struct FramePixels {
  std::shared_ptr<const std::uint8_t> data;
  std::size_t size = 0;
  FramePixels() = default;
  FramePixels(std::shared_ptr<const std::uint8_t> held, std::size_t bytes) : data(std::move(held)), size(bytes) {}
  // A vector's bytes, kept with the vector.
  template <typename Vector>
  FramePixels(std::shared_ptr<Vector> vector)  // NOLINT: a vector stands for its bytes
      : data(vector, vector ? vector->data() : nullptr), size(vector ? vector->size() : 0) {}
  explicit operator bool() const { return data != nullptr; }
};

// A still picture the host paints itself, with no copy: rows of 32-bit pixels holding blue,
// green, red and one unused byte (the screen grab's own layout), `stride` bytes apart. The host
// keeps `pixels` alive while it shows them.
struct FrozenFrame {
  int width = 0;  // physical pixels
  int height = 0;
  int stride = 0;
  // Where the picture's top-left corner lies in the window, physical pixels; the rest of the
  // window shows its page.
  int x = 0;
  int y = 0;
  FramePixels pixels;
  // When set, the picture is a backdrop: it covers the view until the view shows these colours
  // (0xRRGGBB, opaque) in a row of one-logical-pixel cells at the window's top-left corner, then
  // stays beneath the view's transparent parts until it is hidden, and is never released.
  std::vector<std::uint32_t> marker;
};
// Whether `frame` has a size and holds every row it names.
bool frozen_frame_fits(const FrozenFrame& frame);

struct WebWindowOptions {
  std::string label;  // the page reads it as window.__SCORVEL_IPC__.label
  std::string url;    // full address of the page
  std::string title;
  double width = 800;  // logical pixels
  double height = 600;
  std::optional<double> min_width;  // logical pixels; a resizable window is not made smaller
  std::optional<double> min_height;
  std::optional<double> x;  // logical pixels, desktop coordinates
  std::optional<double> y;
  bool center = false;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;  // also keeps it off pagers and makes it a tool window
  bool resizable = true;
  bool shadow = true;
  bool focus = true;  // take the focus when mapped
  // False: clicks work, but the window never takes the keyboard (it stays where it was).
  bool keyboard = true;
  bool visible = true;
  // Shown from hidden, the view draws its page only once the page has drawn a frame at the shown
  // size: WebKit's first drawing after a size change otherwise holds the UI thread until the web
  // process has painted (hundreds of milliseconds on a busy machine).
  bool paint_when_drawn = false;
  bool devtools = false;
  std::optional<RgbaImage> icon;
};

struct SchemeRequest {
  std::string uri;  // as the page asked for it, percent-encoding kept
  std::string method;
  std::optional<WindowId> window;  // the web view that asked, when known
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class Host;

// Answers one scheme request, once, from any thread: the answer is handed to the UI thread, where
// the page receives it (at once when given there). An answer given after the loop has ended is
// dropped. A responder dropped unanswered (work refused at quit, a handler that threw) answers
// 500 "Internal Error", so the page never waits forever. Later answers are ignored.
class SchemeResponder {
 public:
  // Delivers the answer to the page; runs on the UI thread.
  using Finish = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  SchemeResponder(Host& host, Finish finish) : host_(&host), finish_(std::move(finish)) {}
  SchemeResponder(SchemeResponder&& other) noexcept
      : host_(std::exchange(other.host_, nullptr)), finish_(std::exchange(other.finish_, nullptr)) {}
  SchemeResponder& operator=(SchemeResponder&& other) noexcept;
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;
  ~SchemeResponder();

  void respond(SchemeResponse response);
  // Whether no answer has been given yet.
  bool pending() const { return static_cast<bool>(finish_); }

 private:
  Host* host_ = nullptr;
  Finish finish_;
};

// Runs on the UI thread for every request of a page to the scheme. It answers through
// `responder`, at once or later from another thread (work that blocks belongs off the UI thread).
using SchemeHandler = std::function<void(const SchemeRequest&, SchemeResponder responder)>;

// What the host reports to the shell. Every call arrives on the UI thread.
class HostDelegate {
 public:
  virtual ~HostDelegate() = default;
  // The page called window.__SCORVEL_IPC__.postMessage(text); `page_uri` is the page's address.
  virtual void on_ipc_message(WindowId window, std::string_view page_uri, std::string text) = 0;
  // A new document replaced the page (first load, reload): its listeners and calls are gone.
  virtual void on_page_committed(WindowId window) = 0;
  // The user or the window manager asked to close the window; it stays until destroy_window().
  virtual void on_close_requested(WindowId window) = 0;
  // The window is gone (after destroy_window() or otherwise); its id is no longer valid.
  virtual void on_destroyed(WindowId window) = 0;
  virtual void on_focus_changed(WindowId window, bool focused) = 0;
  virtual void on_moved(WindowId window, PhysicalPoint outer_position) = 0;
  // A drag of the window by start_dragging() ended (release or lost grab) with the window at
  // `outer_position`.
  virtual void on_drag_ended(WindowId window, PhysicalPoint outer_position) = 0;
  virtual void on_resized(WindowId window, PhysicalSize inner_size) = 0;
  virtual void on_scale_changed(WindowId window, double scale_factor, PhysicalSize inner_size) = 0;
  // The page tried to open `uri` in a new window, or to leave its origin with a modifier click;
  // the host refused it in the page.
  virtual void on_external_navigation(WindowId window, std::string uri) = 0;
};

class Host {
 public:
  Host();
  virtual ~Host();

  // Runs the event loop on the calling thread (which becomes the UI thread) until quit().
  virtual int run() = 0;
  // Ends the loop; run() returns `exit_code`. Callable from any thread, also before run().
  virtual void quit(int exit_code) = 0;
  // Queues `task` to run on the UI thread; callable from any thread. Never runs it inline.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;

  // Runs `task` on the UI thread and waits for it; inline when called there (never a wait on
  // oneself). False, and the task never runs, once the loop has ended, when it ends before the
  // task's turn came, or when `stop` is requested first (the caller's owner is going away). The
  // task is never run on the calling thread instead. An exception from `task` reaches the caller.
  bool run_and_wait(std::function<void()> task, std::stop_token stop = {});

  // Set-up, before the first window exists.
  virtual void set_delegate(HostDelegate* delegate) = 0;
  // Serves `scheme` (registered secure and CORS-enabled) to every web view.
  virtual void register_scheme(std::string scheme, SchemeHandler handler) = 0;
  // One persistent website-data folder for every web view (storage, cache).
  virtual void set_data_directory(std::filesystem::path folder) = 0;

  // Windows. Navigation away from the origin of `url`, dropped files and new windows are refused.
  virtual std::expected<WindowId, std::string> create_window(const WebWindowOptions& options) = 0;
  virtual void destroy_window(WindowId window) = 0;
  // Maps the window; without `activate` it does not take the focus. A window kept on top is
  // above other windows again after every map.
  virtual void show(WindowId window, bool activate) = 0;
  virtual void hide(WindowId window) = 0;
  // Mapped but unseen: the compositor draws the window fully transparent, the pointer passes
  // through it and it takes no focus, while its page goes on painting into the window, so lifting
  // the veil shows the page's newest picture at once. False, and nothing changed, where no
  // compositor draws the desktop (the window would show). Showing or hiding the window ends the
  // veil; show() then maps it anew, as from hidden. A veiled window is not visible.
  virtual bool veil(WindowId window) = 0;
  virtual bool is_veiled(WindowId window) = 0;
  // Lifts the veil once the window's frozen cover has been drawn with its marker in the page's
  // own colours (the page shows the picture the marker names), or, `at_latest` after the first
  // call, once the window's pixels hold its frozen cover (never the page's older picture; with no
  // cover to come, two frames later), and then calls `lifted` on the UI thread; at once for a
  // window not veiled. A later call
  // before the veil lifts replaces `lifted`. Never called when the window is hidden, shown or
  // gone first.
  virtual void lift_veil(WindowId window, std::chrono::milliseconds at_latest, std::function<void()> lifted) = 0;
  // Calls `shown` on the UI thread once the display server has the window on the screen (the
  // window manager may map it some time after show()), or `at_latest` after the call; at once for a
  // window on the screen already. Never called when the window is hidden or gone first.
  virtual void when_on_screen(WindowId window, std::chrono::milliseconds at_latest, std::function<void()> shown) = 0;
  virtual bool is_visible(WindowId window) = 0;
  virtual bool is_enabled(WindowId window) = 0;
  virtual void set_focus(WindowId window) = 0;
  virtual bool is_focused(WindowId window) = 0;

  // Geometry in physical pixels; the outer frame includes decorations drawn by the window manager.
  virtual PhysicalPoint outer_position(WindowId window) = 0;
  virtual PhysicalSize outer_size(WindowId window) = 0;
  virtual PhysicalSize inner_size(WindowId window) = 0;
  virtual double scale_factor(WindowId window) = 0;
  virtual void set_outer_position(WindowId window, PhysicalPoint position) = 0;
  virtual void set_inner_size(WindowId window, PhysicalSize size) = 0;

  virtual void set_always_on_top(WindowId window, bool on_top) = 0;
  virtual bool is_always_on_top(WindowId window) = 0;
  // To the top of its layer, without taking the focus.
  virtual void raise(WindowId window) = 0;
  // Pointer input passes through the window to whatever lies below it.
  virtual void set_ignore_cursor_events(WindowId window, bool ignore) = 0;
  // The pointer shows `picture` over the window wherever its page leaves the pointer to the
  // window (where the page shows its default arrow); none gives those places the desktop's arrow
  // back. The picture is made once here: the page's own cursor changes nothing while it stays.
  virtual void set_pointer_picture(WindowId window, std::optional<PointerPicture> picture) = 0;
  virtual void set_title(WindowId window, const std::string& title) = 0;
  virtual std::string title(WindowId window) = 0;
  virtual void set_icon(WindowId window, const RgbaImage& icon) = 0;
  // The frame's light or dark look for this one window; the pages' colour scheme is not touched.
  virtual void set_theme(WindowId window, WindowTheme theme) = 0;
  // Moves the window with the pointer until the button is released.
  virtual std::expected<void, std::string> start_dragging(WindowId window) = 0;
  // The desktop's handle of the window (for the Desktop facility); none for an unknown window.
  virtual std::optional<NativeWindow> native_window(WindowId window) = 0;
  // Runs `script` in the window's page; the result is dropped.
  virtual void evaluate_script(WindowId window, std::string_view script) = 0;
  // Hands a page message (a JSON object's text) to the page's channel: window.__SCORVEL_IPC__
  // delivers it, or keeps it in `pending` until the bridge loads. It travels as a value: the page's
  // engine compiles no script per message (it would keep each distinct one in its code cache). A
  // view, not a copy: a message can be many megabytes, and the caller keeps it for every window it
  // goes to. In order with evaluate_script and dispatch_dom_event.
  virtual void deliver_message(WindowId window, std::string_view message_json) = 0;
  // Dispatches a CustomEvent `name` on the page's window whose detail is `detail_json` parsed.
  // Both reach the page as values, never as script text. In order with evaluate_script; after
  // keys typed into the view it waits behind them, in its place among the page's messages.
  virtual void dispatch_dom_event(WindowId window, std::string name, std::string detail_json) = 0;
  // The window's page made pixels transparent again: its view is repainted whole once, soon
  // (requests of one loop turn share it). Views that keep no stale pixels (composited or opaque
  // ones) ignore it. Pages ask through window.__SCORVEL_IPC__.resetView().
  virtual void reset_view(WindowId window) = 0;
  // Covers the window's page with `frame`, painted natively at the frame's place in the window
  // (one frame pixel per device pixel) from the window's next frame on, also while unmapped,
  // until hide_frozen_cover(). Pointer input passes through the cover to the page. A frame of
  // no size or with too few pixels is refused (the page stays uncovered).
  virtual void show_frozen_cover(WindowId window, FrozenFrame frame) = 0;
  // The page has painted what the cover shows: the cover goes with the first frame of the window
  // that holds the page's own picture there (the view reaches the screen some frames after its
  // page drew), or `at_latest` after this call, so what lies beneath never stays hidden.
  virtual void release_frozen_cover(WindowId window, std::chrono::milliseconds at_latest) = 0;
  // Takes the cover away at once.
  virtual void hide_frozen_cover(WindowId window) = 0;
  // Paints the window once more, with the newest picture its page has sent, and calls `painted`
  // on the UI thread once that frame is with the display server; at once when the window is not
  // shown. Never called when the window goes first.
  virtual void after_next_paint(WindowId window, std::function<void()> painted) = 0;

  // The pages' engine collects what their scripts let go, now: it otherwise collects only when
  // scripts allocate again, so what a page dropped at rest stays in memory. `done` runs on the UI
  // thread with whether a whole collection was made (false where the engine offers no way, or
  // no page is open).
  virtual void release_page_memory(std::function<void(bool collected)> done) = 0;

  // Starts a new instance of this program with the same arguments (for a restart).
  virtual std::expected<void, std::string> relaunch() = 0;

 protected:
  // Backends call this when run() returns: callers still waiting give up, later ones fail at once.
  void loop_ended();

 private:
  struct Waits;
  std::unique_ptr<Waits> waits_;
};

}  // namespace scorvel::platform
