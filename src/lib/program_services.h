#pragma once
// The real program's services: one object that implements every interface the modules declare
// for their neighbours, registered under each of them.

#include "lib/services.h"

namespace scorvel::lib {

Services program_services();

}  // namespace scorvel::lib
