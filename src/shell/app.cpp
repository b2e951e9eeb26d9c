#include "shell/app.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "platform/file.h"
#include "platform/thread.h"
#include "shell/page_channel.h"
#include "util/log.h"
#include "util/strict_json.h"

namespace scorvel::shell {

namespace {

// The shell's own log target: outside "scorvel_lib", so the program's default filter hides it.
constexpr std::string_view kLog = "scorvel_shell";

bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  return std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

struct UriParts {
  std::string_view host;
  std::string_view path;  // without query and fragment; "/" when empty
};

UriParts split_uri(std::string_view uri) {
  UriParts parts;
  auto scheme_end = uri.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
  auto host_end = rest.find_first_of("/?#");
  parts.host = rest.substr(0, host_end);
  std::string_view path = host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end);
  path = path.substr(0, path.find_first_of("?#"));
  parts.path = path.empty() ? std::string_view("/") : path;
  return parts;
}

// How much of an over-long page message is read for its call's id and name.
constexpr std::size_t kCallHeadBytes = 4096;

// Picks the top-level "id" and "cmd" (when they are plain values) out of the first bytes of an
// over-long page message; the pages write them first. The rest, cut off, is not read.
class CallHead : public json::PlainSaxTypes {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return --depth_ > 0; }
  bool end_array() { return --depth_ > 0; }
  bool key(string_t& key) {
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json found() { return std::move(found_); }

 private:
  bool open() {
    if (depth_ == 0) found_ = Json::object();
    ++depth_;
    return true;
  }
  bool put(Json value) {
    if (depth_ == 1 && (key_ == "id" || key_ == "cmd")) found_[key_] = std::move(value);
    return depth_ > 0;
  }

  int depth_ = 0;
  std::string key_;
  Json found_;
};

Json call_head(std::string_view text) {
  CallHead head;
  text = text.substr(0, kCallHeadBytes);
  nlohmann::json::sax_parse(text.begin(), text.end(), &head);
  return head.found();
}

// The call's id and name from a message that the strict reading refused; none unless the message
// is JSON at all. Read as plain JSON, whose objects are looked up in logarithmic time (an
// order-keeping object's lookup would make a message of many keys take quadratic time).
Json loose_call(std::string_view text) {
  auto loose = nlohmann::json::parse(text, nullptr, false);
  if (loose.is_discarded() || !loose.is_object()) return Json();
  Json call = Json::object();
  for (const char* key : {"id", "cmd"}) {
    if (auto it = loose.find(key); it != loose.end()) call[key] = Json(*it);
  }
  return call;
}

// Runs a handler of the program at the boundary to the host: a throw is logged, not propagated
// into the native loop.
template <typename F>
void guarded(std::string_view what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log::warn(kLog, "{} failed: {}", what, e.what());
  } catch (...) {
    log::warn(kLog, "{} failed", what);
  }
}

}  // namespace

namespace detail {

class ReplyChannel {
 public:
  explicit ReplyChannel(App* app) : app_(app) {}
  void send(const std::string& label, std::uint64_t generation, Json message) {
    std::lock_guard lock(mutex_);
    if (app_) app_->deliver(label, generation, std::move(message));
  }
  void detach() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
  }

 private:
  std::mutex mutex_;
  App* app_;
};

struct ReplyState {
  std::atomic<bool> answered{false};
  std::string command;
  Reply::Sink sink;
  std::weak_ptr<ReplyChannel> channel;
  std::string label;
  std::uint64_t generation = 0;
  Json id;

  void send(bool ok, Json value) {
    if (sink) {
      sink(ok, value);
      return;
    }
    auto target = channel.lock();
    if (!target) return;
    Json message = {{"kind", "reply"}, {"id", id}, {"ok", ok}};
    message[ok ? "value" : "error"] = std::move(value);
    target->send(label, generation, std::move(message));
  }

  ~ReplyState() {
    if (!answered.exchange(true)) {
      guarded("Answering a dropped call",
              [&] { send(false, fmt::format("Command {} ended without a reply", command)); });
    }
  }
};

struct HostBridge final : platform::HostDelegate {
  explicit HostBridge(App& owner) : app(owner) {}

