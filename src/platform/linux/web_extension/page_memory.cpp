// Loaded by WebKit into the web process that runs every page of the program. The host asks it,
// through a message to one page, to collect the pages' garbage now: the script engine collects
// only when scripts allocate, so what a capture's pages let go (pixel copies, strings, the pages
// of closed pins) otherwise stays in the process until they allocate again, which an idle page
// never does. One collection covers every page: they share one script engine. What it frees goes
// back to the system with it.

#include <dlfcn.h>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include "platform/linux/page_memory_protocol.h"

namespace {

using FullCollection = void (*)(JSContextRef);

// JavaScriptCore exports a synchronous full collection that its installed headers leave out;
// without it the public call only hastens the next collection.
FullCollection full_collection() {
  static const auto found = reinterpret_cast<FullCollection>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return found;
}

using ReleaseFreeMemory = void (*)();

// WebKit's allocator keeps the pages a collection freed for later allocations: at rest they stayed
// with the process (3 MiB after 60 captures, still there 30 s later). This exported call gives every
// free page back now.
ReleaseFreeMemory release_free_memory() {
  static const auto found = reinterpret_cast<ReleaseFreeMemory>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
  return found;
}

JSGlobalContextRef script_context(WebKitWebPage* page) {
  // The one call that hands out the engine's context for its C interface.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  return frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), scorvel::platform::linux_backend::kCollectGarbageMessage) != 0)
    return FALSE;
  JSGlobalContextRef context = script_context(page);
  const gint64 start = g_get_monotonic_time();
  bool full = false;
  if (context) {
    if (FullCollection collect = full_collection()) {
      collect(context);
      full = true;
    } else {
      JSGarbageCollect(context);
    }
  }
  if (ReleaseFreeMemory release = release_free_memory()) release();
  const auto micros = static_cast<guint64>(g_get_monotonic_time() - start);
  webkit_user_message_send_reply(
      message, webkit_user_message_new(scorvel::platform::linux_backend::kCollectGarbageMessage,
                                       g_variant_new("(bt)", static_cast<gboolean>(full), micros)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
