#pragma once
// Work run where a throw must go no further: a pool's thread, or a write run where it is dropped.

#include <functional>
#include <string_view>

namespace scorvel::shell {

// Runs `work`; what it throws is logged as `failed` with its text.
void run_caught(const std::function<void()>& work, std::string_view failed);

}  // namespace scorvel::shell
