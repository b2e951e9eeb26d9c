#pragma once
// One update: the manifest the update endpoint serves, the rule that decides whether it is
// offered, the HTTPS transfer of the manifest and the package, and the installation of a package
// whose signature checks over the running executable.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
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

// Offered only when strictly newer than the running version. Unparsable versions are never
// offered. The manifest is not signed, so this alone does not keep an older signed package from
// being served as a newer version: `install_package` also requires the signature's trusted
// comment to name that version.
bool is_newer(std::string_view candidate, std::string_view running);

struct TransferLimits {
  std::uint64_t max_bytes = 256ull * 1024 * 1024;
  long connect_timeout_s = 15;
  // Give up when slower than low_speed_bytes per second for low_speed_time_s.
  long low_speed_bytes = 1024;
  long low_speed_time_s = 30;
  // The whole transfer ends within this, plus the time its length needs at min_average_bytes per
  // second once the length is known, at most length_allowance_cap (a slow but steady server, or
  // one announcing a huge length, cannot hold a transfer for hours).
  std::chrono::seconds deadline{60};
  std::uint64_t min_average_bytes = 32 * 1024;
  std::chrono::seconds length_allowance_cap{15 * 60};
  long max_redirects = 5;
  // A certificate authority file of its own (tests against a loopback server); empty: the system's.
  std::string ca_file;
};

// How long a transfer whose server announced `length` bytes (none: not announced) may take in all.
std::chrono::seconds transfer_deadline(std::optional<std::uint64_t> length, const TransferLimits& limits);

// "Started" with the length when the server gives one, then "Progress" with each chunk's length.
struct TransferEvent {
  enum class Kind { Started, Progress } kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};
using TransferObserver = std::function<void(const TransferEvent&)>;

// Ends transfers from another thread at once (quit): a transfer running or started after
// `cancel()` fails with "The transfer was cancelled".
class TransferCancel {
 public:
  void cancel();
  bool cancelled() const;

 private:
  friend class TransferRegistration;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::vector<void*> running_;  // the transfers' multi handles, woken by cancel()
};
inline constexpr std::string_view kTransferCancelled = "The transfer was cancelled";

// GET over HTTPS only (redirects too), certificates and host names verified, within the limits.
std::expected<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, const TransferLimits& limits,
                                                            const TransferObserver& observer = {},
                                                            TransferCancel* cancel = nullptr);

// The answer of a check in a build whose update endpoint was never configured (no host, or the
// reserved ".invalid" placeholder): the pages show that such a build gets no updates.
inline constexpr std::string_view kUpdatesUnavailable = "Updates are not available for this build";

// Fetches the update manifest at `endpoint`: the update when its version is newer than
// `running`, none when it is not; `kUpdatesUnavailable` without a configured endpoint.
std::expected<std::optional<UpdateManifest>, std::string> check_for_update(const std::string& endpoint,
                                                                           std::string_view running,
                                                                           const TransferLimits& limits,
                                                                           TransferCancel* cancel = nullptr);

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

// Whether a signature's trusted comment vouches for `version` of this product: its first two
// words are "scorvel" and exactly that version ("scorvel 1.3.0", "scorvel 1.3.0 build 7").
bool trusted_comment_names(std::string_view comment, std::string_view version);

// Writes the package to a private folder, verifies it there (the signature, and its trusted
// comment naming `version`), then replaces the executable: ".{name}.new" beside it (synced,
// mode 0755), the current one kept as "{name}.old", one rename. Nothing beside the executable is
// touched unless both check.
std::expected<void, std::string> install_package(const InstallTarget& target, std::span<const std::uint8_t> package,
                                                 std::string_view signature, const PublicKey& key,
                                                 std::string_view version, std::string_view note);

// The private download folders ("Tindrelo-scorvel-updater-*") of installs that never finished
// (the program was killed): this user's, in `temp_root`, last changed at least `min_age` before
// `now`. Returns how many were removed.
std::size_t remove_stale_download_folders(const std::filesystem::path& temp_root,
                                          std::chrono::system_clock::time_point now,
                                          std::chrono::seconds min_age);

}  // namespace scorvel::updater
