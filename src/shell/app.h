#pragma once
// The application shell: a builder that assembles plug-ins, managed state, handlers and URL
// schemes; the application handle with windows by label, events, command routing and the
// event loop. Platform facilities come in through platform::Platform; the window host is
// platform::Host.
//
// Threads: the thread that runs App::run (the process's main thread) is the UI thread. Window
// operations, events and state lookups may be called from any thread; whatever touches a window
// goes through the UI thread (inline when already there).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "shell/events.h"
#include "shell/in_order.h"
#include "shell/ipc.h"
#include "shell/json.h"
#include "shell/plugin.h"
#include "shell/task_runtime.h"
#include "shell/window_definition.h"

namespace scorvel::shell {

// Pages are served under this origin: scorvel://localhost/index.html#toolbar.
inline constexpr std::string_view kPageScheme = "scorvel";
inline constexpr std::string_view kPageOrigin = "scorvel://localhost";
// Set (to anything but "0") to enable the web inspector.
inline constexpr std::string_view kDevtoolsEnv = "SCORVEL_DEVTOOLS";

struct AppInfo {
  std::string name = "Scorvel";
  std::string version;     // "plugin:app|version"
  std::string identifier;  // names the default website-data folder
};

struct UriSchemeRequest {
  std::string uri;           // as the page asked for it
  std::string path;          // after the host, percent-encoding kept, without query
  std::string method;        // "GET"
  std::string window_label;  // the asking window; empty when unknown
};

// Serves the embedded pages: `path` is the request path ("/", "/index.html", "/assets/x.js").
using AssetResolver = std::function<platform::SchemeResponse(std::string_view path)>;
using UriSchemeHandler = std::function<platform::SchemeResponse(const UriSchemeRequest&)>;
// 404 "Not Found" as text, for schemes that have nothing to serve.
platform::SchemeResponse not_found_response();
using SetupHook = std::function<std::expected<void, std::string>(App&)>;
class Window;
using WindowEventHandler = std::function<void(Window& window, const WindowEvent& event)>;
using RunEventHandler = std::function<void(App& app, const RunEvent& event)>;
using EventListener = std::function<void(const Json& payload)>;
using ListenerId = std::uint64_t;

// A window known by its label. A cheap handle: it stays valid after the window is gone, and then
// every operation fails with "window not found".
class Window {
 public:
  Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  App& app() const { return *app_; }

  template <typename T>
  using Result = std::expected<T, std::string>;

  Result<void> show();           // and give it the focus
  Result<void> show_inactive();  // without taking the focus
  Result<void> hide();
  // Mapped but unseen, click-through and without the focus, its page painting on; refused where
  // no compositor draws the desktop (platform::Host::veil). show() and hide() end it.
  Result<void> veil();
  Result<bool> is_veiled();
  // Lifts the veil once the frozen cover's marker is drawn, or `at_latest` after; then `lifted`
  // runs on the UI thread (platform::Host::lift_veil).
  Result<void> lift_veil(std::chrono::milliseconds at_latest, std::function<void()> lifted);
  // Runs `shown` on the UI thread once the display server has the window on the screen, or
  // `at_latest` after; never when the window is hidden first (platform::Host::when_on_screen).
  Result<void> when_on_screen(std::chrono::milliseconds at_latest, std::function<void()> shown);
  // Asks to close: the window-event handlers see CloseRequested and may keep it open.
  Result<void> close();
  // Closes without asking.
  Result<void> destroy();

