#include "platform/linux/host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/linux/clearable_view.h"
#include "platform/linux/frozen_cover.h"
#include "platform/linux/gtk_compat.h"
#include "platform/linux/handles.h"
#include "platform/linux/host_window.h"
#include "platform/linux/key_marks.h"
#include "platform/linux/own_environment.h"
#include "platform/linux/page_memory.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr std::string_view kLog = "scorvel_shell";

// A JavaScript string literal holding `text`; everything but plain ASCII letters and digits is
// escaped, so the literal is safe in any script.
std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == ' ' || c == '.' || c == '/' || c == ':') {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    }
  }
  return out + "\"";
}

// The engine turns a page's message into text on the UI thread in one go (a 13 MB drawing held it
// 200 ms), so a long message leaves the page in pieces of this many UTF-16 units, each read
// between other work: every piece but the last starts with kMorePiece, and the pieces together
// are the message (a surrogate pair is never split).
constexpr int kMessagePieceUnits = 128 * 1024;
constexpr char kMorePiece = '\x1e';

// Defined before any page script runs; see web/src/bridge/transport.ts for the contract.
std::string ipc_script(std::string_view label) {
  return "(() => {\n"
         "  const channel = window.webkit.messageHandlers.ipc;\n"
         "  const piece = " + std::to_string(kMessagePieceUnits) + ";\n"
         "  const post = (text) => {\n"
         "    text = String(text);\n"
         "    let at = 0;\n"
         "    while (text.length - at > piece) {\n"
         "      let end = at + piece;\n"
         "      const unit = text.charCodeAt(end - 1);\n"
         "      if (unit >= 0xd800 && unit <= 0xdbff) end -= 1;\n"
         "      channel.postMessage('\\x1e' + text.slice(at, end));\n"
         "      at = end;\n"
         "    }\n"
         "    channel.postMessage(at ? text.slice(at) : text);\n"
         "  };\n"
         "  const ipc = { deliver: null, pending: [], postMessage: post };\n"
         "  const reset = window.webkit.messageHandlers['reset-view'];\n"
         "  if (reset) ipc.resetView = () => reset.postMessage('');\n"
         "  const acted = window.webkit.messageHandlers['key-marks'];\n"
         "  if (acted) ipc.marksActed = (marks) => acted.postMessage(marks);\n"
         "  Object.defineProperty(ipc, 'label', { value: " +
         js_string(label) +
         ", enumerable: true });\n"
         "  Object.defineProperty(window, '__SCORVEL_IPC__', { value: ipc, enumerable: false, writable: false, "
         "configurable: false });\n"
         "})();\n";
}

// The text as GLib bytes without a copy: the bytes keep the string until the stream is done.
GBytes* bytes_taking(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

// "scheme://host[:port]" of an address, or empty when it has none.
std::string origin_of(const char* uri) {
  if (!uri) return {};
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, &error);
  if (!parsed) {
    g_clear_error(&error);
    return {};
  }
  std::string origin;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && *host) {
    origin = std::string(scheme) + "://" + host;
    if (int port = g_uri_get_port(parsed); port > 0) origin += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return origin;
}

guint32 server_time(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
  return GDK_CURRENT_TIME;
}

// The keyboard is with no window, or with one of another program (windows of our own are known
// to GDK).
bool keyboard_with_another_program(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focus, &revert);
  if (focus == None || focus == PointerRoot) return true;
  return gdk_x11_window_lookup_for_display(display, focus) == nullptr;
}

