#pragma once
// The shortcuts' functions as the lifecycle calls them.

#include "lib/services.h"

namespace scorvel::shortcuts {

void plug_into(lib::LifecycleServices& services);

}  // namespace scorvel::shortcuts
