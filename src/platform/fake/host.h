#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/fake/call_log.h"
#include "platform/host.h"

namespace scorvel::platform::fake {

// A loop the test drives: posted tasks wait until run_pending() or run() takes them on the
// calling thread, which is then the UI thread. Windows are records; the test plays the user,
// the window manager and the pages through the drive_* calls. With a call log attached, window
// operations and scripts are written to it in order.
class FakeHost : public Host {
 public:
  struct Window {
    WindowId id = 0;
    WebWindowOptions options;
    bool visible = false;
    bool focused = false;
    bool enabled = true;
    bool always_on_top = false;
    bool ignore_cursor_events = false;
    std::optional<PointerPicture> pointer_picture;
    bool destroyed = false;
    int raises = 0;
    int drags = 0;
    int activations = 0;  // shown or focused with activation
    PhysicalPoint position;
    PhysicalSize size;
    double scale = 1.0;
    std::string title;
    std::optional<RgbaImage> icon;
    std::optional<WindowTheme> theme;
    // evaluate_script and deliver_message calls, in order (a message as its JSON text)
    std::vector<std::string> scripts;
    // dispatch_dom_event calls, in order; `after_scripts` places each among the scripts.
    struct DomEvent {
      std::string name;
      std::string detail;  // JSON text
      std::size_t after_scripts = 0;
    };
    std::vector<DomEvent> dom_events;
    int view_resets = 0;
    std::optional<FrozenFrame> cover;  // the frozen frame covering the page, while it does
    bool veiled = false;  // mapped (`visible`) but unseen
    bool seen() const { return visible && !veiled; }
    std::function<void()> veil_lift;  // held while `hold_veil_lifts`
  };
  // No compositor draws the fake desktop: veil() refuses.
  bool no_compositor = false;
  // A veil lifts only when the test calls drive_veil_lift(), not at once.
  bool hold_veil_lifts = false;

  FakeHost() : ui_thread_(std::this_thread::get_id()) {}

  // --- loop
  int run() override {
    std::unique_lock lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
    while (!exit_code_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
    const int code = *exit_code_;
    lock.unlock();
    loop_ended();
    return code;
  }
  void quit(int exit_code) override {
    std::lock_guard lock(mutex_);
    exit_code_ = exit_code;
    wake_.notify_all();
  }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    wake_.notify_all();
  }
  bool on_ui_thread() const override {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == ui_thread_;
  }

  // Runs what is queued now (and what those tasks queue) on the calling thread.
  std::size_t run_pending() {
    std::size_t ran = 0;
    std::unique_lock lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
    while (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      ++ran;
      lock.lock();
    }
    return ran;
  }
  // Runs the first queued task only, so a test can act between two requests of another thread.
  bool run_one() {
    std::unique_lock lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
    if (queue_.empty()) return false;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    return true;
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }
  std::size_t queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  // --- set-up
  void set_delegate(HostDelegate* delegate) override { delegate_ = delegate; }
  void register_scheme(std::string scheme, SchemeHandler handler) override {
    schemes[std::move(scheme)] = std::move(handler);
  }
  void set_data_directory(std::filesystem::path folder) override { data_directory = std::move(folder); }