bool gtk_ready() {
  static const bool ready = [] {
    if (!g_get_prgname()) g_set_prgname("scorvel");
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

}  // namespace

struct SchemeEntry {
  LinuxHost::Impl* impl;
  std::string name;
  SchemeHandler handler;
};

struct LinuxHost::Impl {
  LinuxHost* owner = nullptr;
  std::thread::id ui_thread;
  GMainLoop* loop = nullptr;
  std::atomic<int> exit_code{0};
  std::atomic<bool> quit_requested{false};
  HostDelegate* delegate = nullptr;
  std::optional<std::filesystem::path> data_directory;
  std::vector<std::unique_ptr<SchemeEntry>> schemes;
  GRef<WebKitWebContext> context;
  // Before the windows: a window's end lets go of the keys held for it.
  KeyboardHold keyboard_hold;
  std::map<WindowId, std::unique_ptr<Window>> windows;
  WindowId next_id = 1;
  DesktopFollow desktops{windows};
  // The sources of the waits for windows to be on the screen (when_on_screen), ended with the host.
  std::set<guint> on_screen_waits;

  Window* find(WindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
  }

  void register_with_context(SchemeEntry& entry) {
    webkit_web_context_register_uri_scheme(context.get(), entry.name.c_str(), &Impl::on_scheme_request, &entry,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, entry.name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, entry.name.c_str());
  }

  WebKitWebContext* web_context() {
    if (context) return context.get();
    g_autoptr(WebKitWebsiteDataManager) manager = nullptr;
    if (data_directory) {
      std::string base = data_directory->string();
      std::string cache = (*data_directory / "cache").string();
      manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                cache.c_str(), nullptr);
    } else {
      manager = webkit_website_data_manager_new(nullptr);
    }
    context = adopt_ref(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                        "memory-pressure-settings", page_memory_pressure_settings().get(),
                                                        nullptr)));
    // Pages come from memory; a small cache keeps the one web process lean.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    load_page_memory_extension(context.get());
    for (auto& entry : schemes) register_with_context(*entry);
    return context.get();
  }

  Window* window_of(WebKitWebView* view) {
    for (auto& [id, w] : windows)
      if (w->view == view) return w.get();
    return nullptr;
  }

  // A move the program asked for is the window's place until the window manager has made it (or
  // for a second at most): read from the server meanwhile, the old place would be taken for the
  // window's and a page that moves its window from there (a pop-up re-anchored, a toolbar
  // clamped) would put it back where it was.
  static constexpr gint64 kMoveSettleMicros = 1'000'000;

  PhysicalPoint outer_position(Window& w) {
    if (w.requested && gtk_widget_get_mapped(w.widget) && g_get_monotonic_time() - w.requested_at < kMoveSettleMicros) {
      int scale = gtk_widget_get_scale_factor(w.widget);
      return {w.requested->first * scale, w.requested->second * scale};
    }
    return server_position(w);
  }

  PhysicalPoint server_position(Window& w) {
    GdkWindow* gdk = gtk_widget_get_window(w.widget);
    int scale = gtk_widget_get_scale_factor(w.widget);
    if (gdk && gtk_widget_get_mapped(w.widget)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return {frame.x * scale, frame.y * scale};
    }
    if (w.placed) return {w.placed->first * scale, w.placed->second * scale};
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w.widget), &x, &y);
    return {x * scale, y * scale};
  }

  PhysicalSize inner_size(Window& w) {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w.widget), &width, &height);
    int scale = gtk_widget_get_scale_factor(w.widget);
    return {width * scale, height * scale};
  }

  // A clearable view is taller than its window: its page sizes itself from the window's size,
  // kept in the page channel, and hears of each change as a "resize".
  static void tell_viewport(Window& w, int width, int height) {
    if (width <= 0 || height <= 0) return;
    std::string script = "((ipc) => { if (!ipc) return; ipc.viewport = { width: " + std::to_string(width) +
                         ", height: " + std::to_string(height) +
                         " }; window.dispatchEvent(new Event('resize')); })(window.__SCORVEL_IPC__);";
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // --- signal handlers

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* entry = static_cast<SchemeEntry*>(data);
    SchemeRequest ours;
    ours.uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    ours.method = method ? method : "GET";
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
      if (Window* w = entry->impl->window_of(view)) ours.window = w->id;
    }
    // WebKit takes the answer on the UI thread only; the responder brings it there, and the
    // request's last reference is dropped there too.
    std::shared_ptr<WebKitURISchemeRequest> held(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)),
                                                 [](WebKitURISchemeRequest* r) { g_object_unref(r); });
    SchemeResponder responder(*entry->impl->owner,
                              [held](SchemeResponse response) { finish_scheme_request(held.get(), std::move(response)); });
    try {
      entry->handler(ours, std::move(responder));
    } catch (const std::exception& e) {
      // A responder the handler dropped has answered 500 already.
      log::warn(kLog, "URL scheme {} failed for {}: {}", entry->name, ours.uri, e.what());
    }
  }

  static void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    const auto length = static_cast<gint64>(response.body.size());
    g_autoptr(GBytes) bytes = bytes_taking(std::move(response.body));
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) reply = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty())
      webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!response.content_type.empty())
      soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply);
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<Window*>(data);
    JSCValue* value = compat::javascript_result_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    GOwned<char> text(jsc_value_to_string(value));
    std::string message;
    if (text.get()[0] == kMorePiece) {
      w->message_pieces.append(text.get() + 1);
      return;
    }
    if (!w->message_pieces.empty()) {
      message = std::exchange(w->message_pieces, {});
      message.append(text.get());
    } else {
      message = text.get();
    }
    const char* uri = webkit_web_view_get_uri(w->view);
    if (w->impl->delegate) w->impl->delegate->on_ipc_message(w->id, uri ? uri : "", std::move(message));
  }

  static void on_reset_request(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    static_cast<Window*>(data)->surface->request_reset();
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // Nothing is downloaded: a response the view cannot show is dropped.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      guint modifiers = webkit_navigation_action_get_modifiers(action);
      bool modified = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
      bool same = target.starts_with("about:") || origin_of(uri) == w->origin;
      if (same && !modified) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      // Leaving the page (a link, a dropped file, a script) is refused in the page.
      webkit_policy_decision_ignore(decision);
      if (!same && modified && webkit_navigation_action_is_user_gesture(action) && w->impl->delegate)
        w->impl->delegate->on_external_navigation(w->id, target);
      return TRUE;
    }
    // A new window: never one of ours.
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(action) && w->impl->delegate)
      w->impl->delegate->on_external_navigation(w->id, target);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // Pieces of a message the page before did not finish belong to no message of this one.
    w->message_pieces = {};
    forget_key_marks(*w);
    // The new document learns its visible size before it lays anything out.
    if (w->surface->clearable()) tell_viewport(*w, w->surface->width(), w->surface->height());
    if (w->impl->delegate) w->impl->delegate->on_page_committed(w->id);
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // The pages copy images with the clipboard API.
    if (G_TYPE_CHECK_INSTANCE_TYPE(request, WEBKIT_TYPE_CLIPBOARD_PERMISSION_REQUEST)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
    return FALSE;
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Window*>(data);
    log::warn(kLog, "The web process of window {} ended ({})", w->label,
              reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->impl->delegate) w->impl->delegate->on_close_requested(w->id);
    return TRUE;  // the shell decides, and destroys it when it agrees
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    Impl* impl = w->impl;
    WindowId id = w->id;
    g_signal_handlers_disconnect_by_data(w->widget, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->content.get(), w);
    webkit_user_content_manager_unregister_script_message_handler(w->content.get(), "ipc");
    drop_paint_hold(*w);
    if (w->tooltip_settle) g_source_remove(w->tooltip_settle);
    drop_keyboard_return(*w);
    drop_keyboard_on_show(*w);
    stop_key_marks(*w);
    unwatch_paused_events(*w);
    drop_veil_waits(*w);
    if (w->surface->clearable())
      webkit_user_content_manager_unregister_script_message_handler(w->content.get(), "reset-view");
    impl->windows.erase(id);
    if (impl->delegate) impl->delegate->on_destroyed(id);
  }

  static void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    bool active = gtk_window_is_active(GTK_WINDOW(w->widget));
    if (!tell_focus_change(*w, active)) return;
    if (w->impl->delegate) w->impl->delegate->on_focus_changed(w->id, active);
  }

  // The view learns the element under the pointer, and its title, from its web process a moment
  // after the move, and the toolkit asks for the tooltip at the move itself: moved from one
  // titled button to the next, the toolkit keeps or drops the last one and the next shows no
  // tooltip. Asked again once the pointer rests, it takes the page's current one.
  static constexpr guint kTooltipSettleMs = 150;
  static gboolean on_tooltip_settled(gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->tooltip_settle = 0;
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(w->view));
    return G_SOURCE_REMOVE;
  }

  static gboolean on_view_motion(GtkWidget*, GdkEventMotion*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->tooltip_settle) g_source_remove(w->tooltip_settle);
    w->tooltip_settle = g_timeout_add(kTooltipSettleMs, &Impl::on_tooltip_settled, w);
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    Impl* impl = w->impl;
    PhysicalPoint position = impl->server_position(*w);
    const int scale = gtk_widget_get_scale_factor(w->widget);
    bool told_elsewhere = false;
    if (w->requested) {
      const PhysicalPoint asked{w->requested->first * scale, w->requested->second * scale};
      // The manager tells where it put a window it has just mapped (a pin whose margin reaches
      // past the screen is pulled onto it); reads answered the place asked until now.
      const bool placed_by_manager = w->requested_at_map && event->send_event && gtk_widget_get_mapped(w->widget);
      if (position == asked || placed_by_manager) {
        told_elsewhere = position != asked;
        w->requested.reset();
      }
    }
    PhysicalSize size = impl->inner_size(*w);
    bool moved = told_elsewhere || w->last_position != position;
    bool resized = w->last_size != size;
    w->last_position = position;
    w->last_size = size;
    if (impl->delegate && moved) impl->delegate->on_moved(w->id, position);
    if (impl->delegate && resized) impl->delegate->on_resized(w->id, size);
    return FALSE;
  }

  static void on_scale_changed(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    int scale = gtk_widget_get_scale_factor(w->widget);
    if (scale == w->scale) return;
    w->scale = scale;
    if (w->impl->delegate) w->impl->delegate->on_scale_changed(w->id, scale, w->impl->inner_size(*w));
  }
};

