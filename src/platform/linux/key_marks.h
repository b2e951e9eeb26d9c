#pragma once
// The page hears of the keys it was handed before a message in their order: the view hands keys
// to the page one at a time, each once the page has taken the one before, while a message goes
// at once. A key typed right before a shortcut (into an open text box, say) still waits in the
// view when the shortcut's message reaches the page, and a busy page took the message first.
// Before a message, a view handed keys since the last one is handed a mark of its own (a press and
// release of F35, which the page cannot name, with Ctrl, Shift and Alt), behind those keys; the
// message names how many marks the page must have seen before it acts on it (bridge/transport.ts).
//
// Input made after a message must not reach the page ahead of it either. The pointer's events
// after a message that names marks wait in the host until the page says it acted on it (it may
// hold the message for keys still on their way, while the view hands the pointer on at once).
// And a message the program decided on but sends later (once the window is on the screen) has
// the keys and the pointer's events made meanwhile wait until it has gone. UI thread only.

namespace scorvel::platform::linux_backend {

struct Window;

// Follows each key handed to the window's view with a mark, holds input back as above, and
// hears the page say which marks it acted on.
void watch_keys_for_marks(Window& w);
// The marks handed to the view so far, for a message about to go to its page: the pointer's events
// from now on wait until the page has acted on it.
unsigned marks_for_message(Window& w);
// A message is decided on and goes later: keys and the pointer's events wait from now on until
// let_held_input_go().
void hold_input_for_message(Window& w);
void let_held_input_go(Window& w);
// A shortcut's key is read and its handler runs later, once the events read before it are handed
// on: the pointer's events handed on meanwhile, read after the key, wait in every view until
// let_pointer_go_after_shortcut() (a press right after the clear shortcut went ahead of it).
void hold_pointer_for_shortcut();
void let_pointer_go_after_shortcut();
// The window is hidden: the input held for it goes nowhere.
void drop_held_input(Window& w);
// A new page in the view: it has seen no mark.
void forget_key_marks(Window& w);
// The window goes: no mark is due any more.
void stop_key_marks(Window& w);

}  // namespace scorvel::platform::linux_backend