  // --- windows
  std::expected<WindowId, std::string> create_window(const WebWindowOptions& options) override {
    note_thread();
    if (create_failure) return std::unexpected(*create_failure);
    Window w;
    w.id = next_id_++;
    w.options = options;
    w.title = options.title;
    w.always_on_top = options.always_on_top;
    w.size = {static_cast<int>(options.width * default_scale), static_cast<int>(options.height * default_scale)};
    w.position = {static_cast<int>(options.x.value_or(0) * default_scale),
                  static_cast<int>(options.y.value_or(0) * default_scale)};
    w.scale = default_scale;
    w.icon = options.icon;
    w.visible = options.visible;
    note("create", w, options.visible ? "visible" : "hidden");
    windows_[w.id] = std::move(w);
    return next_id_ - 1;
  }
  void destroy_window(WindowId id) override {
    note_thread();
    auto* w = find(id);
    if (!w) return;
    note("destroy", *w);
    w->destroyed = true;
    w->visible = false;
    if (delegate_) delegate_->on_destroyed(id);
  }
  void show(WindowId id, bool activate) override {
    note_thread();
    if (auto* w = find(id)) {
      end_veil(*w);
      note("show", *w, activate ? "activate" : "noactivate");
      w->visible = true;
      if (activate) {
        ++w->activations;
        w->focused = true;
      }
    }
  }
  void hide(WindowId id) override {
    note_thread();
    if (auto* w = find(id)) {
      note("hide", *w);
      w->visible = false;
      end_veil(*w);
    }
  }
  bool veil(WindowId id) override {
    note_thread();
    auto* w = find(id);
    if (!w || no_compositor) return false;
    note("veil", *w);
    w->veil_lift = nullptr;
    // Mapped anew, unseen: the keyboard went with the window as it left.
    w->focused = false;
    w->visible = true;
    w->veiled = true;
    w->ignore_cursor_events = true;
    return true;
  }
  bool is_veiled(WindowId id) override {
    note_thread();
    auto* w = find(id);
    return w && w->veiled;
  }
  // The fake page's picture is on the screen as soon as it is painted: the veil lifts at once,
  // unless the test holds it.
  void lift_veil(WindowId id, std::chrono::milliseconds, std::function<void()> lifted) override {
    note_thread();
    auto* w = find(id);
    if (!w || !w->veiled) {
      if (lifted) lifted();
      return;
    }
    w->veil_lift = std::move(lifted);
    if (!hold_veil_lifts) drive_veil_lift(id);
  }
  // The window's page has drawn the cover's marker: a veil waiting to lift lifts.
  void drive_veil_lift(WindowId id) {
    auto* w = find(id);
    if (!w || !w->veiled || !w->veil_lift) return;
    note("lift_veil", *w);
    w->veiled = false;
    if (auto lifted = std::exchange(w->veil_lift, nullptr)) lifted();
  }
  // The fake's windows are on the screen as soon as they are shown.
  void when_on_screen(WindowId id, std::chrono::milliseconds, std::function<void()> shown) override {
    note_thread();
    auto* w = find(id);
    if (w && w->visible && shown) shown();
  }
  bool is_visible(WindowId id) override {
    note_thread();
    auto* w = find(id);
    return w && w->visible && !w->veiled;
  }
  bool is_enabled(WindowId id) override {
    note_thread();
    auto* w = find(id);
    return w && w->enabled;
  }
  void set_focus(WindowId id) override {
    note_thread();
    if (auto* w = find(id); w && !w->veiled) {
      note("set_focus", *w);
      ++w->activations;
      w->focused = true;
    }
  }
  bool is_focused(WindowId id) override {
    note_thread();
    auto* w = find(id);
    return w && w->focused;
  }
  PhysicalPoint outer_position(WindowId id) override {
    note_thread();
    auto* w = find(id);
    return w ? w->position : PhysicalPoint{};
  }
  PhysicalSize outer_size(WindowId id) override {
    note_thread();
    auto* w = find(id);
    if (!w) return {};
    int frame = w->options.decorations ? decoration_height : 0;
    return {w->size.width, w->size.height + frame};
  }
  PhysicalSize inner_size(WindowId id) override {
    note_thread();
    auto* w = find(id);
    return w ? w->size : PhysicalSize{};
  }
  double scale_factor(WindowId id) override {
    note_thread();
    auto* w = find(id);
    return w ? w->scale : 1.0;
  }
  void set_outer_position(WindowId id, PhysicalPoint position) override {
    note_thread();
    if (auto* w = find(id)) {
      note("set_outer_position", *w, std::to_string(position.x) + "," + std::to_string(position.y));
      w->position = position;
    }
  }
  void set_inner_size(WindowId id, PhysicalSize size) override {
    note_thread();
    if (auto* w = find(id)) {
      note("set_inner_size", *w, std::to_string(size.width) + "x" + std::to_string(size.height));
      w->size = size;
    }
  }
  void set_always_on_top(WindowId id, bool on_top) override {
    note_thread();
    if (auto* w = find(id)) {
      note("set_always_on_top", *w, on_top ? "true" : "false");
      w->always_on_top = on_top;
    }
  }
  bool is_always_on_top(WindowId id) override {
    note_thread();
    auto* w = find(id);
    return w && w->always_on_top;
  }
  void raise(WindowId id) override {
    note_thread();
    if (auto* w = find(id)) {
      note("raise", *w);
      ++w->raises;
    }
  }
  void set_ignore_cursor_events(WindowId id, bool ignore) override {
    note_thread();
    if (auto* w = find(id)) {
      note("set_ignore_cursor_events", *w, ignore ? "true" : "false");
      w->ignore_cursor_events = ignore;
    }
  }
  void set_pointer_picture(WindowId id, std::optional<PointerPicture> picture) override {
    note_thread();
    if (auto* w = find(id)) {
      note("set_pointer_picture", *w, picture ? "picture" : "none");
      w->pointer_picture = std::move(picture);
    }
  }
  void set_title(WindowId id, const std::string& title) override {
    note_thread();
    if (auto* w = find(id)) w->title = title;
  }
  std::string title(WindowId id) override {
    note_thread();
    auto* w = find(id);
    return w ? w->title : std::string();
  }
  void set_icon(WindowId id, const RgbaImage& icon) override {
    note_thread();
    if (auto* w = find(id)) w->icon = icon;
  }
  void set_theme(WindowId id, WindowTheme theme) override {
    note_thread();
    if (auto* w = find(id)) w->theme = theme;
  }
  std::expected<void, std::string> start_dragging(WindowId id) override {
    note_thread();
    auto* w = find(id);
    if (!w || !w->visible) return std::unexpected("the window is not visible");
    ++w->drags;
    return {};
  }
  void evaluate_script(WindowId id, std::string_view script) override {
    note_thread();
    if (auto* w = find(id)) {
      if (call_log) {
        auto described = call_log->describe_script ? call_log->describe_script(w->options.label, script) : std::nullopt;
        call_log->add(described ? *described : "script " + w->options.label + " " + std::string(script));
      }
      w->scripts.emplace_back(script);
    }
  }
  void deliver_message(WindowId id, std::string_view message_json) override {
    note_thread();
    if (auto* w = find(id)) {
      if (call_log) call_log->add("message " + w->options.label + " " + std::string(message_json));
      w->scripts.emplace_back(message_json);
    }
  }
  void dispatch_dom_event(WindowId id, std::string name, std::string detail_json) override {
    note_thread();
    if (auto* w = find(id)) {
      if (call_log) call_log->add("dom-event " + w->options.label + " " + name + " " + detail_json);
      w->dom_events.push_back({std::move(name), std::move(detail_json), w->scripts.size()});
    }
  }
  void reset_view(WindowId id) override {
    note_thread();
    if (auto* w = find(id)) {
      note("reset_view", *w);
      ++w->view_resets;
    }
  }
  void show_frozen_cover(WindowId id, FrozenFrame frame) override {
    note_thread();
    if (auto* w = find(id); w && frozen_frame_fits(frame)) {
      note("show_frozen_cover", *w, std::to_string(frame.width) + "x" + std::to_string(frame.height));
      w->cover = std::move(frame);
    }
  }
  // The fake page's picture is on the screen as soon as it is painted: the cover goes at once.
  // A backdrop (a cover with a marker) stays until hidden.
  void release_frozen_cover(WindowId id, std::chrono::milliseconds) override {
    note_thread();
    if (auto* w = find(id); w && w->cover && w->cover->marker.empty()) {
      note("release_frozen_cover", *w);
      w->cover.reset();
    }
  }
  void hide_frozen_cover(WindowId id) override {
    note_thread();
    if (auto* w = find(id)) {
      note("hide_frozen_cover", *w);
      w->cover.reset();
    }
  }
  // The fake page's picture is on the screen as soon as it is painted.
  void after_next_paint(WindowId id, std::function<void()> painted) override {
    note_thread();
    if (auto* w = find(id)) note("after_next_paint", *w);
    painted();
  }
  // The fake engine keeps no garbage: every request is a whole collection, counted.
  void release_page_memory(std::function<void(bool collected)> done) override {
    note_thread();
    ++page_memory_releases;
    if (done) done(true);
  }
  std::optional<NativeWindow> native_window(WindowId id) override {
    note_thread();
    if (!find(id)) return std::nullopt;
    return kNativeBase + id;
  }
  std::expected<void, std::string> relaunch() override {
    ++relaunches;
    return {};
  }