HostDelegate* delegate_of(const Window& w) { return w.impl->delegate; }
KeyboardHold& keyboard_hold_of(Window& w) { return w.impl->keyboard_hold; }

PhysicalPoint outer_position_of(Window& w) { return w.impl->outer_position(w); }

void move_mapped(Window& w, int x, int y) {
  gtk_window_move(GTK_WINDOW(w.widget), x, y);
  w.requested = std::pair{x, y};
  w.requested_at = g_get_monotonic_time();
  w.requested_at_map = false;
}

// The web process starts with the program's environment. Unless a GPU is asked for
// (SCORVEL_WEBVIEW_GPU=1), composited views paint their layers in memory: painted through a
// software GL, every composited view holds its own GL caches, tripling the web process. Nor does
// WebKit probe for its GPU renderer: the probe makes a GL context in the program's own process
// (Mesa's llvmpipe, with a thread per core, ~2.5 MiB) that views which are never composited do
// not use. The user's own settings stay. Set while the host is made, before the program starts
// its threads (the environment is not safe to change while other threads read it).
namespace {
void keep_web_views_off_gl_without_gpu() {
  const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU");
  if (gpu && *gpu && std::string_view(gpu) != "0") return;
  set_own_variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}
}  // namespace

LinuxHost::LinuxHost() : impl_(std::make_unique<Impl>()) {
  keep_web_views_off_gl_without_gpu();
  impl_->owner = this;
  impl_->ui_thread = std::this_thread::get_id();
  impl_->loop = g_main_loop_new(nullptr, FALSE);
}

