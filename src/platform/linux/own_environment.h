#pragma once
// Environment variables the program sets for itself and for the processes it starts for its own
// use (WebKit starts the web views' processes from this process's environment). Programs the
// user opens from here (a browser, a file manager) start without them.

#include <span>

namespace scorvel::platform::linux_backend {

// Sets `name` to `value` unless the user set it, and remembers it when set. `name` must live as
// long as the program (a literal). Only before the program starts its threads: the environment is
// not safe to change while other threads read it.
void set_own_variable(const char* name, const char* value);

// The variables set_own_variable() set, in order.
std::span<const char* const> own_variables_added();

}  // namespace scorvel::platform::linux_backend