  // --- inspection (UI thread)
  // Native handles are apart from window ids, so mixing the two up shows in a test.
  static constexpr NativeWindow kNativeBase = 0x100000;
  Window* window(WindowId id) { return find(id); }
  Window* window_by_native(NativeWindow handle) {
    return handle > kNativeBase ? find(static_cast<WindowId>(handle - kNativeBase)) : nullptr;
  }
  Window* window_by_label(std::string_view label) {
    for (auto& [id, w] : windows_)
      if (!w.destroyed && w.options.label == label) return &w;
    return nullptr;
  }
  std::size_t live_windows() const {
    std::size_t n = 0;
    for (auto& [id, w] : windows_) n += w.destroyed ? 0 : 1;
    return n;
  }

  // --- the test plays the page, the user and the window manager (call on the UI thread)
  void drive_ipc(WindowId id, std::string text, std::optional<std::string> page_uri = std::nullopt) {
    auto* w = find(id);
    std::string uri = page_uri ? *page_uri : (w ? w->options.url : std::string());
    delegate_->on_ipc_message(id, uri, std::move(text));
  }
  void drive_page_committed(WindowId id) { delegate_->on_page_committed(id); }
  void drive_close_request(WindowId id) { delegate_->on_close_requested(id); }
  void drive_focus(WindowId id, bool focused) {
    if (auto* w = find(id)) w->focused = focused;
    delegate_->on_focus_changed(id, focused);
  }
  void drive_move(WindowId id, PhysicalPoint position) {
    if (auto* w = find(id)) w->position = position;
    delegate_->on_moved(id, position);
  }
  // The user lets go of a drag that took the window to `position`.
  void drive_drag_end(WindowId id, PhysicalPoint position) {
    if (auto* w = find(id)) w->position = position;
    delegate_->on_moved(id, position);
    delegate_->on_drag_ended(id, position);
  }
  void drive_resize(WindowId id, PhysicalSize size) {
    if (auto* w = find(id)) w->size = size;
    delegate_->on_resized(id, size);
  }
  void drive_scale(WindowId id, double scale) {
    auto* w = find(id);
    if (w) w->scale = scale;
    delegate_->on_scale_changed(id, scale, w ? w->size : PhysicalSize{});
  }
  void drive_external_navigation(WindowId id, std::string uri) {
    delegate_->on_external_navigation(id, std::move(uri));
  }
  // What a page received for one request; filled on the UI thread once the handler answered.
  struct SchemeReply {
    std::mutex mutex;
    std::optional<SchemeResponse> response;
    std::optional<SchemeResponse> take() {
      std::lock_guard lock(mutex);
      return std::move(response);
    }
  };
  // A page's request; the handler may answer later (then through the loop, see run_pending()).
  // Null when the scheme is unknown.
  std::shared_ptr<SchemeReply> start_scheme_request(const std::string& scheme, SchemeRequest request) {
    auto it = schemes.find(scheme);
    if (it == schemes.end()) return nullptr;
    auto reply = std::make_shared<SchemeReply>();
    it->second(request, SchemeResponder(*this, [reply](SchemeResponse response) {
                 std::lock_guard lock(reply->mutex);
                 reply->response = std::move(response);
               }));
    return reply;
  }
  // A request the handler answers at once: its answer; none when the scheme is unknown or the
  // handler has not answered yet.
  std::optional<SchemeResponse> drive_scheme_request(const std::string& scheme, SchemeRequest request) {
    auto reply = start_scheme_request(scheme, std::move(request));
    if (!reply) return std::nullopt;
    return reply->take();
  }