LinuxHost::~LinuxHost() {
  impl_->delegate = nullptr;
  impl_->desktops.unwatch();
  for (guint source : std::set<guint>(impl_->on_screen_waits)) g_source_remove(source);
  std::vector<GtkWidget*> widgets;
  for (auto& [id, w] : impl_->windows) widgets.push_back(w->widget);
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  impl_->context.reset();
  g_main_loop_unref(impl_->loop);
}

int LinuxHost::run() {
  if (!impl_->quit_requested) g_main_loop_run(impl_->loop);
  loop_ended();
  return impl_->exit_code;
}

void LinuxHost::quit(int exit_code) {
  impl_->exit_code = exit_code;
  impl_->quit_requested = true;
  // Quitting from inside the loop's own dispatch is the only race-free way to stop a loop that
  // may not have started yet.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      g_main_loop_ref(impl_->loop), [](gpointer data) { g_main_loop_unref(static_cast<GMainLoop*>(data)); });
}

void LinuxHost::post(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool LinuxHost::on_ui_thread() const { return std::this_thread::get_id() == impl_->ui_thread; }

void LinuxHost::set_delegate(HostDelegate* delegate) { impl_->delegate = delegate; }

void LinuxHost::register_scheme(std::string scheme, SchemeHandler handler) {
  for (auto& entry : impl_->schemes) {
    if (entry->name == scheme) {
      entry->handler = std::move(handler);  // the registration with WebKit stays
      return;
    }
  }
  auto entry = std::make_unique<SchemeEntry>(SchemeEntry{impl_.get(), std::move(scheme), std::move(handler)});
  if (impl_->context) impl_->register_with_context(*entry);
  impl_->schemes.push_back(std::move(entry));
}

void LinuxHost::set_data_directory(std::filesystem::path folder) { impl_->data_directory = std::move(folder); }

std::expected<WindowId, std::string> LinuxHost::create_window(const WebWindowOptions& options) {
  if (!gtk_ready()) return std::unexpected(std::string("cannot open the display"));
  WebKitWebContext* context = impl_->web_context();

  auto w = std::make_unique<Window>();
  w->impl = impl_.get();
  w->id = impl_->next_id++;
  w->label = options.label;
  w->origin = origin_of(options.url.c_str());
  w->resizable = options.resizable;
  w->always_on_top = options.always_on_top;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->widget = widget;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, options.title.c_str());
  int width = static_cast<int>(std::lround(options.width));
  int height = static_cast<int>(std::lround(options.height));
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_resizable(window, options.resizable);
  // A fixed-size window takes its size from its request.
  if (!options.resizable) gtk_widget_set_size_request(widget, width, height);
  if (options.resizable && (options.min_width || options.min_height)) {
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(std::lround(options.min_width.value_or(0)));
    limits.min_height = static_cast<int>(std::lround(options.min_height.value_or(0)));
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  }
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_keep_above(window, options.always_on_top);
  w->follows_desktop = options.always_on_top && options.skip_taskbar;
  if (w->follows_desktop) impl_->desktops.watch();
  if (options.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  gtk_window_set_focus_on_map(window, options.focus);
  gtk_window_set_accept_focus(window, options.keyboard);
  if (options.x && options.y) {
    int x = static_cast<int>(std::lround(*options.x));
    int y = static_cast<int>(std::lround(*options.y));
    gtk_window_move(window, x, y);
    w->placed = std::pair{x, y};
  } else if (options.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }

  // Without a GPU (or with a software one) compositing sends every frame of a view as a
  // whole-window image (press -> ink took ~150 ms) and more than doubles the web process, so no
  // view is composited unless SCORVEL_WEBVIEW_GPU=1 asks for a usable GPU (compositing and
  // canvases on it). Transparent views then get a fresh backing store whenever their page made
  // pixels transparent again (ClearableView).
  const char* gpu = std::getenv("SCORVEL_WEBVIEW_GPU");
  const bool gpu_asked = gpu && *gpu && std::string_view(gpu) != "0";
  const bool clearable = options.transparent && !gpu_asked;

  w->content = adopt_ref(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(w->content.get(), "ipc");
  if (clearable) webkit_user_content_manager_register_script_message_handler(w->content.get(), "reset-view");
  if (options.paint_when_drawn)
    webkit_user_content_manager_register_script_message_handler(w->content.get(), "frame-drawn");
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(ipc_script(options.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content.get(), script);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(
      settings, gpu_asked ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, gpu_asked);

  // Views related to a living one share its web process.
  WebKitWebView* related = impl_->windows.empty() ? nullptr : impl_->windows.begin()->second->view;
  GtkWidget* view = related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", w->content.get(), "settings", settings,
                                                      nullptr))
                            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "user-content-manager", w->content.get(), "settings", settings,
                                                      nullptr));
  w->view = WEBKIT_WEB_VIEW(view);
  if (options.transparent) {
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  w->surface = std::make_unique<ClearableView>(w->view, clearable);
  w->surface->expect_size(width, height);
  if (clearable)
    w->surface->on_resized = [raw = w.get()](int visible_width, int visible_height) {
      Impl::tell_viewport(*raw, visible_width, visible_height);
    };
  w->stack = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(w->stack), w->surface->widget());
  gtk_container_add(GTK_CONTAINER(widget), w->stack);
  gtk_widget_show(w->stack);
  // Keys reach the page from the first press after the window takes the focus: the view is the
  // window's focus widget from the start instead of once something clicked it.
  gtk_widget_grab_focus(view);

  Window* raw = w.get();
  g_signal_connect(w->content.get(), "script-message-received::ipc", G_CALLBACK(&Impl::on_script_message), raw);
  g_signal_connect(w->content.get(), "script-message-received::reset-view", G_CALLBACK(&Impl::on_reset_request),
                   raw);
  if (options.paint_when_drawn) enable_paint_hold(*raw);
  // First: the pointer's events it holds back reach the other watchers as the view gets them.
  watch_keys_for_marks(*raw);
  watch_window_drag(*raw);
  watch_held_buttons(*raw);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(&Impl::on_view_motion), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), raw);
  g_signal_connect(view, "permission-request", G_CALLBACK(&Impl::on_permission_request), raw);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), raw);
  g_signal_connect(widget, "delete-event", G_CALLBACK(&Impl::on_delete_event), raw);
  g_signal_connect(widget, "destroy", G_CALLBACK(&Impl::on_destroy), raw);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(&Impl::on_active_changed), raw);
  g_signal_connect(widget, "configure-event", G_CALLBACK(&Impl::on_configure), raw);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(&Impl::on_scale_changed), raw);

  // The native window exists from now on, mapped or not (styles and input shape apply to it).
  gtk_widget_realize(widget);
  watch_paused_events(*w);
  w->scale = gtk_widget_get_scale_factor(widget);
  if (options.icon && options.icon->width > 0) {
    impl_->windows[w->id] = std::move(w);
    set_icon(raw->id, *options.icon);
  } else {
    impl_->windows[w->id] = std::move(w);
  }
  webkit_web_view_load_uri(raw->view, options.url.c_str());
  if (options.visible) show(raw->id, options.focus);
  return raw->id;
}