  void on_ipc_message(platform::WindowId window, std::string_view page_uri, std::string text) override {
    app.on_ipc_message(window, page_uri, std::move(text));
  }
  void on_page_committed(platform::WindowId window) override {
    if (auto* rec = app.record(window)) {
      ++rec->generation;
      rec->events.clear();
    }
  }
  void on_close_requested(platform::WindowId window) override {
    if (auto* rec = app.record(window)) app.request_close_here(std::string(rec->label));
  }
  void on_destroyed(platform::WindowId window) override {
    auto* rec = app.record(window);
    if (!rec) return;
    std::string label = rec->label;
    app.windows_.erase(label);
    app.window_event(label, {.kind = WindowEventKind::Destroyed});
  }
  void on_focus_changed(platform::WindowId window, bool focused) override {
    auto* rec = app.record(window);
    if (!rec) return;
    std::string label = rec->label;
    app.window_event(label, {.kind = WindowEventKind::Focused, .focused = focused});
    app.page_event(label, "shell://focus", focused);
  }
  void on_moved(platform::WindowId window, platform::PhysicalPoint position) override {
    auto* rec = app.record(window);
    if (!rec) return;
    std::string label = rec->label;
    app.window_event(label, {.kind = WindowEventKind::Moved, .position = position});
    app.page_event(label, "shell://move", Json{{"x", position.x}, {"y", position.y}});
  }
  void on_drag_ended(platform::WindowId window, platform::PhysicalPoint position) override {
    auto* rec = app.record(window);
    if (!rec) return;
    std::string label = rec->label;
    app.window_event(label, {.kind = WindowEventKind::DragEnded, .position = position});
  }
  void on_resized(platform::WindowId window, platform::PhysicalSize size) override {
    auto* rec = app.record(window);
    if (!rec) return;
    std::string label = rec->label;
    app.window_event(label, {.kind = WindowEventKind::Resized, .size = size});
    app.page_event(label, "shell://resize", Json{{"width", size.width}, {"height", size.height}});
  }
  void on_scale_changed(platform::WindowId window, double scale, platform::PhysicalSize size) override {
    auto* rec = app.record(window);
    if (!rec) return;
    std::string label = rec->label;
    app.window_event(label,
                     {.kind = WindowEventKind::ScaleFactorChanged, .size = size, .scale_factor = scale});
    app.page_event(label, "shell://scale-change",
                   Json{{"scaleFactor", scale}, {"size", {{"width", size.width}, {"height", size.height}}}});
  }
  void on_external_navigation(platform::WindowId window, std::string uri) override {
    if (!app.record(window)) return;
    for (auto& plugin : app.plugins_) {
      if (plugin.on_external_navigation)
        guarded("Plug-in navigation hook", [&] { plugin.on_external_navigation(app, uri); });
    }
  }

  App& app;
};

}  // namespace detail

// --- Lease

void Lease::give_back() {
  if (!app_) return;
  app_ = nullptr;
  std::lock_guard lock(cell_->mutex);
  if (--cell_->leases == 0) cell_->returned.notify_all();
  cell_.reset();
}

Lease AppHandle::lease() const {
  Lease lease;
  auto cell = cell_.lock();
  if (!cell) return lease;
  std::lock_guard lock(cell->mutex);
  if (!cell->app) return lease;
  ++cell->leases;
  lease.app_ = cell->app;
  lease.cell_ = std::move(cell);
  return lease;
}

// --- Reply

void Reply::ok(Json value) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->send(true, std::move(value));
}

void Reply::error(std::string text) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->send(false, Json(std::move(text)));
}

bool Reply::answered() const { return !state_ || state_->answered.load(); }

Reply Reply::to(Sink sink, std::string command) {
  auto state = std::make_shared<detail::ReplyState>();
  state->sink = std::move(sink);
  state->command = std::move(command);
  return Reply(std::move(state));
}

namespace {
// The handler's answer, made readable by the pages' canvases (CORS); 500 when it threw.
platform::SchemeResponse answer_scheme_request(const UriSchemeHandler& handler, const UriSchemeRequest& request) {
  platform::SchemeResponse response;
  response.status = 500;
  guarded("URL scheme handler", [&] { response = handler(request); });
  bool has_cors = std::ranges::any_of(response.headers, [](const auto& header) {
    std::string name = header.first;
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "access-control-allow-origin";
  });
  if (!has_cors) response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  return response;
}
}  // namespace

