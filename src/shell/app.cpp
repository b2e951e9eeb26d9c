/*
 * Builds the application from a Builder's settings, runs its event loop and carries messages
 * between native code and the windows' pages. Window work is brought to the UI thread, by posting
 * it or by waiting for it. Callbacks that may outlive the App hold an AppHandle and take a Lease
 * before they touch it; the destructor refuses new leases and waits for those still out. Messages
 * sent by deliver, emit and emit_to pass through one ordered queue, so a large one written on a
 * worker keeps its place among the others.
 */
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
#include "shell/app_private.h"
#include "shell/page_channel.h"

namespace scorvel::shell {

namespace {

// Compares against ASCII ranges by hand, so the locale has no say and a byte of a non-ASCII letter
// fails. Empty is refused too, which leaves the empty string free to mean "no window" in label_of.
bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  return std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// Both views point into the text given to split_uri (or at the constant "/"), so they must not be
// kept longer than that text.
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

}  // namespace


// --- Lease

void Lease::give_back() {
  // Clearing app_ first makes a second call return here, so a lease is counted down once.
  if (!app_) return;
  app_ = nullptr;
  std::lock_guard lock(cell_->mutex);
  // The count drops under the mutex that close_handle waits with. Its wait cannot end before this
  // lock is released, so the App's own reference still keeps the cell, and with it the locked
  // mutex, alive when cell_ is reset below.
  if (--cell_->leases == 0) cell_->returned.notify_all();
  cell_.reset();
}

// Gives an empty lease once the App is closing or gone, so callers must test it. The check of
// `app` and the count go up under one lock: close_handle either sees this lease and waits for it,
// or has already cleared `app`. `cell` is declared before the lock so that the mutex outlives the
// lock on the early return.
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

namespace {
// The handler's answer, made readable by the pages' canvases (CORS); 500 when it threw.
platform::SchemeResponse answer_scheme_request(const UriSchemeHandler& handler, const UriSchemeRequest& request) {
  platform::SchemeResponse response;
  // Set before the call: a handler that throws never reaches the assignment, and this 500 stands.
  response.status = 500;
  guarded("URL scheme handler", [&] { response = handler(request); });
  bool has_cors = std::ranges::any_of(response.headers, [](const auto& header) {
    std::string name = header.first;
    // Header names ignore case, so "access-control-allow-origin" from a handler counts as well and
    // no second header is added. The unsigned char matters because tolower is undefined for
    // negative values.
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
// The flag makes build() run this handler as a job on the task runtime; a handler registered
// without it runs inside the host's own call and holds up that thread until it returns.
Builder& Builder::register_blocking_uri_scheme(std::string scheme, UriSchemeHandler handler) {
  schemes_.push_back({std::move(scheme), std::move(handler), true});
  return *this;
}
// A second call replaces the first handler, whereas plug-ins, schemes and window-event handlers
// add up.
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

// Good for one call per builder: the App's constructor and the scheme loop move most settings out.
// Labels are checked before the App exists, so a bad one leaves the host untouched. A plug-in
// failure comes later, and the half-prepared App is then destroyed on return.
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

  // A folder set on the builder wins. Otherwise an identifier "demo.app" gives <local app
  // data>/demo.app/webview, with the name standing in for an empty identifier. If the known folder
  // cannot be resolved, none is set and the build goes on.
  if (data_directory_) {
    host.set_data_directory(*data_directory_);
  } else if (platform_.system) {
    if (auto local = platform_.system->known_folder(platform::KnownFolder::LocalAppData)) {
      const AppInfo& info = app->info_;
      std::string folder = info.identifier.empty() ? info.name : info.identifier;
      host.set_data_directory(*local / folder / "webview");
    }
  }

  // The host keeps the scheme callbacks, so they capture this handle and not the App. A request
  // that arrives while the App is closing gets no lease and is answered with 404.
  const AppHandle handle = app->handle();
  host.register_scheme(std::string(kPageScheme),
                       [handle, resolver = asset_resolver_](const platform::SchemeRequest& request,
                                                            platform::SchemeResponder responder) {
                         auto parts = split_uri(request.uri);
                         auto lease = handle.lease();
                         if (!lease || !resolver || parts.host != "localhost")
                           return responder.respond(not_found_response());
                         // The 404 is prepared first, so a resolver that throws still leaves an
                         // answer to send.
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
      // Copied out of the request, because a blocking handler's job may run after this call has
      // returned.
      ours.path = std::string(split_uri(request.uri).path);
      ours.method = request.method;
      ours.window_label = lease->label_of(request.window);
      // Runs under the lease taken above, so the App cannot finish closing while the handler
      // works.
      if (!blocking) return responder.respond(answer_scheme_request(handler, ours));
      // A job the runtime drops at quit drops the responder with it, which answers the page.
      lease->tasks().spawn_blocking([handle, handler, ours = std::move(ours),
                                     responder = std::make_shared<platform::SchemeResponder>(std::move(responder))] {
        // The job takes its own lease, as the one above ends with the host's call. This temporary
        // lives to the end of the whole statement and so covers the handler's entire run. The
        // responder sits behind a shared pointer so that copying the job does not copy it.
        responder->respond(handle.lease() ? answer_scheme_request(handler, ours) : not_found_response());
      });
    });
  }

  // Plug-ins are set up in the order they were added, after the schemes are registered and before
  // run() creates the first manifest window. The first failure ends the build, and an exception
  // counts as a failure with its text as the reason.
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
  // Leases are granted from here on; until this line a handle gives empty ones.
  cell_->app = this;
  if (!runtime_) {
    // Keeps the count between 2 and 4: 16 cores give 4, 3 give 3, and 0, which the standard
    // library returns when it cannot tell, gives 2.
    unsigned cores = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
    runtime_ = make_thread_pool_runtime(cores, 8);
  }
  // Captures the host alone, so the probe does not reach into the App. close_handle takes it away
  // again.
  platform::set_disk_probe([host = platform_.host] { return host->on_ui_thread(); });
}

App::~App() {
  // Must come first: it ends the runtime's work and waits for the leases, so no leaseholder can
  // still be using the members taken apart below.
  close_handle();
  replies_->detach();
  auto& h = host();
  // The delegate goes before the windows do, so that nothing the host reports while destroying
  // them reaches the bridge.
  h.set_delegate(nullptr);
  if (h.on_ui_thread()) {
    for (auto& [label, rec] : windows_) h.destroy_window(rec.id);
  }
  windows_.clear();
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

// The map is keyed by label, so an id is found by walking it.
App::WindowRecord* App::record(platform::WindowId id) {
  for (auto& [label, rec] : windows_)
    if (rec.id == id) return &rec;
  return nullptr;
}

// Gives an empty string both for no id and for an id without a record, such as a window already
// gone.
std::string App::label_of(std::optional<platform::WindowId> id) {
  if (!id) return {};
  auto* rec = record(*id);
  return rec ? rec->label : std::string();
}

// A full address stays as it is. "index.html", "/index.html" and "//index.html" all become the
// page origin followed by "/index.html", and an empty text becomes the origin with a single slash.
std::string App::page_url(const std::string& url) const {
  if (url.find("://") != std::string::npos) return url;
  std::string_view path = url;
  while (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}/{}", kPageOrigin, path);
}

// --- threads

bool App::on_ui_thread() const { return host().on_ui_thread(); }

// The lease is taken when the task runs and held until it ends, so tasks posted this way may
// capture a bare `this`. If the App has gone by then, the task is dropped without running.
void App::post_guarded(std::function<void()> task) {
  host().post([handle = handle(), task = std::move(task)] {
    if (auto lease = handle.lease()) guarded("Posted task", task);
  });
}

void App::close_handle() {
  // Callers still waiting for the UI thread give up: the loop may never run again for them.
  going_.request_stop();
  // The work already handed in ends while the application is still whole (its leases are
  // granted, its waits for the UI thread fail); later work is refused, and a write refused now
  // runs here: the loop has ended, nothing waits for this thread any more.
  platform::set_disk_probe({});
  runtime_->shutdown();
  // Only then are the leases out given back and no new one handed out.
  std::unique_lock lock(cell_->mutex);
  cell_->app = nullptr;
  // The wait releases the mutex, so give_back can count down on other threads. A lease held by the
  // calling thread would never come back: the App must not be destroyed from inside a task run by
  // post_guarded, which holds one.
  cell_->returned.wait(lock, [&] { return cell_->leases == 0; });
}

std::expected<void, std::string> App::start_named_job(std::string name, std::function<void()> body) {
  JobStarter starter;
  {
    // Copied out under the lock and called after it is released, so a slow starter does not block
    // set_job_starter, and the starter may call it itself.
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
  // Here `body` has not run and will not; the caller has to deal with the refusal.
  if (!queued) return std::unexpected(std::string(kDropped));
  return {};
}

void App::set_job_starter(JobStarter starter) {
  std::lock_guard lock(job_starter_mutex_);
  job_starter_ = std::move(starter);
}

// Takes two hops: the timer's thread takes a lease just to post, and the posted task takes another
// on the UI thread, which is what keeps `owner` valid there. Once the task is posted, cancelling
// the timer does not call it back. The result is 0 without a scheduler.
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
  // 0 is what run_on_ui_after gives when there is no scheduler, so cancelling it is harmless and
  // reports false.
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

// The stop token is what lets close_handle release a caller blocked here. The caller then gets the
// error, where it would otherwise wait for a loop that may not run again.
std::expected<void, std::string> App::run_on_ui_erased(std::function<void()> f) {
  if (!host().run_and_wait(std::move(f), going_.get_token()))
    return std::unexpected(std::string("the event loop is not running"));
  return {};
}

// --- run

std::expected<int, std::string> App::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  std::optional<std::string> setup_error;
  // Posted so that it runs inside the loop started below. The order is fixed: manifest windows,
  // then the setup hook, then Ready, so the hook and the Ready handler can find the windows. The
  // first failure stores its reason, asks the loop to quit and skips the rest.
  post_guarded([this, &setup_error] {
    for (const auto& definition : manifest_windows_) {
      // Definitions marked this way are not opened at startup.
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

  // After a failed setup the handler saw no Ready, so it gets no Exit either. The plug-ins' exit
  // hooks below run in both cases, since their own setup succeeded in build().
  if (!setup_error && run_handler_)
    guarded("Run-event handler", [&] { run_handler_(*this, {.kind = RunEventKind::Exit, .exit_code = code}); });
  for (auto& plugin : plugins_) {
    if (plugin.on_exit) guarded("Plug-in exit hook", [&] { plugin.on_exit(*this); });
  }
  if (setup_error) return std::unexpected(*setup_error);
  // Comes after the exit hooks, so they have finished before the new process is started. A failed
  // relaunch is logged and the exit code is returned as usual.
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

// A plain exit can be refused by the run-event handler, while a restart is not put to it.
void App::exit_here(int code, bool restart) {
  if (restart) {
    restart_ = true;
  } else if (run_handler_) {
    RunEvent event{.kind = RunEventKind::ExitRequested, .exit_code = code};
    // The flag is shared, so it can be set through a copy of the event too. It is read as soon as
    // the handler returns, so a refusal that comes later has no effect.
    event.prevented_ = std::make_shared<bool>(false);
    guarded("Run-event handler", [&] { run_handler_(*this, event); });
    if (*event.prevented_) return;
  }
  host().quit(code);
}

// --- windows

std::expected<Window, std::string> App::create_window(WindowDefinition definition) {
  auto made = run_on_ui_and_wait([&] { return create_window_here(std::move(definition)); });
  // There are two layers of result: `made` fails when the UI thread could not be reached, and
  // otherwise holds create_window_here's own result, which may be an error as well.
  if (!made) return std::unexpected(made.error());
  return *made;
}

// Runs on the UI thread, because it reads and changes windows_. The label is checked here again
// since windows made after startup do not pass through build().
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
    // Unset, empty and "0" leave the tools off; any other text turns them on, even "false".
    options.devtools = devtools && !devtools->empty() && *devtools != "0";
  }
  auto id = host().create_window(options);
  if (!id) return std::unexpected(id.error());
  // Recorded once the host has made the window, so a failed creation leaves the label free for
  // another try.
  windows_[definition.label] = WindowRecord{.id = *id, .label = definition.label};
  return Window(*this, definition.label);
}

// The Window carries the label and no pointer to the record, so it can outlast the window it
// names. None also comes back when the UI thread could not be reached.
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
  // An empty list can therefore mean no windows or no answer from the UI thread.
  return labels ? *labels : std::vector<std::string>{};
}

void App::release_page_memory(std::function<void(bool collected)> done) {
  if (on_ui_thread()) {
    host().release_page_memory(std::move(done));
    return;
  }
  // If the App goes before this task runs, the task is dropped and `done` is not called.
  post_to_ui([this, done = std::move(done)]() mutable { host().release_page_memory(std::move(done)); });
}

void App::request_close_here(const std::string& label) {
  if (!record(label)) return;
  WindowEvent event{.kind = WindowEventKind::CloseRequested};
  event.prevented_ = std::make_shared<bool>(false);
  window_event(label, event);
  if (*event.prevented_) return;
  // Looked up again because a handler may have closed the window itself during the event, which
  // would leave an earlier pointer dangling.
  if (auto* rec = record(label)) host().destroy_window(rec->id);
}

void App::window_event(const std::string& label, WindowEvent event) {
  Window window(*this, label);
  // Handlers run in the order they were registered, and one that prevents the close does not keep
  // the later ones from being called.
  for (auto& handler : window_handlers_) guarded("Window-event handler", [&] { handler(window, event); });
}

// --- events

void App::write_out(bool large, std::function<std::string()> write, std::function<void(const std::string&)> send) {
  // A message from another thread takes its place in the queue when the posted task runs, not at
  // the time of this call.
  if (!on_ui_thread()) {
    // Written here, off the UI thread; only the finished text goes there.
    post_guarded([this, text = write(), send = std::move(send)] {
      outgoing_.run([text, send] { send(text); });
    });
    return;
  }
  if (!large) {
    // Even the writing waits for the message's turn, as it is short enough for the UI thread.
    outgoing_.run([write = std::move(write), send = std::move(send)] { send(write()); });
    return;
  }
  // A large message is written on a worker; what comes after it waits for it.
  const InOrder::Ticket ticket = outgoing_.reserve();
  // `write` and `send` are copied into the job, since the fallback below needs them if the runtime
  // refuses it. If a large message A is followed by a small B, B is held until A's ticket is
  // reported ready; that is why a failed write still reports, with an empty function.
  auto job = std::make_shared<std::function<void()>>([this, ticket, write, send, handle = handle()] {
    // A message that cannot be written is dropped; its place is given up all the same.
    std::shared_ptr<const std::string> text;
    guarded("Writing a page message", [&] { text = std::make_shared<const std::string>(write()); });
    // `write` has already run without a lease, so it must not touch the App. Posting does, hence
    // the lease.
    if (auto lease = handle.lease())
      post_guarded([this, ticket, text, send] {
        outgoing_.ready(ticket, text ? std::function<void()>([text, send] { send(*text); }) : nullptr);
      });
  });
  // The runtime refuses work once it is shutting down. The text is then written on this thread,
  // under the same ticket, so the messages behind it are not stuck.
  if (!runtime_->spawn_blocking([job] { (*job)(); }))
    outgoing_.ready(ticket, [write = std::move(write), send = std::move(send)] { send(write()); });
}

// A generation of 0 reaches whatever page the window shows. Otherwise it is compared at sending
// time: a reply meant for generation 3 is dropped if the page has moved on to 4 while the message
// waited.
void App::deliver(std::string label, std::uint64_t generation, Json message) {
  auto shared = std::make_shared<const Json>(std::move(message));
  write_out(at_least_bytes(*shared, kOffUiMessageBytes), [shared] { return message_text(*shared); },
            [this, label = std::move(label), generation](const std::string& text) {
              auto* rec = record(label);
              // A reply to a page that has since been replaced would reach the wrong call.
              if (!rec || (generation != 0 && rec->generation != generation)) return;
              host().deliver_message(rec->id, text);
            });
}

namespace {

std::string event_text(std::string_view event, const Json& payload) {
  return message_text({{"kind", "event"}, {"event", event}, {"payload", payload}});
}

}  // namespace

// Writes and delivers on the spot, outside the outgoing_ queue, so the order kept by write_out
// does not cover these events.
void App::page_event(const std::string& label, std::string_view event, const Json& payload) {
  auto* rec = record(label);
  if (!rec || !rec->listens(event)) return;
  host().deliver_message(rec->id, event_text(event, payload));
}

// The text is written once and reused for each listening page. The payload is kept beside it
// because native listeners receive the Json itself.
void App::emit(std::string_view event, Json payload) {
  auto shared = std::make_shared<const Json>(std::move(payload));
  write_out(at_least_bytes(*shared, kOffUiMessageBytes),
            [event = std::string(event), shared] { return event_text(event, *shared); },
            [this, event = std::string(event), shared](const std::string& text) { emit_here(event, text, *shared); });
}

void App::emit_to(std::string_view label, std::string_view event, Json payload) {
  auto shared = std::make_shared<const Json>(std::move(payload));
  write_out(at_least_bytes(*shared, kOffUiMessageBytes),
            [event = std::string(event), shared] { return event_text(event, *shared); },
            [this, label = std::string(label), event = std::string(event)](const std::string& text) {
              auto* rec = record(label);
              // Whether the page listens is decided at sending time, not when emit_to was called.
              // Native listeners are not told of these events.
              if (rec && rec->listens(event)) host().deliver_message(rec->id, text);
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
  // The outer result fails when the UI thread could not be reached; the inner one says whether the
  // window exists and its page listens.
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return *outcome;
}

bool App::page_listens(std::string_view label, std::string_view event) {
  auto listening = run_on_ui_and_wait([&] {
    auto* rec = record(label);
    return rec && rec->listens(event);
  });
  // False also covers a missing window and a UI thread that could not be reached.
  return listening && *listening;
}

void App::emit_here(const std::string& event, const std::string& text, const Json& payload) {
  for (auto& [label, rec] : windows_)
    if (rec.listens(event)) host().deliver_message(rec.id, text);
  // The matching listeners are copied and then called with the lock released, so one may call
  // listen or unlisten without blocking on it. In return, a listener removed after the copy can
  // still be called for this event.
  std::vector<EventListener> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& [id, entry] : native_listeners_)
      if (entry.event == event) listeners.push_back(entry.listener);
  }
  for (auto& listener : listeners) guarded("Event listener", [&] { listener(payload); });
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

platform::SchemeResponse not_found_response() {
  platform::SchemeResponse response;
  response.status = 404;
  response.content_type = "text/plain";
  response.body = "Not Found";
  return response;
}

}  // namespace scorvel::shell