void LinuxHost::destroy_window(WindowId id) {
  if (Window* w = impl_->find(id)) gtk_widget_destroy(w->widget);
}

void LinuxHost::show(WindowId id, bool activate) {
  Window* w = impl_->find(id);
  if (!w) return;
  // Shown at a new size, the window's frame clock freezes until the server answers.
  resume_paused_events(*w);
  // A veiled window is mapped anew, as from hidden: shown, it takes the keyboard as any window.
  if (w->veiled) hide(id);
  GtkWindow* window = GTK_WINDOW(w->widget);
  if (w->paint_when_drawn && !gtk_widget_get_visible(w->widget)) hold_paint(*w);
  if (!gtk_widget_get_visible(w->widget)) seen_again_before_map(*w);
  if (w->placed && !gtk_widget_get_mapped(w->widget)) {
    gtk_window_move(window, w->placed->first, w->placed->second);
    // Just mapped, the server may still show the window where it was when it was last managed.
    w->requested = w->placed;
    w->requested_at = g_get_monotonic_time();
    w->requested_at_map = true;
  }
  if (activate) {
    const bool was_hidden = !gtk_widget_get_visible(w->widget);
    gtk_widget_show(w->widget);
    // Held from before the server can show it, the keys typed until it has the keyboard go to it.
    // Still on the screen with the keyboard given to another program (the overlay letting it go,
    // shown again by the next toggle), it takes the keyboard back at once: the window manager's
    // answer comes in its own time on a busy machine, and a key typed meanwhile went to that
    // program. A window of our own that has the keyboard keeps it until the manager answers.
    take_keyboard_once_shown(*w, !was_hidden && keyboard_with_another_program(w->widget));
    gtk_window_present_with_time(window, server_time(w->widget));
  } else {
    gboolean focus_on_map = gtk_window_get_focus_on_map(window);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_show(w->widget);
    gtk_window_set_focus_on_map(window, focus_on_map);
  }
  // The window manager forgets "above" for windows it unmapped.
  if (w->always_on_top) gtk_window_set_keep_above(window, TRUE);
}

void LinuxHost::hide(WindowId id) {
  Window* w = impl_->find(id);
  if (!w || !gtk_widget_get_visible(w->widget)) return;
  // Shown again, the window comes back where it was instead of where the manager puts it.
  PhysicalPoint at = impl_->outer_position(*w);
  int scale = gtk_widget_get_scale_factor(w->widget);
  w->placed = std::pair{at.x / scale, at.y / scale};
  w->requested.reset();
  // Hidden by the program, the window no longer waits for the keyboard to come back.
  drop_keyboard_return(*w);
  drop_held_input(*w);
  release_held_buttons(*w);
  end_veil_on_hide(*w);
  gtk_widget_hide(w->widget);
  // Sent now: a caller may grab the screen before the loop runs again.
  gdk_display_flush(gtk_widget_get_display(w->widget));
}

