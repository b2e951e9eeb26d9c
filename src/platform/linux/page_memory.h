#pragma once
// The pages' memory: a web process extension of ours (web_extension/page_memory.cpp) collects the
// pages' garbage when asked, which the engine otherwise does only when scripts allocate again.

#include <webkit2/webkit2.h>

#include <functional>

namespace scorvel::platform::linux_backend {

// Has the context's web process load our extension: from the "web-extensions" folder beside the
// program, else the build's own (programs of the build that lie elsewhere, such as the tests).
// Before the context's first view.
void load_page_memory_extension(WebKitWebContext* context);

// Asks the web process of `view` for a collection of every page's garbage; `done` runs on the UI
// thread with whether a whole collection was made (false: the extension is missing, or could
// only hasten the next collection).
void collect_page_garbage(WebKitWebView* view, std::function<void(bool collected)> done);

}  // namespace scorvel::platform::linux_backend