  std::map<std::string, SchemeHandler> schemes;
  std::filesystem::path data_directory;
  std::optional<std::string> create_failure;
  double default_scale = 1.0;
  int decoration_height = 30;
  int relaunches = 0;
  int page_memory_releases = 0;  // release_page_memory calls
  // Window operations made off the UI thread (the shell must never do that).
  std::atomic<int> calls_off_ui_thread{0};
  FakeCallLog* call_log = nullptr;

 private:
  Window* find(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end() || it->second.destroyed) return nullptr;
    return &it->second;
  }
  void note_thread() {
    if (!on_ui_thread()) ++calls_off_ui_thread;
  }
  // Shown or hidden, a veiled window is seen or gone as any other; a held lift is dropped.
  void end_veil(Window& w) {
    w.veiled = false;
    w.veil_lift = nullptr;
  }
  void note(std::string_view operation, const Window& w, std::string_view arguments = {}) {
    if (!call_log) return;
    std::string entry = std::string(operation) + " " + w.options.label;
    if (!arguments.empty()) entry += " " + std::string(arguments);
    call_log->add(std::move(entry));
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  std::thread::id ui_thread_;
  HostDelegate* delegate_ = nullptr;
  std::map<WindowId, Window> windows_;
  WindowId next_id_ = 1;
};

}  // namespace scorvel::platform::fake
