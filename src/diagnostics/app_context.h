#pragma once
// What the diagnostics use of the running application: its identity and the platform's
// facilities (folders, clock, monitors, registry values, dialogs, opener).

#include <string>

#include "manifest/identity.h"
#include "platform/platform.h"

namespace scorvel::diagnostics {

struct AppContext {
  platform::Platform platform;
  std::string app_version = SCORVEL_VERSION;
  std::string app_identifier = std::string(manifest::kIdentifier);
};

}  // namespace scorvel::diagnostics