// --- Builder

Builder::Builder(platform::Platform platform) : platform_(platform) {}

Builder& Builder::info(AppInfo info) {
  info_ = std::move(info);
  return *this;
}
Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::register_uri_scheme(std::string scheme, UriSchemeHandler handler) {
  schemes_.push_back({std::move(scheme), std::move(handler), false});
  return *this;
}
Builder& Builder::register_blocking_uri_scheme(std::string scheme, UriSchemeHandler handler) {
  schemes_.push_back({std::move(scheme), std::move(handler), true});
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::access_check(AccessCheck check) {
  access_check_ = std::move(check);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_handlers_.push_back(std::move(handler));
  return *this;
}
Builder& Builder::asset_resolver(AssetResolver resolver) {
  asset_resolver_ = std::move(resolver);
  return *this;
}
Builder& Builder::data_directory(std::filesystem::path folder) {
  data_directory_ = std::move(folder);
  return *this;
}
Builder& Builder::default_window_icon(platform::RgbaImage icon) {
  default_icon_ = std::move(icon);
  return *this;
}
Builder& Builder::task_runtime(std::shared_ptr<TaskRuntime> runtime) {
  runtime_ = std::move(runtime);
  return *this;
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(std::vector<WindowDefinition> windows) {
  if (!platform_.host) return std::unexpected(std::string("no window host"));
  for (const auto& definition : windows) {
    if (!valid_label(definition.label))
      return std::unexpected(fmt::format(
          "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_` (got `{}`)",
          definition.label));
  }
  std::unique_ptr<App> app(new App(*this));
  app->manifest_windows_ = std::move(windows);
  auto& host = app->host();
  host.set_delegate(app->bridge_.get());

  if (data_directory_) {
    host.set_data_directory(*data_directory_);
  } else if (platform_.system) {
    if (auto local = platform_.system->known_folder(platform::KnownFolder::LocalAppData)) {
      const AppInfo& info = app->info_;
      std::string folder = info.identifier.empty() ? info.name : info.identifier;
      host.set_data_directory(*local / folder / "webview");
    }
  }

  const AppHandle handle = app->handle();
  host.register_scheme(std::string(kPageScheme),
                       [handle, resolver = asset_resolver_](const platform::SchemeRequest& request,
                                                            platform::SchemeResponder responder) {
                         auto parts = split_uri(request.uri);
                         auto lease = handle.lease();
                         if (!lease || !resolver || parts.host != "localhost")
                           return responder.respond(not_found_response());
                         platform::SchemeResponse response = not_found_response();
                         guarded("Page request", [&] { response = resolver(parts.path); });
                         responder.respond(std::move(response));
                       });
  for (auto& [scheme, handler, blocking] : schemes_) {
    host.register_scheme(scheme, [handle, handler = std::move(handler), blocking = blocking](
                                     const platform::SchemeRequest& request, platform::SchemeResponder responder) {
      auto lease = handle.lease();
      if (!lease) return responder.respond(not_found_response());
      UriSchemeRequest ours;
      ours.uri = request.uri;
      ours.path = std::string(split_uri(request.uri).path);
      ours.method = request.method;
      ours.window_label = lease->label_of(request.window);
      if (!blocking) return responder.respond(answer_scheme_request(handler, ours));
      // A job the runtime drops at quit drops the responder with it, which answers the page.
      lease->tasks().spawn_blocking([handle, handler, ours = std::move(ours),
                                     responder = std::make_shared<platform::SchemeResponder>(std::move(responder))] {
        responder->respond(handle.lease() ? answer_scheme_request(handler, ours) : not_found_response());
      });
    });
  }

  for (auto& plugin : app->plugins_) {
    if (!plugin.setup) continue;
    std::expected<void, std::string> result;
    try {
      result = plugin.setup(*app);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string(e.what()));
    }
    if (!result) return std::unexpected(fmt::format("plugin {} failed to initialize: {}", plugin.name, result.error()));
  }
  return app;
}

// --- App

App::App(Builder& builder)
    : platform_(builder.platform_),
      info_(std::move(builder.info_)),
      plugins_(std::move(builder.plugins_)),
      state_(builder.state_),
      invoke_handler_(std::move(builder.invoke_handler_)),
      access_check_(std::move(builder.access_check_)),
      setup_(std::move(builder.setup_)),
      window_handlers_(std::move(builder.window_handlers_)),
      default_icon_(std::move(builder.default_icon_)),
      runtime_(builder.runtime_),
      bridge_(std::make_unique<detail::HostBridge>(*this)),
      replies_(std::make_shared<detail::ReplyChannel>(this)) {
  cell_->app = this;
  if (!runtime_) {
    unsigned cores = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
    runtime_ = make_thread_pool_runtime(cores, 8);
  }
  runtime_->set_ui_thread_probe([host = platform_.host] { return host->on_ui_thread(); });
  platform::set_disk_probe([host = platform_.host] { return host->on_ui_thread(); });
}

App::~App() {
  // Callers still waiting for the UI thread give up: the loop may never run again for them.
  // Then the leases are given back and no new one is handed out.
  going_.request_stop();
  close_handle();
  replies_->detach();
  auto& h = host();
  h.set_delegate(nullptr);
  if (h.on_ui_thread()) {
    for (auto& [label, rec] : windows_) h.destroy_window(rec.id);
  }
  windows_.clear();
  // The work already handed in ends (its waits for the UI thread fail, its replies go into the
  // detached channel) while the application is still whole; later work is refused, and a write
  // refused now runs here: the loop has ended, nothing waits for this thread any more.
  platform::set_disk_probe({});
  runtime_->shutdown();
  runtime_->set_ui_thread_probe({});
}

void App::missing_state(const char* type) {
  std::fprintf(stderr, "state not managed for type %s; use Builder::manage first\n", type);
  std::abort();
}

bool App::WindowRecord::listens(std::string_view event) const {
  return std::ranges::any_of(events, [&](const auto& entry) { return entry.second == event; });
}

App::WindowRecord* App::record(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

App::WindowRecord* App::record(platform::WindowId id) {
  for (auto& [label, rec] : windows_)
    if (rec.id == id) return &rec;
  return nullptr;
}

std::string App::label_of(std::optional<platform::WindowId> id) {
  if (!id) return {};
  auto* rec = record(*id);
  return rec ? rec->label : std::string();
}

std::string App::page_url(const std::string& url) const {
  if (url.find("://") != std::string::npos) return url;
  std::string_view path = url;
  while (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}/{}", kPageOrigin, path);
}

// --- threads

bool App::on_ui_thread() const { return host().on_ui_thread(); }

void App::post_guarded(std::function<void()> task) {
  host().post([handle = handle(), task = std::move(task)] {
    if (auto lease = handle.lease()) guarded("Posted task", task);
  });
}

void App::close_handle() {
  std::unique_lock lock(cell_->mutex);
  cell_->app = nullptr;
  cell_->returned.wait(lock, [&] { return cell_->leases == 0; });
}

std::expected<void, std::string> App::start_named_job(std::string name, std::function<void()> body) {
  JobStarter starter;
  {
    std::lock_guard lock(job_starter_mutex_);
    starter = job_starter_;
  }
  if (starter) return starter(std::move(name), std::move(body));
  // The pool's thread carries the job's name while it runs.
  const bool queued = runtime_->spawn_blocking([name = std::move(name), body = std::move(body)] {
    if (!name.empty()) platform::set_os_thread_name(name);
    body();
    if (!name.empty()) platform::set_os_thread_name("scorvel-blocking");
  });
  if (!queued) return std::unexpected(std::string(kDropped));
  return {};
}

void App::set_job_starter(JobStarter starter) {
  std::lock_guard lock(job_starter_mutex_);
  job_starter_ = std::move(starter);
}

platform::TimerId App::run_on_ui_after(std::chrono::milliseconds delay, std::function<void(App&)> task) {
  platform::Scheduler* scheduler = platform_.scheduler;
  if (!scheduler) return 0;
  // The timer thread may outlive the application: it reaches it only through the handle.
  return scheduler->schedule_after(delay, [handle = handle(), task = std::move(task)] {
    if (auto lease = handle.lease()) {
      App& owner = *lease;
      owner.post_to_ui([&owner, task] { task(owner); });
    }
  });
}

bool App::cancel_timer(platform::TimerId id) {
  platform::Scheduler* scheduler = platform_.scheduler;
  return scheduler && id != 0 && scheduler->cancel(id);
}

std::chrono::steady_clock::time_point App::now() const {
  if (platform::Clock* clock = platform_.clock) return clock->now();
  return std::chrono::steady_clock::now();
}

void App::sleep_for(std::chrono::milliseconds duration) const {
  if (duration.count() <= 0) return;
  if (platform::Clock* clock = platform_.clock) {
    clock->sleep_for(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

void App::post_to_ui(std::function<void()> task) { post_guarded(std::move(task)); }

std::expected<void, std::string> App::run_on_ui_erased(std::function<void()> f) {
  if (!host().run_and_wait(std::move(f), going_.get_token()))
    return std::unexpected(std::string("the event loop is not running"));
  return {};
}

// --- run

std::expected<int, std::string> App::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  std::optional<std::string> setup_error;
  post_guarded([this, &setup_error] {
    for (const auto& definition : manifest_windows_) {
      if (!definition.create) continue;
      auto made = create_window_here(definition);
      if (!made) {
        setup_error = fmt::format("Failed to setup app: window `{}`: {}", definition.label, made.error());
        host().quit(1);
        return;
      }
    }
    if (setup_) {
      std::expected<void, std::string> result;
      try {
        result = setup_(*this);
      } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
      }
      if (!result) {
        setup_error = "Failed to setup app: " + result.error();
        host().quit(1);
        return;
      }
    }
    if (run_handler_) guarded("Run-event handler", [&] { run_handler_(*this, {.kind = RunEventKind::Ready}); });
  });

  int code = host().run();

  if (!setup_error && run_handler_)
    guarded("Run-event handler", [&] { run_handler_(*this, {.kind = RunEventKind::Exit, .exit_code = code}); });
  for (auto& plugin : plugins_) {
    if (plugin.on_exit) guarded("Plug-in exit hook", [&] { plugin.on_exit(*this); });
  }
  if (setup_error) return std::unexpected(*setup_error);
  if (restart_) {
    if (auto relaunched = host().relaunch(); !relaunched)
      log::error(kLog, "Failed to restart the application: {}", relaunched.error());
  }
  return code;
}

void App::exit(int code) {
  post_guarded([this, code] { exit_here(code, false); });
}

void App::restart() {
  post_guarded([this] { exit_here(0, true); });
}

void App::exit_here(int code, bool restart) {
  if (restart) {
    restart_ = true;
  } else if (run_handler_) {
    RunEvent event{.kind = RunEventKind::ExitRequested, .exit_code = code};
    event.prevented_ = std::make_shared<bool>(false);
    guarded("Run-event handler", [&] { run_handler_(*this, event); });
    if (*event.prevented_) return;
  }
  host().quit(code);
}

// --- windows

std::expected<Window, std::string> App::create_window(WindowDefinition definition) {
  auto made = run_on_ui_and_wait([&] { return create_window_here(std::move(definition)); });
  if (!made) return std::unexpected(made.error());
  return *made;
}

std::expected<Window, std::string> App::create_window_here(WindowDefinition definition) {
  if (!valid_label(definition.label))
    return std::unexpected(std::string(
        "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`"));
  if (record(definition.label))
    return std::unexpected(fmt::format("a window with label `{}` already exists", definition.label));
  platform::WebWindowOptions options;
  options.label = definition.label;
  options.url = page_url(definition.url);
  options.title = definition.title;
  options.width = definition.width;
  options.height = definition.height;
  options.min_width = definition.min_width;
  options.min_height = definition.min_height;
  options.x = definition.x;
  options.y = definition.y;
  options.center = definition.center;
  options.transparent = definition.transparent;
  options.decorations = definition.decorations;
  options.always_on_top = definition.always_on_top;
  options.skip_taskbar = definition.skip_taskbar;
  options.resizable = definition.resizable;
  options.shadow = definition.shadow;
  options.focus = definition.focus;
  options.keyboard = definition.keyboard;
  options.visible = definition.visible;
  options.paint_when_drawn = definition.paint_when_drawn;
  options.icon = definition.icon ? definition.icon : default_icon_;
  if (platform_.system) {
    auto devtools = platform_.system->env(kDevtoolsEnv);
    options.devtools = devtools && !devtools->empty() && *devtools != "0";
  }
  auto id = host().create_window(options);
  if (!id) return std::unexpected(id.error());
  windows_[definition.label] = WindowRecord{.id = *id, .label = definition.label};
  return Window(*this, definition.label);
}

std::optional<Window> App::get_window(std::string_view label) {
  auto found = run_on_ui_and_wait([&] { return record(label) != nullptr; });
  if (!found || !*found) return std::nullopt;
  return Window(*this, std::string(label));
}

std::vector<std::string> App::window_labels() {
  auto labels = run_on_ui_and_wait([&] {
    std::vector<std::string> out;
    for (auto& [label, rec] : windows_) out.push_back(label);
    return out;
  });
  return labels ? *labels : std::vector<std::string>{};
}

void App::request_close_here(const std::string& label) {
  if (!record(label)) return;
  WindowEvent event{.kind = WindowEventKind::CloseRequested};
  event.prevented_ = std::make_shared<bool>(false);
  window_event(label, event);
  if (*event.prevented_) return;
  if (auto* rec = record(label)) host().destroy_window(rec->id);
}

void App::window_event(const std::string& label, WindowEvent event) {
  Window window(*this, label);
  for (auto& handler : window_handlers_) guarded("Window-event handler", [&] { handler(window, event); });
}

// --- events

void App::deliver(std::string label, std::uint64_t generation, Json message) {
  if (on_ui_thread()) {
    deliver_here(label, generation, message);
    return;
  }
  post_guarded([this, label = std::move(label), generation, message = std::move(message)] {
    deliver_here(label, generation, message);
  });
}

void App::deliver_here(const std::string& label, std::uint64_t generation, const Json& message) {
  auto* rec = record(label);
  // A reply to a page that has since been replaced would reach the wrong call.
  if (!rec || (generation != 0 && rec->generation != generation)) return;
  host().evaluate_script(rec->id, delivery_script(message));
}

void App::page_event(const std::string& label, std::string_view event, const Json& payload) {
  auto* rec = record(label);
  if (!rec || !rec->listens(event)) return;
  host().evaluate_script(rec->id, delivery_script({{"kind", "event"}, {"event", event}, {"payload", payload}}));
}

void App::emit(std::string_view event, Json payload) {
  if (on_ui_thread()) {
    emit_here(std::string(event), payload);
    return;
  }
  post_guarded([this, event = std::string(event), payload = std::move(payload)] { emit_here(event, payload); });
}

void App::emit_to(std::string_view label, std::string_view event, Json payload) {
  if (on_ui_thread()) {
    emit_to_here(std::string(label), std::string(event), payload);
    return;
  }
  post_guarded([this, label = std::string(label), event = std::string(event), payload = std::move(payload)] {
    emit_to_here(label, event, payload);
  });
}

std::expected<void, std::string> App::emit_to_listening(std::string_view label, std::string_view event, Json payload) {
  auto outcome = run_on_ui_and_wait([&]() -> std::expected<void, std::string> {
    auto* rec = record(label);
    if (!rec) return std::unexpected(std::string("window not found"));
    if (!rec->listens(event)) return std::unexpected(fmt::format("the page does not listen for {}", event));
    page_event(rec->label, event, payload);
    return {};
  });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return *outcome;
}

void App::emit_here(const std::string& event, const Json& payload) {
  std::vector<std::string> labels;
  for (auto& [label, rec] : windows_)
    if (rec.listens(event)) labels.push_back(label);
  for (auto& label : labels) page_event(label, event, payload);
  std::vector<EventListener> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& [id, entry] : native_listeners_)
      if (entry.event == event) listeners.push_back(entry.listener);
  }
  for (auto& listener : listeners) guarded("Event listener", [&] { listener(payload); });
}

void App::emit_to_here(const std::string& label, const std::string& event, const Json& payload) {
  page_event(label, event, payload);
}

ListenerId App::listen(std::string event, EventListener listener) {
  ListenerId id = next_listener_++;
  std::lock_guard lock(listeners_mutex_);
  native_listeners_[id] = {std::move(event), std::move(listener)};
  return id;
}

void App::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  native_listeners_.erase(id);
}

