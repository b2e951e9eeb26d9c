#pragma once
// The addresses the pages may open in the default browser: the secure scheme, no user part, one
// of a few exact hosts and that host's path prefix. Anything else is refused unopened.

#include <string_view>

namespace scorvel::commands {

bool url_allowed(std::string_view url);

}  // namespace scorvel::commands
