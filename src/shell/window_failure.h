#pragma once
// The one debug line a window request leaves when it fails and its caller goes on without it:
// "Window {label}: {operation} failed: {error}". Window's own operations write it themselves;
// requests made of a facility about a window (the desktop's) write it through this.

#include <string_view>

namespace scorvel::shell {

void log_window_failure(std::string_view label, std::string_view operation, std::string_view error);

}  // namespace scorvel::shell