// --- commands

void App::on_ipc_message(platform::WindowId id, std::string_view page_uri, std::string text) {
  auto* rec = record(id);
  if (!rec) return;
  std::string label = rec->label;
  std::uint64_t generation = rec->generation;
  if (rec->called_generation != generation) {
    // When a page's own script is up and running (start-up timing).
    rec->called_generation = generation;
    log::debug(kLog, "First call from the page of window {} (load {})", label, generation);
  }

  // A message beyond the bound is not read; its call is answered when its first bytes name it.
  const bool too_long = text.size() > kMaxPageMessageBytes;
  std::expected<Json, json::JsonError> parsed = std::unexpected(json::JsonError{});
  if (!too_long) parsed = json::parse_strict<Json>(text);
  Json envelope = parsed ? std::move(*parsed) : too_long ? call_head(text) : loose_call(text);
  if (!envelope.is_object() || !envelope.contains("id")) {
    log::debug(kLog, "Dropped a page message without a call id from window {}", label);
    return;
  }
  auto state = std::make_shared<detail::ReplyState>();
  state->channel = replies_;
  state->label = label;
  state->generation = generation;
  state->id = envelope["id"];
  auto cmd = envelope.find("cmd");
  state->command = cmd != envelope.end() && cmd->is_string() ? cmd->get<std::string>() : std::string();
  Reply reply(std::move(state));
  if (too_long) {
    reply.error(fmt::format("invalid IPC message: {} bytes, more than the {} a message may hold", text.size(),
                            kMaxPageMessageBytes));
    return;
  }
  const bool has_command = cmd != envelope.end() && cmd->is_string();
  // A key given twice inside the arguments is an error of that argument, answered as such; any
  // other unreadable message is refused as a whole.
  std::optional<std::string> refused_args;
  if (!parsed) {
    const auto& error = parsed.error();
    const bool in_args = !error.duplicate_key.empty() && !error.path.empty() && error.path[0] == "args";
    if (!in_args || !has_command) {
      reply.error("invalid IPC message: " + error.display());
      return;
    }
    const std::string& key = error.path.size() >= 2 ? error.path[1] : error.duplicate_key;
    refused_args = invalid_args(cmd->get<std::string>(), key, error.display());
  }
  if (!has_command) {
    reply.error("invalid IPC message: `cmd` must be a string");
    return;
  }
  auto args = envelope.find("args");
  CommandCall call{.name = cmd->get<std::string>(),
                   .args = args != envelope.end() ? std::move(*args) : Json::object(),
                   .window_label = std::move(label),
                   .reply = std::move(reply),
                   .app = this,
                   .refused_args = std::move(refused_args)};
  dispatch(std::move(call), is_page_origin(page_uri));
}