  Result<platform::PhysicalPoint> outer_position();
  Result<platform::PhysicalSize> outer_size();
  Result<platform::PhysicalSize> inner_size();
  Result<double> scale_factor();
  Result<void> set_position(platform::PhysicalPoint position);  // outer position
  Result<void> set_size(platform::PhysicalSize size);           // inner size
  Result<void> set_focus();
  Result<bool> is_focused();
  Result<bool> is_visible();
  Result<bool> is_enabled();
  Result<void> set_always_on_top(bool on_top);
  Result<bool> is_always_on_top();
  Result<void> raise();
  Result<void> set_ignore_cursor_events(bool ignore);
  Result<void> set_pointer_picture(std::optional<platform::PointerPicture> picture);
  Result<void> set_title(std::string title);
  Result<std::string> title();
  Result<void> set_icon(platform::RgbaImage icon);
  Result<void> set_theme(platform::WindowTheme theme);
  Result<void> start_dragging();
  // The desktop's handle of the window (for platform::Desktop).
  Result<platform::NativeWindow> native_window();
  // Runs a line of script in the page.
  Result<void> eval(std::string script);
  // A CustomEvent `name` on the page's window, with `detail` as its detail.
  Result<void> dispatch_dom_event(std::string_view name, const Json& detail = nullptr);
  // A still picture painted natively over the page until hidden (platform::Host).
  Result<void> show_frozen_cover(platform::FrozenFrame frame);
  Result<void> release_frozen_cover(std::chrono::milliseconds at_latest);
  Result<void> hide_frozen_cover();
  // Paints the window once more; `painted` runs on the UI thread once that frame is with the
  // display server (platform::Host).
  Result<void> after_next_paint(std::function<void()> painted);
  // The event to this window's page only.
  void emit(std::string_view event, Json payload);

 private:
  // Runs `f` on the window's id on the UI thread; a failure is logged at debug, once.
  template <typename F>
  auto with_id(std::string_view operation, F&& f) -> Result<std::invoke_result_t<F, platform::Host&, platform::WindowId>>;
  void log_failed(std::string_view operation, const std::string& error) const;

  App* app_;
  std::string label_;
};

namespace detail {

// One object per type; objects are never replaced or removed.
class StateStore {
 public:
  template <typename T>
  bool manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = objects_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) return false;
    it->second = std::shared_ptr<void>(std::move(object));
    return true;
  }
  template <typename T>
  T* find() const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

class ReplyChannel;
// What handles reach: the application until it begins to go away, and how many leases are out.
struct AppCell {
  std::mutex mutex;
  std::condition_variable returned;
  App* app = nullptr;
  int leases = 0;
};
struct HostBridge;
bool dispatch_core_command(App& app, std::string_view group, std::string_view command, CommandCall& call);

}  // namespace detail

// The application for as long as it is held: taken from an AppHandle, given back when it goes.
// The application does not go away while a lease is out, and no lock is held meanwhile. Hold it
// for one job's run at most: the application waits for it as it goes, so whatever the holder
// waits for must be bounded or end with the loop (waits for the UI thread do).
class Lease {
 public:
  Lease() = default;
  Lease(Lease&& other) noexcept : cell_(std::move(other.cell_)), app_(std::exchange(other.app_, nullptr)) {}
  Lease& operator=(Lease&& other) noexcept {
    if (this != &other) {
      give_back();
      cell_ = std::move(other.cell_);
      app_ = std::exchange(other.app_, nullptr);
    }
    return *this;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { give_back(); }

  explicit operator bool() const { return app_ != nullptr; }
  App& operator*() const { return *app_; }
  App* operator->() const { return app_; }

 private:
  friend class AppHandle;
  void give_back();
  std::shared_ptr<detail::AppCell> cell_;
  App* app_ = nullptr;
};

// The one way work that may outlive the application reaches it: pool jobs, threads and timers
// keep a handle (cheap to copy) and take a lease when they run. A lapsed lease (empty) means the
// program is ending: do nothing.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::weak_ptr<detail::AppCell> cell) : cell_(std::move(cell)) {}
  Lease lease() const;

 private:
  std::weak_ptr<detail::AppCell> cell_;
};

class Builder {
 public:
  explicit Builder(platform::Platform platform);