bool LinuxHost::veil(WindowId id) {
  Window* w = impl_->find(id);
  if (!w || !can_veil(*w)) return false;
  // Mapped anew: a shown window goes as any window does, the keyboard with it (the window manager
  // passes it on), and comes back unseen without taking it.
  if (gtk_widget_get_visible(w->widget)) hide(id);
  make_unseen(*w);
  show(id, false);
  w->veiled = true;
  return true;
}

bool LinuxHost::is_veiled(WindowId id) {
  Window* w = impl_->find(id);
  return w && w->veiled;
}

void LinuxHost::lift_veil(WindowId id, std::chrono::milliseconds at_latest, std::function<void()> lifted) {
  Window* w = impl_->find(id);
  if (!w) return;
  lift_veil_when_marked(*w, at_latest, std::move(lifted));
}

namespace {

// Checked every few milliseconds, as the keyboard's hand-over on a show is.
constexpr guint kOnScreenTryEveryMs = 4;

}  // namespace

bool viewable_on_server(Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return true;
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes{};
  const bool viewable = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk), &attributes) &&
                        attributes.map_state == IsViewable;
  gdk_x11_display_error_trap_pop_ignored(display);
  return viewable;
}

void LinuxHost::when_on_screen(WindowId id, std::chrono::milliseconds at_latest, std::function<void()> shown) {
  Window* w = impl_->find(id);
  if (!w || !shown || !gtk_widget_get_visible(w->widget)) return;
  if (viewable_on_server(*w)) {
    shown();
    return;
  }
  struct Wait {
    LinuxHost* host;
    WindowId id;
    gint64 until;
    std::function<void()> shown;
    guint source = 0;
  };
  auto* wait = new Wait{this, id, g_get_monotonic_time() + std::chrono::microseconds(at_latest).count(), std::move(shown)};
  wait->source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kOnScreenTryEveryMs,
      [](gpointer data) -> gboolean {
        auto* wait = static_cast<Wait*>(data);
        Window* window = wait->host->impl_->find(wait->id);
        if (!window) return G_SOURCE_REMOVE;
        if (!gtk_widget_get_visible(window->widget)) {
          let_held_input_go(*window);
          return G_SOURCE_REMOVE;
        }
        if (!viewable_on_server(*window) && g_get_monotonic_time() < wait->until) return G_SOURCE_CONTINUE;
        // Taken first: `shown` may show or hide windows, and start another wait.
        auto shown = std::exchange(wait->shown, nullptr);
        shown();
        if (Window* still = wait->host->impl_->find(wait->id)) let_held_input_go(*still);
        return G_SOURCE_REMOVE;
      },
      wait, [](gpointer data) {
        auto* wait = static_cast<Wait*>(data);
        wait->host->impl_->on_screen_waits.erase(wait->source);
        delete wait;
      });
  impl_->on_screen_waits.insert(wait->source);
  // What `shown` sends was decided now: keys and presses made meanwhile reach the page after it
  // (a key held for the window as it was shown went ahead of the change to drawing, and was lost).
  hold_input_for_message(*w);
}

bool LinuxHost::is_visible(WindowId id) {
  Window* w = impl_->find(id);
  return w && gtk_widget_get_visible(w->widget) && !w->veiled;
}

bool LinuxHost::is_enabled(WindowId id) {
  Window* w = impl_->find(id);
  return w && gtk_widget_get_sensitive(w->widget);
}

void LinuxHost::set_focus(WindowId id) {
  Window* w = impl_->find(id);
  // No keys for a window the user cannot see.
  if (!w || !gtk_widget_get_visible(w->widget) || w->veiled) return;
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  gtk_window_present_with_time(GTK_WINDOW(w->widget), server_time(w->widget));
  take_keyboard_once_shown(*w);
}

bool LinuxHost::is_focused(WindowId id) {
  Window* w = impl_->find(id);
  // A window that asks for the keyboard back after a desktop switch still counts as having it, as
  // its loss is not told yet: a check of a focus loss from before (the switch's key grab) would
  // otherwise take the keyboard's way back for a turn elsewhere.
  return w && (gtk_window_is_active(GTK_WINDOW(w->widget)) || w->keyboard_return != 0);
}

PhysicalPoint LinuxHost::outer_position(WindowId id) {
  Window* w = impl_->find(id);
  return w ? impl_->outer_position(*w) : PhysicalPoint{};
}

PhysicalSize LinuxHost::outer_size(WindowId id) {
  Window* w = impl_->find(id);
  if (!w) return {};
  GdkWindow* gdk = gtk_widget_get_window(w->widget);
  if (gdk && gtk_widget_get_mapped(w->widget)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    int scale = gtk_widget_get_scale_factor(w->widget);
    return {frame.width * scale, frame.height * scale};
  }
  return impl_->inner_size(*w);
}

