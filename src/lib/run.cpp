/*
 * Takes the program from its options to its exit code. It fills a shell builder with plug-ins,
 * managed state and handlers, then adds what the manifest supplies, builds the application and
 * runs its loop. Some plug-ins are registered before the values they need exist, so they hold
 * shared pointers that are filled once the manifest is there. The single-instance plug-in uses the
 * same means the other way round, to hand back an exit code when this launch must end. The
 * lifecycle record belongs to the application but is still read after the loop, so the application
 * is destroyed last.
 */
#include "lib/run.h"

#include <fmt/format.h>

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "capture/capture_context.h"
#include "capture/capture_state.h"
#include "capture/image_scheme.h"
#include "commands/dispatcher.h"
#include "commands/services.h"
#include "config/data_dirs.h"
#include "diagnostics/journal.h"
#include "diagnostics/log_setup.h"
#include "lib/events.h"
#include "lib/quit.h"
#include "lib/setup.h"
#include "lib/tray.h"
#include "manifest/asset_protocol.h"
#include "manifest/identity.h"
#include "overlay/modules_above.h"
#include "overlay/toolbar.h"
#include "pin/pin_manager.h"
#include "pin/pin_windows.h"
#include "shell/plugins.h"
#include "lib/updater_plugin.h"
#include "lib/written_files.h"
#include "state/app_state.h"

