#include "platform/linux/page_memory.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/linux/host_window.h"
#include "platform/linux/page_memory_protocol.h"
#include "platform/linux/system.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr std::string_view kLog = "scorvel_shell";

std::filesystem::path extension_folder() {
  if (auto program = executable_behind("/proc/self/exe")) {
    auto beside = program->parent_path() / kWebExtensionFolder;
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
  }
  return SCORVEL_BUILD_WEB_EXTENSIONS;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool full = false;
  if (reply) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    guint64 micros = 0;
    gboolean whole = FALSE;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bt)"))) g_variant_get(parameters, "(bt)", &whole, &micros);
    full = whole != FALSE;
    log::debug(kLog, "Page garbage collected in {:.1f} ms ({})", static_cast<double>(micros) / 1000.0,
               full ? "whole" : "hastened only");
    g_object_unref(reply);
  } else {
    log::debug(kLog, "Page garbage not collected: {}", error ? error->message : "no reply");
    g_clear_error(&error);
  }
  if (*done) (*done)(full);
}

// The program itself holds WebKit's allocator too, for the views' side in this process: their
// screen-sized pictures come and go with the repaints of a capture, and the allocator kept the
// freed pages for later (8-11 MiB for as long as the program rested after a capture).
void release_own_webkit_free_memory() {
  using Release = void (*)();
  static const auto release = reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
  if (!release) return;
  const gint64 start = g_get_monotonic_time();
  release();
  log::debug(kLog, "The views' own freed memory given back in {:.1f} ms",
             static_cast<double>(g_get_monotonic_time() - start) / 1000.0);
}

}  // namespace

// A closed pin of a large image leaves its decoded pixels in the shared web process, and WebKit
// gives them back only when its strict memory policy acts: by default at half the machine's
// memory. Pages at rest weigh well under these thresholds; what a large image leaves behind is
// released within one poll. (The conservative policy alone releases none of it.)
MemoryPressureSettings page_memory_pressure_settings() {
  MemoryPressureSettings settings(webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), 1024);  // MiB
  webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), 0.2);
  webkit_memory_pressure_settings_set_strict_threshold(settings.get(), 0.3);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), 5);  // seconds
  return settings;
}

void load_page_memory_extension(WebKitWebContext* context) {
  const std::string folder = extension_folder().string();
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

void collect_page_garbage(WebKitWebView* view, std::function<void(bool collected)> done) {
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(kCollectGarbageMessage, nullptr), nullptr,
                                       &on_reply, new std::function<void(bool)>(std::move(done)));
}

void release_page_memory(const Windows& windows, std::function<void(bool collected)> done) {
  release_own_webkit_free_memory();
  // Every view shares one web process: one page's collection covers all of them.
  for (const auto& [id, w] : windows) {
    if (w->view) {
      collect_page_garbage(w->view, std::move(done));
      return;
    }
  }
  if (done) done(false);
}

}  // namespace scorvel::platform::linux_backend
