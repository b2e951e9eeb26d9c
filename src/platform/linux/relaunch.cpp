// The program's restart: relaunch() notes the command while the program runs, and the exec
// replaces the process only once the program has quit in order.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/host.h"
#include "util/app_error.h"

namespace scorvel::platform::linux_backend {

namespace {

// The restart asked for: run by exec_pending_relaunch once the program has quit in order.
struct PendingRelaunch {
  std::mutex mutex;
  std::optional<std::pair<std::string, std::vector<std::string>>> command;  // path, arguments
};
PendingRelaunch& pending_relaunch() {
  static PendingRelaunch pending;
  return pending;
}

}  // namespace

std::expected<void, std::string> LinuxHost::relaunch() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < raw.size();) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) return std::unexpected(std::string("cannot read the command line"));
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return std::unexpected(error_code_text(ec));
  // An update renamed a new executable over this one: the same path now names the new program.
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  std::lock_guard lock(pending_relaunch().mutex);
  pending_relaunch().command = std::pair{std::move(exe), std::move(args)};
  return {};
}

void exec_pending_relaunch() {
  std::optional<std::pair<std::string, std::vector<std::string>>> command;
  {
    std::lock_guard lock(pending_relaunch().mutex);
    command = std::move(pending_relaunch().command);
  }
  if (!command) return;
  std::vector<char*> argv;
  for (auto& arg : command->second) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The instance guard's lock and sockets are close-on-exec: the new image starts as the only
  // instance instead of handing over to this one.
  ::execv(command->first.c_str(), argv.data());
  std::fprintf(stderr, "Failed to restart the application: %s\n", errno_text(errno).c_str());
}

}  // namespace scorvel::platform::linux_backend