PhysicalSize LinuxHost::inner_size(WindowId id) {
  Window* w = impl_->find(id);
  return w ? impl_->inner_size(*w) : PhysicalSize{};
}

double LinuxHost::scale_factor(WindowId id) {
  Window* w = impl_->find(id);
  return w ? gtk_widget_get_scale_factor(w->widget) : 1.0;
}

void LinuxHost::set_outer_position(WindowId id, PhysicalPoint position) {
  Window* w = impl_->find(id);
  if (!w) return;
  int scale = gtk_widget_get_scale_factor(w->widget);
  int x = static_cast<int>(std::floor(static_cast<double>(position.x) / scale));
  int y = static_cast<int>(std::floor(static_cast<double>(position.y) / scale));
  if (!gtk_widget_get_mapped(w->widget)) {
    gtk_window_move(GTK_WINDOW(w->widget), x, y);
    w->placed = std::pair{x, y};
  } else {
    move_mapped(*w, x, y);
  }
}

void LinuxHost::set_inner_size(WindowId id, PhysicalSize size) {
  Window* w = impl_->find(id);
  if (!w) return;
  int scale = gtk_widget_get_scale_factor(w->widget);
  int width = std::max(1, static_cast<int>(std::lround(static_cast<double>(size.width) / scale)));
  int height = std::max(1, static_cast<int>(std::lround(static_cast<double>(size.height) / scale)));
  if (!w->resizable) gtk_widget_set_size_request(w->widget, width, height);
  gtk_window_resize(GTK_WINDOW(w->widget), width, height);
  if (!gtk_widget_get_mapped(w->widget)) w->surface->expect_size(width, height);
}

void LinuxHost::set_always_on_top(WindowId id, bool on_top) {
  Window* w = impl_->find(id);
  if (!w) return;
  w->always_on_top = on_top;
  gtk_window_set_keep_above(GTK_WINDOW(w->widget), on_top);
}

bool LinuxHost::is_always_on_top(WindowId id) {
  Window* w = impl_->find(id);
  return w && w->always_on_top;
}

void LinuxHost::raise(WindowId id) {
  Window* w = impl_->find(id);
  if (!w) return;
  if (GdkWindow* gdk = gtk_widget_get_window(w->widget)) gdk_window_raise(gdk);
}

void LinuxHost::set_ignore_cursor_events(WindowId id, bool ignore) {
  Window* w = impl_->find(id);
  if (!w) return;
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(w->widget, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(w->widget, nullptr);
  }
}

void LinuxHost::set_pointer_picture(WindowId id, std::optional<PointerPicture> picture) {
  if (Window* w = impl_->find(id)) show_pointer_picture(*w, std::move(picture));
}

void LinuxHost::set_title(WindowId id, const std::string& title) {
  if (Window* w = impl_->find(id)) gtk_window_set_title(GTK_WINDOW(w->widget), title.c_str());
}

std::string LinuxHost::title(WindowId id) {
  Window* w = impl_->find(id);
  if (!w) return {};
  const char* title = gtk_window_get_title(GTK_WINDOW(w->widget));
  return title ? title : "";
}

void LinuxHost::set_icon(WindowId id, const RgbaImage& icon) {
  Window* w = impl_->find(id);
  if (!w || icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4)
    return;
  g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), static_cast<gsize>(icon.width) * icon.height * 4);
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                          icon.height, icon.width * 4);
  gtk_window_set_icon(GTK_WINDOW(w->widget), pixbuf);
}

void LinuxHost::set_theme(WindowId id, WindowTheme theme) {
  Window* w = impl_->find(id);
  if (!w) return;
  // GTK writes the variant when it realizes the window, so realize first and write ours after.
  // The window manager draws the frame from this property; the process-wide dark preference
  // stays as it is, since the pages' prefers-color-scheme follows that one.
  gtk_widget_realize(w->widget);
  GdkWindow* gdk = gtk_widget_get_window(w->widget);
  if (!gdk) return;
  const char* variant = theme == WindowTheme::Dark ? "dark" : "light";
  gdk_property_change(gdk, gdk_atom_intern_static_string("_GTK_THEME_VARIANT"),
                      gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(variant), static_cast<gint>(std::strlen(variant)));
}

std::expected<void, std::string> LinuxHost::start_dragging(WindowId id) {
  Window* w = impl_->find(id);
  if (!w) return std::unexpected(std::string("the window is not visible"));
  return start_window_drag(*w);
}

void LinuxHost::show_frozen_cover(WindowId id, FrozenFrame frame) {
  Window* w = impl_->find(id);
  if (!w) return;
  // A backdrop shows through the page's transparent parts: the view starts from a fresh backing
  // store, so nothing the page painted before (an earlier capture's shade) lies over it.
  if (frame.marker.empty()) return linux_backend::show_frozen_cover(GTK_WIDGET(w->view), std::move(frame));
  // A veiled view has been painting all along: its store holds the page's picture as it stands.
  if (!w->veiled) w->surface->renew_store();
  veil_cover_given(*w);
  // The marker is the page's drawing into the new store: resets may follow from then on, and a
  // veiled window may show.
  linux_backend::show_frozen_cover(GTK_WIDGET(w->view), std::move(frame), [impl = impl_.get(), id] {
    Window* shown = impl->find(id);
    if (!shown) return;
    shown->surface->renewal_drawn();
    veil_cover_marked(*shown);
  });
}

