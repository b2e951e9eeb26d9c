#pragma once
// The real program's lifecycle services: each built module's functions in their places.

#include "lib/services.h"

namespace scorvel::lib {

LifecycleServices program_services();

}  // namespace scorvel::lib