namespace scorvel::lib {

namespace {

// Only the incoming name is lowered, so kName must stay in lower case. The length test comes first
// and keeps kName[i] in range: "Content-Type" matches, while a 13-character name is turned away
// before any character is compared.
bool is_content_type(std::string_view name) {
  constexpr std::string_view kName = "content-type";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kName[i]) return false;
  return true;
}

// Answers a page request from the embedded assets. The content type travels in its own response
// field, so a header of that name is left out of the list and the type is not given twice.
platform::SchemeResponse serve_page(std::string_view path) {
  auto answer = manifest::answer_asset_request(manifest::page_request_path(path));
  platform::SchemeResponse response;
  response.status = answer.status;
  response.content_type = answer.content_type;
  for (auto& [name, value] : answer.headers)
    if (!is_content_type(name)) response.headers.emplace_back(name, value);
  response.body.assign(answer.body.begin(), answer.body.end());
  return response;
}

// Copies field by field, so a field added to the manifest's definition reaches the shell only once
// it is copied here too. A window with an empty title gets the product name.
shell::WindowDefinition shell_window(const manifest::WindowDefinition& from) {
  shell::WindowDefinition to;
  to.label = from.label;
  to.url = from.url;
  to.title = from.title.empty() ? std::string(manifest::kProductName) : from.title;
  to.width = from.width;
  to.height = from.height;
  to.x = from.x;
  to.y = from.y;
  to.center = from.center;
  to.transparent = from.transparent;
  to.decorations = from.decorations;
  to.always_on_top = from.always_on_top;
  to.skip_taskbar = from.skip_taskbar;
  to.resizable = from.resizable;
  to.shadow = from.shadow;
  to.focus = from.focus;
  to.visible = from.visible;
  to.create = from.create;
  return to;
}

// What the single-instance guard decided when this launch must end: its exit code.
using GuardExit = std::shared_ptr<std::optional<int>>;

// Runs the instance guard as a plug-in set-up, so that a launch which is not the primary stops the
// build by returning an error. An error carries only text, so the exit code goes back to run
// through guard_exit. The set-up captures copies of the options it needs, because it runs later,
// during the build.
shell::Plugin single_instance_plugin(const RunOptions& options, GuardExit guard_exit) {
  shell::Plugin plugin;
  plugin.name = "single-instance";
  plugin.setup = [platform = options.platform, arguments = options.arguments, timeouts = options.guard_timeouts,
                  error_output = options.error_output, guard_log = options.guard_log,
                  guard_exit](shell::App& app) -> std::expected<void, std::string> {
    // A backend without the channel runs every launch as the primary.
    if (!platform.instance_channel) return {};
    single_instance::GuardContext context;
    context.channel = platform.instance_channel;
    context.system = platform.system;
    context.clock = platform.clock;
    context.identifier = std::string(manifest::kIdentifier);
    context.arguments = arguments;
    // Called from the channel's own thread.
    context.post_to_ui = [handle = app.handle()](std::function<void()> task) {
      // The channel's thread can call this after the application has gone. The lease keeps the
      // application alive while the task is posted; without one the task is dropped and false
      // tells the caller so.
      auto lease = handle.lease();
      if (!lease) return false;
      lease->post_to_ui(std::move(task));
      return true;
    };
    // What the second launch passes along is ignored here; only the fact that it came matters.
    context.on_second_instance = [&app](const std::vector<std::string>&, const std::string&) {
      on_second_instance(app);
    };
    context.timeouts = timeouts;
    context.error_output = error_output;
    // This launch ends before logging starts: the note goes straight to the journal file.
    context.note_in_journal = [system = platform.system](std::string_view message, std::uint32_t pid) {
      if (!system) return;
      auto folder = diagnostics::resolve_log_dir(*system);
      if (!folder) return;
      // The journal needs its path before the event is recorded. The buffers are local since this
      // launch is about to end, and the flush waits for the journal's writer before the process
      // goes away.
      diagnostics::set_journal_path(*folder / diagnostics::kJournalFileName);
      Guarded<diagnostics::DiagnosticBuffers> rings;
      diagnostics::record_diagnostic_event(rings, "session", message, nlohmann::json{{"pid", pid}});
      (void)diagnostics::flush_diagnostic_journal();
    };
    context.log = guard_log;
    auto outcome = single_instance::init_single_instance(context);
    // The exit code is stored before the error is returned, because run looks at it as soon as the
    // build fails.
    if (outcome.role != single_instance::SingleInstanceRole::Primary) {
      *guard_exit = outcome.exit_code();
      return std::unexpected(std::string("another instance is running"));
    }
    // Managing the state keeps it for the life of the application and lets on_exit find it again.
    if (outcome.state) app.manage(std::move(outcome.state));
    return {};
  };
  // Finds no state when the platform has no instance channel or the guard returned none; there is
  // then nothing to release.
  plugin.on_exit = [](shell::App& app) {
    if (auto* state = app.try_state<single_instance::SingleInstanceState>())
      single_instance::release_single_instance(*state);
  };
  return plugin;
}

// Facilities of the shell this program registers but whose commands come with later work.
shell::Plugin named_plugin(std::string name) {
  shell::Plugin plugin;
  plugin.name = std::move(name);
  return plugin;
}

void write_error_line(std::string_view text) {
  // The precision argument bounds the read, since a string_view need not end in a null character.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace

Lifecycle& lifecycle(shell::App& app) { return app.state<Lifecycle>(); }

// Returns the loop's own code, the guard's code when another instance is running, or
// kFatalExitCode after writing a line through error_output. The platform must supply a System: it
// is dereferenced without a test, and callbacks registered below keep the reference, so it has to
// outlive the application.
int run(RunOptions options) {
  if (!options.error_output) options.error_output = write_error_line;
  const auto fatal = [&](std::string_view text) {
    options.error_output(text);
    return kFatalExitCode;
  };
  // Checked before any folder is touched, so a wrongly assembled program ends without side effects
  // on the disk.
  if (auto missing = unregistered_service(options.services)) return fatal(*missing);
  const auto step = [&](std::string_view name) {
    if (options.trace) options.trace(name);
  };
  platform::Platform platform = options.platform;
  platform::System& system = *platform.system;

  step("migrate legacy identifier dirs");
  config::migrate_legacy_identifier_dirs(system);

  step("portable webview folder");
  const auto webview_dir = config::prepare_portable_webview_dir(system);

  step("builder");
  shell::Builder builder(platform);

  // The opener's scope comes from the manifest, which is built after the plug-ins are added.
  auto granted = std::make_shared<std::shared_ptr<const manifest::GrantedTable>>();
  // Stays empty unless the guard ends this launch; that is how a failed build is told apart from a
  // second launch.
  auto guard_exit = std::make_shared<std::optional<int>>();
  step("plugin single-instance");
  builder.plugin(single_instance_plugin(options, guard_exit));
  step("plugin autostart");
  builder.plugin(shell::autostart_plugin());
  step("plugin global-shortcut");
  builder.plugin(named_plugin("global-shortcut"));
  step("plugin opener");
  // The callback captures the outer pointer now, while the inner one is still null, and reads it
  // at each call. Until the manifest fills it in, every URL is refused.
  builder.plugin(shell::opener_plugin(
      [granted](std::string_view url) { return *granted && manifest::opener_url_allowed(**granted, url); },
      [&system](std::string_view path) { return written_by_program(system, path); }));
  step("plugin dialog");
  builder.plugin(shell::dialog_plugin());
  step("plugin updater");
  // The plug-in shares this object, so the endpoint and key written into it further down reach the
  // plug-in without registering it again.
  auto updater_settings = std::make_shared<UpdaterSettings>();
  builder.plugin(updater_plugin(updater_settings));
  step("plugin process");
  builder.plugin(shell::process_plugin());

  step("scheme tindrelo");
  builder.register_blocking_uri_scheme(
      "tindrelo", [&system](const shell::UriSchemeRequest& request) { return capture::serve_temp_image(system, request); });

  step("state AppState");
  if (!builder.manage(std::make_unique<state::AppState>()))
    return fatal("state already managed for type AppState");
  step("state CaptureState");
  if (!builder.manage(std::make_unique<capture::CaptureState>()))
    return fatal("state already managed for type CaptureState");
  step("state PinManager");
  if (!builder.manage(std::make_unique<pin::PinManager>()))
    return fatal("state already managed for type PinManager");
  builder.manage(std::make_unique<capture::CaptureContext>());

  auto owned = std::make_unique<Lifecycle>();
  // Taken before ownership moves to the builder. Moving the unique_ptr does not move the record,
  // so the reference stays valid until the application is destroyed.
  Lifecycle& lc = *owned;
  lc.watch_parent = options.watch_parent ? options.watch_parent : watch_parent;
  lc.timings = options.timings;
  // The defaults come first and each hook given in the options replaces its own default alone; an
  // empty one leaves the default in place.
  lc.process = default_process_hooks(platform.system, platform.clock);
  if (options.process.start_thread) lc.process.start_thread = options.process.start_thread;
  if (options.process.sleep) lc.process.sleep = options.process.sleep;
  if (options.process.exit_process) lc.process.exit_process = options.process.exit_process;
  lc.init_logging = options.init_logging;
  lc.log_console = options.log_console;
  lc.install_library_log_bridge = options.install_library_log_bridge;
  lc.start_early_log = [guard_log = options.guard_log] {
    (guard_log ? *guard_log : single_instance::early_log()).start();
  };
  lc.trace = options.trace;
  builder.manage(std::move(owned));

  // State is found by its type, so each interface is registered by itself, even though
  // program_services puts one object behind all three. Shared ownership lets that object live
  // until the last of them is released.
  builder.manage(options.services.settings_and_tray);
  builder.manage(options.services.modules_above);
  builder.manage(options.services.capture_settings_window);

  step("command handler");
  builder.invoke_handler(commands::dispatch_command);
  step("setup hook");
  builder.setup(setup_app);
  step("window-event handler");
  builder.on_window_event(on_window_event);
  builder.on_window_event(pin::on_pin_window_event);
  builder.on_window_event(overlay::on_toolbar_window_event);

  step("manifest");
  auto manifest = manifest::run_manifest_thread(manifest::embedded_asset_table(), options.build_manifest);
  if (!manifest) return fatal(manifest.error().message);
  *granted = manifest->granted;
  if (auto it = manifest->plugins.find("updater"); it != manifest->plugins.end()) {
    const auto& settings = it->second;
    // Only the first endpoint is used: a list of two yields the first, while an empty list, or one
    // starting with a number, leaves the setting as it was. Each key is tested before it is read,
    // because indexing a const JSON object with an absent key is undefined.
    if (settings.contains("endpoints") && settings["endpoints"].is_array() && !settings["endpoints"].empty() &&
        settings["endpoints"][0].is_string())
      updater_settings->endpoint = settings["endpoints"][0].get<std::string>();
    if (settings.contains("pubkey") && settings["pubkey"].is_string())
      updater_settings->pubkey = settings["pubkey"].get<std::string>();
  }
  // Runs after the manifest's values are in, so the adjustment has the last word.
  if (options.adjust_updater) options.adjust_updater(*updater_settings);
  builder.info({.name = manifest->product_name, .version = manifest->version, .identifier = manifest->identifier});
  if (auto table = manifest->granted) {
    builder.access_check([table](std::string_view command, std::string_view label, bool local) {
      return manifest::check_command_access(*table, command, label, local);
    });
  }
  builder.asset_resolver(serve_page);
  const auto& icon = manifest->default_window_icon;
  builder.default_window_icon({.width = static_cast<int>(icon.width),
                               .height = static_cast<int>(icon.height),
                               .rgba = {icon.rgba.begin(), icon.rgba.end()}});
  if (webview_dir) builder.data_directory(*webview_dir);
  if (options.task_runtime) builder.task_runtime(options.task_runtime);
  std::vector<shell::WindowDefinition> windows;
  for (const auto& window : manifest->windows) windows.push_back(shell_window(window));

  step("build");
  auto built = builder.build(std::move(windows));
  if (!built) {
    // Tested before the fatal path: a launch that gave way to a running instance returns the
    // guard's code and prints no build error.
    if (*guard_exit) return **guard_exit;
    return fatal(fmt::format("error while building Scorvel: {}", built.error()));
  }
  std::unique_ptr<shell::App> app = std::move(*built);

  step("run loop");
  // The program handles each event before the observer sees it, so an observer finds the state as
  // the handler left it.
  auto code = app->run([observe = options.observe_run_event](shell::App& running, const shell::RunEvent& event) {
    on_run_event(running, event);
    if (observe) observe(running, event);
  });
  // A late console event or tray click finds nothing to act on from here.
  app->close_handle();
  // When the loop fails, a text left by set-up in fatal_stop is preferred to the loop's own error.
  // This reads the lifecycle record, which the application owns, so it must come before the reset.
  const int exit_code = code ? *code : fatal(lc.fatal_stop.value_or(code.error()));
  // Destroyed here rather than at the end of the scope, after the last use of lc; main counts on
  // the application and its log being gone when run returns.
  app.reset();
  return exit_code;
}

}  // namespace scorvel::lib
