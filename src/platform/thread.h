#pragma once
// Threads whose stack size the program chooses (the standard library cannot set one).

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>

namespace scorvel::platform {

// Runs `body` on a new thread with a stack of `stack_bytes`, named `name` for the operating system
// (cut to what it keeps), and waits for it to end. Fails with the system's error number when the
// thread cannot start; `body` has not run then.
std::expected<void, int> run_on_sized_thread(std::string_view name, std::size_t stack_bytes,
                                             std::function<void()> body);

}  // namespace scorvel::platform
