#pragma once
// The files the opener may reveal to the user: only those the program wrote itself.

#include <string_view>

#include "platform/system.h"

namespace scorvel::lib {

// Whether `path` lies strictly inside one of the folders the program writes its files to: the
// snapshots, the exported pages, and the private folder of capture and pin images. Links and ".."
// are resolved first, so a name that only looks inside, or a link that leads out, is refused.
bool written_by_program(const platform::System& system, std::string_view path);

}  // namespace scorvel::lib