void LinuxHost::release_frozen_cover(WindowId id, std::chrono::milliseconds at_latest) {
  if (Window* w = impl_->find(id)) linux_backend::release_frozen_cover(GTK_WIDGET(w->view), at_latest);
}

namespace {

// A wait for the end of one frame of a window's clock.
struct PaintWait {
  std::function<void()> painted;
  GdkDisplay* display = nullptr;
  gulong handler = 0;
};

void on_frame_painted(GdkFrameClock* clock, gpointer data) {
  auto* wait = static_cast<PaintWait*>(data);
  auto painted = std::move(wait->painted);
  GdkDisplay* display = wait->display;
  g_signal_handler_disconnect(clock, wait->handler);  // frees `wait`
  // The frame's drawing sits in the toolkit's output buffer until the server has carried it out.
  gdk_display_sync(display);
  if (painted) painted();
}

}  // namespace

void LinuxHost::release_page_memory(std::function<void(bool collected)> done) {
  linux_backend::release_page_memory(impl_->windows, std::move(done));
}

void LinuxHost::after_next_paint(WindowId id, std::function<void()> painted) {
  Window* w = impl_->find(id);
  GdkWindow* gdk = w && gtk_widget_get_mapped(w->widget) ? gtk_widget_get_window(w->widget) : nullptr;
  GdkFrameClock* clock = gdk ? gdk_window_get_frame_clock(gdk) : nullptr;
  if (!clock) {
    painted();
    return;
  }
  auto* wait = new PaintWait{std::move(painted), gtk_widget_get_display(w->widget)};
  wait->handler = g_signal_connect_data(
      clock, "after-paint", G_CALLBACK(&on_frame_painted), wait,
      [](gpointer data, GClosure*) { delete static_cast<PaintWait*>(data); }, GConnectFlags(0));
  // The view draws what its page sent last; a page asks after its own frame went out.
  gtk_widget_queue_draw(GTK_WIDGET(w->view));
}

void LinuxHost::hide_frozen_cover(WindowId id) {
  if (Window* w = impl_->find(id)) linux_backend::hide_frozen_cover(GTK_WIDGET(w->view));
}

std::optional<NativeWindow> LinuxHost::native_window(WindowId id) {
  Window* w = impl_->find(id);
  GdkWindow* gdk = w ? gtk_widget_get_window(w->widget) : nullptr;
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
  return static_cast<NativeWindow>(GDK_WINDOW_XID(gdk));
}

void LinuxHost::reset_view(WindowId id) {
  if (Window* w = impl_->find(id)) w->surface->request_reset();
}

void LinuxHost::evaluate_script(WindowId id, std::string_view script) {
  Window* w = impl_->find(id);
  if (!w) return;
  webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void LinuxHost::deliver_message(WindowId id, std::string_view message_json) {
  Window* w = impl_->find(id);
  if (!w) return;
  // One function body for every message, compiled once; the message is its argument, and so are
  // the key marks the page must have seen before it (key_marks.h).
  static constexpr std::string_view kBody =
      "const ipc = window.__SCORVEL_IPC__; const parsed = JSON.parse(message);"
      " if (marks > 0) parsed.marks = marks;"
      " if (ipc.deliver) ipc.deliver(parsed); else (ipc.pending ?" "?= []).push(parsed);";
  const unsigned marks = marks_for_message(*w);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "message",
                        g_variant_new_take_string(g_strndup(message_json.data(), message_json.size())));
  g_variant_builder_add(&builder, "{sv}", "marks", g_variant_new_uint32(marks));
  g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(w->view, kBody.data(), static_cast<gssize>(kBody.size()), arguments,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void LinuxHost::dispatch_dom_event(WindowId id, std::string name, std::string detail_json) {
  Window* w = impl_->find(id);
  if (!w) return;
  // A function's arguments travel as values: nothing of the name or the detail becomes script.
  // It goes the same way as evaluate_javascript, so the two keep their order. After keys typed
  // into the view it goes by the page's channel with their marks, which keeps it behind them (a
  // capture's start must not close a text box before its last letters arrive).
  static constexpr std::string_view kBody =
      "const ipc = window.__SCORVEL_IPC__; const parsed = JSON.parse(detail);"
      " if (marks > 0 && ipc && ipc.deliver) ipc.deliver({ kind: 'dom', event: name, detail: parsed, marks });"
      " else window.dispatchEvent(new CustomEvent(name, { detail: parsed }));";
  const unsigned marks = marks_for_message(*w);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "detail", g_variant_new_string(detail_json.c_str()));
  g_variant_builder_add(&builder, "{sv}", "marks", g_variant_new_uint32(marks));
  g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(w->view, kBody.data(), static_cast<gssize>(kBody.size()), arguments,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace scorvel::platform::linux_backend
