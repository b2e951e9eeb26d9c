#pragma once
// The pages' memory: a web process extension of ours (web_extension/page_memory.cpp) collects the
// pages' garbage when asked, which the engine otherwise does only when scripts allocate again.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

namespace scorvel::platform::linux_backend {

using MemoryPressureSettings =
    std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)>;

// The web context's memory policy, for the context's making.
MemoryPressureSettings page_memory_pressure_settings();

// Has the context's web process load our extension: from the "web-extensions" folder beside the
// program, else the build's own (programs of the build that lie elsewhere, such as the tests).
// Before the context's first view.
void load_page_memory_extension(WebKitWebContext* context);

// Asks the web process of `view` for a collection of every page's garbage; `done` runs on the UI
// thread with whether a whole collection was made (false: the extension is missing, or could
// only hasten the next collection).
void collect_page_garbage(WebKitWebView* view, std::function<void(bool collected)> done);

}  // namespace scorvel::platform::linux_backend