void App::dispatch(CommandCall call, bool local_origin) {
  call.app = this;
  try {
    std::optional<std::string> refusal;
    if (access_check_) {
      refusal = access_check_(call.name, call.window_label, local_origin);
    } else if (!local_origin) {
      refusal = fmt::format("Command {} not allowed by ACL", call.name);
    }
    if (refusal) {
      call.reply.error(std::move(*refusal));
      return;
    }
    std::string_view name = call.name;
    if (name.starts_with("plugin:")) {
      std::string_view rest = name.substr(7);
      auto bar = rest.find('|');
      if (bar != std::string_view::npos) {
        std::string group(rest.substr(0, bar));
        std::string command(rest.substr(bar + 1));
        if (detail::dispatch_core_command(*this, group, command, call)) return;
        for (auto& plugin : plugins_) {
          if (plugin.name == group && plugin.commands && plugin.commands(command, call)) return;
        }
      }
    }
    if (invoke_handler_ && invoke_handler_(call)) return;
    call.reply.error(fmt::format("Command {} not found", call.name));
  } catch (const std::exception& e) {
    log::warn(kLog, "Command {} failed: {}", call.name, e.what());
    call.reply.error(e.what());
  }
}

platform::SchemeResponse not_found_response() {
  platform::SchemeResponse response;
  response.status = 404;
  response.content_type = "text/plain";
  response.body = "Not Found";
  return response;
}

}  // namespace scorvel::shell
