#pragma once
// The page hears of the keys it was handed before a message in their order: the view hands keys
// to the page one at a time, each once the page has taken the one before, while a message goes
// at once. A key typed right before a shortcut (into an open text box, say) still waits in the
// view when the shortcut's message reaches the page, and a busy page took the message first.
// Before a message, a view handed keys since the last one is handed a mark of its own (a press and
// release of F35, which the page cannot name, with Ctrl, Shift and Alt), behind those keys; the message names how many marks
// the page must have seen before it acts on it (bridge/transport.ts). UI thread only.

namespace scorvel::platform::linux_backend {

struct Window;

// Follows each key handed to the window's view with a mark.
void watch_keys_for_marks(Window& w);
// The marks handed to the view so far.
unsigned mark_keys_handed(Window& w);
// A new page in the view: it has seen no mark.
void forget_key_marks(Window& w);
// The window goes: no mark is due any more.
void stop_key_marks(Window& w);

}  // namespace scorvel::platform::linux_backend
