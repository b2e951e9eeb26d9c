#pragma once
// The "updater" command group: check for an update at the manifest's endpoint, download it with
// progress events ("updater-download-progress" to the asking window) and install it after its
// signature checks against the manifest's public key. The page restarts through "process".

#include <memory>
#include <optional>
#include <string>

#include "shell/plugin.h"
#include "updater/update.h"

namespace scorvel::lib {

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;  // the minisign public key, as the manifest gives it
  updater::TransferLimits limits;
};

// `settings` is filled once the manifest has been built, before any page can call.
shell::Plugin updater_plugin(std::shared_ptr<UpdaterSettings> settings);

}  // namespace scorvel::lib
