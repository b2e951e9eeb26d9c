#pragma once
// The real program's services: one object that implements every interface the lower modules
// declare for the modules above them, registered under each of them.

#include "lib/services.h"

namespace scorvel::lib {

Services program_services();

}  // namespace scorvel::lib
