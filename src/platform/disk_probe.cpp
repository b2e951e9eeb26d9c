#include <atomic>
#include <mutex>
#include <string>

#include "platform/file.h"
#include "util/log.h"

namespace scorvel::platform {

namespace {

struct DiskProbe {
  std::mutex mutex;
  std::function<bool()> on_ui_thread;
  std::atomic<std::uint64_t> reported{0};
  std::string last;  // under the mutex
};

DiskProbe& probe() {
  static DiskProbe instance;
  return instance;
}

}  // namespace

void set_disk_probe(std::function<bool()> on_ui_thread) {
  std::lock_guard lock(probe().mutex);
  probe().on_ui_thread = std::move(on_ui_thread);
}

std::uint64_t disk_waits_on_ui_thread() { return probe().reported.load(); }

std::string last_disk_wait_on_ui_thread() {
  std::lock_guard lock(probe().mutex);
  return probe().last;
}

void note_disk_wait(std::string_view what, const std::filesystem::path& path) {
  {
    std::lock_guard lock(probe().mutex);
    if (!probe().on_ui_thread || !probe().on_ui_thread()) return;
    probe().last = std::string(what) + " " + path.string();
  }
  // Counted for the tests that hold the UI thread free of the disk; the start-up's own reads and
  // writes (before the loop has anything to answer) still come here, so the log line is a debug one.
  probe().reported.fetch_add(1);
  log::debug(log::target::lib, "The UI thread waited for the disk: {} {}", what, path.string());
}

}  // namespace scorvel::platform
