#pragma once
// One update: the manifest the update endpoint serves, the rule that decides whether it is
// offered, the HTTPS transfer of the manifest and the package, and the installation of a package
// whose signature checks over the running executable.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/minisign.h"

namespace scorvel::updater {

// {"version": "1.3.0", "url": "https://...", "signature": "<.minisig text or its Base64>",
//  "notes": "...", "pub_date": "..."}; notes and pub_date may be missing.
struct UpdateManifest {
  std::string version;
  std::string url;
  std::string signature;
  std::string notes;
  std::string pub_date;
};
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text);

// Offered only when strictly newer than the running version, so that an older signed package
// cannot be served again. Unparsable versions are never offered.
bool is_newer(std::string_view candidate, std::string_view running);

struct TransferLimits {
  std::uint64_t max_bytes = 256ull * 1024 * 1024;
  long connect_timeout_s = 15;
  long low_speed_time_s = 30;  // give up when under 1 byte/s for this long
  long max_redirects = 5;
  // A certificate authority file of its own (tests against a loopback server); empty: the system's.
  std::string ca_file;
};

// "Started" with the length when the server gives one, then "Progress" with each chunk's length.
struct TransferEvent {
  enum class Kind { Started, Progress } kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};
using TransferObserver = std::function<void(const TransferEvent&)>;

// GET over HTTPS only (redirects too), certificates and host names verified.
std::expected<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, const TransferLimits& limits,
                                                            const TransferObserver& observer = {});

// The answer of a check in a build whose update endpoint was never configured (no host, or the
// reserved ".invalid" placeholder): the pages show that such a build gets no updates.
inline constexpr std::string_view kUpdatesUnavailable = "Updates are not available for this build";

// Fetches the update manifest at `endpoint`: the update when its version is newer than
// `running`, none when it is not; `kUpdatesUnavailable` without a configured endpoint.
std::expected<std::optional<UpdateManifest>, std::string> check_for_update(const std::string& endpoint,
                                                                           std::string_view running,
                                                                           const TransferLimits& limits);

struct InstallTarget {
  std::filesystem::path executable;
  bool portable = false;
  // The package manager's lists of installed files; a listed executable is not replaced.
  std::filesystem::path package_lists = "/var/lib/dpkg/info";
  // Where the private download folder is made.
  std::filesystem::path temp_root;
  // "updater-timing.log" goes here when set.
  std::filesystem::path log_dir;
};

// Checks that the executable may be replaced at all.
std::expected<void, std::string> can_install(const InstallTarget& target);

// Writes the package to a private folder, verifies it there, then replaces the executable:
// ".{name}.new" beside it (synced, mode 0755), the current one kept as "{name}.old", one rename.
// Nothing beside the executable is touched unless the signature checks.
std::expected<void, std::string> install_package(const InstallTarget& target, std::span<const std::uint8_t> package,
                                                 std::string_view signature, const PublicKey& key,
                                                 std::string_view note);

}  // namespace scorvel::updater