  Builder& info(AppInfo info);
  Builder& plugin(Plugin plugin);
  Builder& register_uri_scheme(std::string scheme, UriSchemeHandler handler);
  // The same for a handler that blocks (it reads files): it runs on the blocking-work pool, and
  // its answer reaches the page through the UI thread.
  Builder& register_blocking_uri_scheme(std::string scheme, UriSchemeHandler handler);
  // One object per type, looked up by type for the life of the application. Returns false and
  // keeps the first object when the type is already managed.
  template <typename T>
  bool manage(std::unique_ptr<T> object) {
    return state_->manage(std::shared_ptr<T>(std::move(object)));
  }
  // One object may be managed under each of the interfaces it implements.
  template <typename T>
  bool manage(std::shared_ptr<T> object) {
    return state_->manage(std::move(object));
  }
  template <typename T, typename... Args>
  bool manage_new(Args&&... args) {
    return manage(std::make_unique<T>(std::forward<Args>(args)...));
  }
  Builder& invoke_handler(CommandHandler handler);
  // Without one, calls from pages of the page origin pass and all others are refused.
  Builder& access_check(AccessCheck check);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);  // adds one; all of them see every event
  Builder& asset_resolver(AssetResolver resolver);
  // The web views' persistent website data; default: "<local data>/<identifier>/webview".
  Builder& data_directory(std::filesystem::path folder);
  Builder& default_window_icon(platform::RgbaImage icon);
  // Default: a thread pool with a blocking pool.
  Builder& task_runtime(std::shared_ptr<TaskRuntime> runtime);

  // Makes the application: registers the schemes, sets up the plug-ins in order. `windows` are
  // the manifest's windows; those marked `create` appear when the loop starts, before the set-up
  // hook runs.
  std::expected<std::unique_ptr<App>, std::string> build(std::vector<WindowDefinition> windows = {});

 private:
  friend class App;
  platform::Platform platform_;
  AppInfo info_;
  std::vector<Plugin> plugins_;
  struct SchemeRegistration {
    std::string scheme;
    UriSchemeHandler handler;
    bool blocking = false;
  };
  std::vector<SchemeRegistration> schemes_;
  std::shared_ptr<detail::StateStore> state_ = std::make_shared<detail::StateStore>();
  CommandHandler invoke_handler_;
  AccessCheck access_check_;
  SetupHook setup_;
  std::vector<WindowEventHandler> window_handlers_;
  AssetResolver asset_resolver_;
  std::optional<std::filesystem::path> data_directory_;
  std::optional<platform::RgbaImage> default_icon_;
  std::shared_ptr<TaskRuntime> runtime_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on the calling thread until exit(): creates the manifest's windows, runs
  // the set-up hook, then hands every loop event to `handler`. Returns the exit code, or
  // "Failed to setup app: {error}" when the set-up hook failed.
  std::expected<int, std::string> run(RunEventHandler handler = {});

  // Windows.
  std::expected<Window, std::string> create_window(WindowDefinition definition);
  std::optional<Window> get_window(std::string_view label);
  std::vector<std::string> window_labels();
  // The pages' engine collects what their scripts let go (platform::Host); `done`, on the UI
  // thread, hears whether a whole collection was made. From any thread.
  void release_page_memory(std::function<void(bool collected)> done = {});

  // Events to pages. emit() reaches every page that listens for the name (once each) and the
  // native listeners; emit_to() only the page of that window.
  void emit(std::string_view event, Json payload);
  void emit_to(std::string_view label, std::string_view event, Json payload);
  // emit_to that waits for the UI thread and says why nothing was delivered: no such window, or
  // its page does not listen for the event.
  std::expected<void, std::string> emit_to_listening(std::string_view label, std::string_view event, Json payload);
  // The page of that window listens for the event (since its current load).
  bool page_listens(std::string_view label, std::string_view event);
  ListenerId listen(std::string event, EventListener listener);
  void unlisten(ListenerId id);

  // Threads.
  void post_to_ui(std::function<void()> task);
  bool on_ui_thread() const;
  // Runs `f` on the UI thread and returns its result; inline when called there. Fails when the
  // loop has ended (or ends before `f` ran).
  template <typename F>
  auto run_on_ui_and_wait(F&& f) -> std::expected<std::invoke_result_t<F>, std::string>;
  TaskRuntime& tasks() { return *runtime_; }
  // For a writer of the process that outlives the application: it holds the runtime only while a
  // job is handed in.
  std::weak_ptr<TaskRuntime> tasks_handle() const { return runtime_; }
  // Runs `body` on the blocking-work pool, its thread named `name` for the operating system while
  // it runs; the error text when it cannot start. Tests replace the starter (set_job_starter).
  std::expected<void, std::string> start_named_job(std::string name, std::function<void()> body);
  using JobStarter = std::function<std::expected<void, std::string>(std::string name, std::function<void()> body)>;
  void set_job_starter(JobStarter starter);

  // Runs `task` on the UI thread once `delay` has passed on the platform's scheduler; nothing
  // when the application is gone by then. The id cancels it until it fires; 0 when there is no
  // scheduler (nothing will run).
  platform::TimerId run_on_ui_after(std::chrono::milliseconds delay, std::function<void(App&)> task);
  bool cancel_timer(platform::TimerId id);
  // Stopped once the application begins to go: a job that waits for long (a click, a deadline)
  // stops on it too, so the runtime's shutdown does not wait for it.
  std::stop_token going() const { return going_.get_token(); }

  // Time for every timing rule: the platform's clock (the system's when it has none).
  std::chrono::steady_clock::time_point now() const;
  void sleep_for(std::chrono::milliseconds duration) const;

  // The handle for work that may outlive the application.
  AppHandle handle() const { return AppHandle(cell_); }
  // Lets the runtime's work end (it still gets leases), then refuses new leases and waits for those
  // out; done as the application goes, or earlier once the loop has ended. Off the pools, unleased.
  void close_handle();

  // Managed state.
  template <typename T>
  T* try_state() const {
    return state_->find<T>();
  }
  // The object of type T; ends the program when none is managed (a wiring fault).
  template <typename T>
  T& state() const {
    if (T* object = try_state<T>()) return *object;
    missing_state(typeid(T).name());
  }
  template <typename T>
  bool manage(std::unique_ptr<T> object) {
    return state_->manage(std::shared_ptr<T>(std::move(object)));
  }
  template <typename T>
  bool manage(std::shared_ptr<T> object) {
    return state_->manage(std::move(object));
  }

  // Ends the loop with `code` after the ExitRequested run event (which may prevent it).
  void exit(int code);
  // Ends the loop and starts the program again once the plug-ins' exit hooks have run.
  void restart();

  const AppInfo& info() const { return info_; }
  const platform::Platform& platform() const { return platform_; }
  platform::Host& host() const { return *platform_.host; }

  // Routes one call as a page's call would be routed (access check, built-in groups, then the
  // program's handler); used by the page channel and by tests.
  void dispatch(CommandCall call, bool local_origin);

 private:
  friend class Builder;
  friend class Window;
  friend struct detail::HostBridge;
  friend class detail::ReplyChannel;
  friend bool detail::dispatch_core_command(App&, std::string_view, std::string_view, CommandCall&);

  struct WindowRecord {
    platform::WindowId id = 0;
    std::string label;
    std::uint64_t generation = 1;              // counts page loads
    std::uint64_t called_generation = 0;       // the last page load that called in
    std::map<ListenerId, std::string> events;  // the page's listeners: id -> event name
    bool listens(std::string_view event) const;
  };
  struct NativeListener {
    std::string event;
    EventListener listener;
  };

  explicit App(Builder& builder);
  [[noreturn]] static void missing_state(const char* type);

  std::expected<void, std::string> run_on_ui_erased(std::function<void()> f);
  void post_guarded(std::function<void()> task);
  // UI thread only.
  WindowRecord* record(std::string_view label);
  WindowRecord* record(platform::WindowId id);
  std::expected<Window, std::string> create_window_here(WindowDefinition definition);
  void request_close_here(const std::string& label);
  void window_event(const std::string& label, WindowEvent event);
  // Messages to the pages go out in the order they were sent: `write` makes the text (on a
  // worker when `large`, or on the calling thread off the UI thread) and `send` hands it over on
  // the UI thread once everything sent before it has gone.
  void write_out(bool large, std::function<std::string()> write, std::function<void(const std::string&)> send);
  void deliver(std::string label, std::uint64_t generation, Json message);
  void emit_here(const std::string& event, const std::string& text, const Json& payload);
  void page_event(const std::string& label, std::string_view event, const Json& payload);
  // A page's message is read (on a worker when large) and answered in the order messages came.
  struct PageMessage;
  void on_ipc_message(platform::WindowId id, std::string_view page_uri, std::string text);
  static void read_page_message(PageMessage& message, std::string_view text);
  void answer_page_message(PageMessage& message);
  void exit_here(int code, bool restart);
  std::string page_url(const std::string& url) const;
  std::string label_of(std::optional<platform::WindowId> id);

  platform::Platform platform_;
  AppInfo info_;
  std::vector<Plugin> plugins_;
  std::shared_ptr<detail::StateStore> state_;
  CommandHandler invoke_handler_;
  AccessCheck access_check_;
  SetupHook setup_;
  std::vector<WindowEventHandler> window_handlers_;
  RunEventHandler run_handler_;
  std::vector<WindowDefinition> manifest_windows_;
  std::optional<platform::RgbaImage> default_icon_;
  std::shared_ptr<TaskRuntime> runtime_;
  std::unique_ptr<detail::HostBridge> bridge_;
  std::shared_ptr<detail::ReplyChannel> replies_;
  std::shared_ptr<detail::AppCell> cell_ = std::make_shared<detail::AppCell>();
  std::mutex job_starter_mutex_;
  JobStarter job_starter_;

  // UI thread only.
  std::map<std::string, WindowRecord, std::less<>> windows_;
  InOrder incoming_;  // the pages' messages, read and answered in the order they came
  InOrder outgoing_;  // replies and events to the pages, sent in the order they were made

  std::mutex listeners_mutex_;
  std::map<ListenerId, NativeListener> native_listeners_;
  std::atomic<ListenerId> next_listener_{1};

  // Stopped when the application goes: its callers waiting for the UI thread give up.
  std::stop_source going_;
  std::atomic<bool> restart_{false};
};

// --- templates

template <typename F>
auto App::run_on_ui_and_wait(F&& f) -> std::expected<std::invoke_result_t<F>, std::string> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    return run_on_ui_erased(std::function<void()>(std::forward<F>(f)));
  } else {
    std::optional<R> result;
    auto ran = run_on_ui_erased([&] { result.emplace(f()); });
    if (!ran) return std::unexpected(std::move(ran.error()));
    return std::move(*result);
  }
}

template <typename F>
auto Window::with_id(std::string_view operation, F&& f)
    -> Result<std::invoke_result_t<F, platform::Host&, platform::WindowId>> {
  using R = std::invoke_result_t<F, platform::Host&, platform::WindowId>;
  auto outcome = app_->run_on_ui_and_wait([&]() -> Result<R> {
    auto* rec = app_->record(label_);
    if (!rec) return std::unexpected(std::string("window not found"));
    if constexpr (std::is_void_v<R>) {
      f(app_->host(), rec->id);
      return {};
    } else {
      return f(app_->host(), rec->id);
    }
  });
  Result<R> result = outcome ? std::move(*outcome) : Result<R>(std::unexpected(std::move(outcome.error())));
  if (!result) log_failed(operation, result.error());
  return result;
}

}  // namespace scorvel::shell
