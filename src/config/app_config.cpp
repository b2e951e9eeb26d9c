#include "config/app_config.h"

namespace scorvel::config {

Shortcuts default_shortcuts() { return Shortcuts{}; }
AppConfig default_app_config() { return AppConfig{}; }
AppConfig clone_app_config(const AppConfig& config) { return config; }

}  // namespace scorvel::config
