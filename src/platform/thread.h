#pragma once
// Threads: the name the operating system shows, and threads whose stack size the program chooses
// (the standard library can set neither).

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>

namespace scorvel::platform {

// Names the calling thread for the operating system, cut to the 15 bytes it keeps (on a UTF-8
// boundary). Logs keep the full name.
void set_os_thread_name(std::string_view name);

// Runs `body` on a new thread with a stack of `stack_bytes`, named `name` for the operating system
// (cut to what it keeps), and waits for it to end. Fails with the system's error number when the
// thread cannot start; `body` has not run then.
std::expected<void, int> run_on_sized_thread(std::string_view name, std::size_t stack_bytes,
                                             std::function<void()> body);

}  // namespace scorvel::platform
