#pragma once
// The real program's services: one object that implements every interface the lifecycle and the
// lower modules declare, registered under each of them.

#include "lib/services.h"

namespace scorvel::lib {

Services program_services();

}  // namespace scorvel::lib
