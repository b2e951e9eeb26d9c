// scorvel-config-probe: runs the real start-up load of the configuration against the Linux
// system facility, or saves in a loop (for crash-safety checks). Log lines go to standard error.
//
//   scorvel-config-probe startup     move legacy folders, load with recovery, print the config
//   scorvel-config-probe save-loop   save changing configurations until killed

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "config/config_store.h"
#include "config/data_dirs.h"
#include "platform/linux/clock.h"
#include "platform/linux/system.h"
#include "util/log.h"

namespace {

using namespace scorvel;

class StderrPipeline final : public log::Pipeline {
 public:
  bool enabled(log::Level level, std::string_view) const override { return level >= log::Level::Info; }
  void write(const log::Record& record) override {
    std::fprintf(stderr, "%s %.*s: %.*s\n", std::string(log::level_name(record.level)).c_str(),
                 static_cast<int>(record.target.size()), record.target.data(),
                 static_cast<int>(record.message.size()), record.message.data());
    std::fflush(stderr);
  }
};

int startup(const platform::System& system, const platform::Clock& clock) {
  config::migrate_legacy_identifier_dirs(system);
  auto loaded = config::load_startup_config(system, clock);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().c_str());
    return 1;
  }
  std::printf("%s\n", config::serialize_app_config_json(*loaded).c_str());
  return 0;
}

int save_loop(const platform::System& system) {
  auto path = config::config_path(system);
  if (!path) {
    std::fprintf(stderr, "%s\n", path.error().c_str());
    return 1;
  }
  config::AppConfig config;
  for (unsigned n = 0;; ++n) {
    // Texts of changing length, so that every write changes the file's size.
    config.general.locale = std::string(n % 4000, 'x');
    config.general.line_widths.stroke = config::snap_line_width(100 + n % 900);
    config.shortcuts.screenshot = "Alt+" + std::to_string(n);
    if (!config::save_config(*path, config)) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  log::install(std::make_shared<StderrPipeline>());
  platform::linux_backend::LinuxSystem system;
  platform::linux_backend::SystemClock clock;
  if (mode == "startup") return startup(system, clock);
  if (mode == "save-loop") return save_loop(system);
  std::fprintf(stderr, "usage: scorvel-config-probe startup|save-loop\n");
  return 2;
}
