#pragma once
// The overlay's functions as the lifecycle calls them.

#include "lib/services.h"

namespace scorvel::overlay {

void plug_into(lib::LifecycleServices& services);

}  // namespace scorvel::overlay
