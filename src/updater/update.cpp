/*
 * Finds a newer release, downloads over HTTPS and replaces the program's executable with a signed
 * package. A check runs from fetch through parse_update_manifest to is_newer, and ends in an
 * update, no update or an error text. Each fetch drives one curl easy handle inside a multi handle
 * of its own, with Transfer carrying the limits in and the body out of the write callback.
 * TransferCancel is the state shared between threads: it lists the running multi handles so that
 * another thread can wake them. install_package takes bytes already in memory and replaces the
 * executable only once the signature and its comment have checked.
 */
#include "updater/update.h"

#include <curl/curl.h>
#include <set>
#include <mutex>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <random>

#include "manifest/semver.h"
#include "platform/durable_file.h"
#include "platform/file.h"

namespace scorvel::updater {

namespace fs = std::filesystem;

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // test turns into an error text.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::unexpected(std::string("The update manifest is not JSON"));
  // A null counts as missing, so `"notes": null` gives an empty text while `"url": null` is
  // refused. A value of another type is refused even for an optional key: `"notes": 5` fails the
  // whole manifest.
  auto text_of = [&](const char* key, bool required) -> std::expected<std::string, std::string> {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
      if (required) return std::unexpected(fmt::format("The update manifest has no `{}`", key));
      return std::string();
    }
    if (!it->is_string()) return std::unexpected(fmt::format("The update manifest's `{}` is not a text", key));
    return it->get<std::string>();
  };
  UpdateManifest manifest;
  // Rows are checked in order, so the first bad key is the one reported. All rows must deduce the
  // same tuple type, or the braced list does not compile.
  for (auto [key, slot, required] : {std::tuple{"version", &manifest.version, true}, std::tuple{"url", &manifest.url, true},
                                     std::tuple{"signature", &manifest.signature, true},
                                     std::tuple{"notes", &manifest.notes, false},
                                     std::tuple{"pub_date", &manifest.pub_date, false}}) {
    auto value = text_of(key, required);
    if (!value) return std::unexpected(value.error());
    *slot = std::move(*value);
  }
  // Refusing an unreadable version here lets check_for_update tell a broken manifest from one that
  // is merely not newer, as is_newer answers false to both.
  if (!manifest::parse_semver(manifest.version))
    return std::unexpected(fmt::format("The update manifest's version `{}` is not a version", manifest.version));
  if (!manifest.url.starts_with("https://")) return std::unexpected(std::string("The package address is not HTTPS"));
  return manifest;
}

namespace {

// Pre-release identifiers: numbers below words, numbers by value, words by bytes.
int compare_pre(const std::string& a, const std::string& b) {
  // An empty text means a full release, which ranks above its pre-releases: 1.3.0 against
  // 1.3.0-rc.1 gives 1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  auto split = [](const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      auto dot = s.find('.', start);
      // For the last part `dot` is npos, and substr cuts the oversized count at the end of the
      // text: "rc.1" gives "rc" and "1".
      parts.push_back(s.substr(start, dot - start));
      if (dot == std::string::npos) return parts;
      start = dot + 1;
    }
  };
  const auto pa = split(a), pb = split(b);
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    const bool na = !pa[i].empty() && pa[i].find_first_not_of("0123456789") == std::string::npos;
    const bool nb = !pb[i].empty() && pb[i].find_first_not_of("0123456789") == std::string::npos;
    if (na && nb) {
      // Comparing digit counts first, then bytes, gives numeric order for numbers without leading
      // zeros and cannot overflow: "9" is below "10" because it is shorter.
      if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
      if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;
    } else if (pa[i] != pb[i]) {
      return pa[i] < pb[i] ? -1 : 1;
    }
  }
  // When all shared parts are equal, the longer list ranks higher: "rc" is below "rc.1".
  return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

}  // namespace

bool is_newer(std::string_view candidate, std::string_view running) {
  auto a = manifest::parse_semver(candidate);
  auto b = manifest::parse_semver(running);
  if (!a || !b) return false;
  // The three numbers decide first, so 1.10.0 is newer than 1.9.3 because 10 exceeds 9.
  // Pre-release texts matter only when all three are equal.
  if (std::tie(a->major, a->minor, a->patch) != std::tie(b->major, b->minor, b->patch))
    return std::tie(a->major, a->minor, a->patch) > std::tie(b->major, b->minor, b->patch);
  return compare_pre(a->pre, b->pre) > 0;
}

namespace {

// What on_data needs through its user pointer. The limits and observer are borrowed from fetch's
// arguments, and fetch fills the fields by position, so their order matters.
struct Transfer {
  std::vector<std::uint8_t> body;
  const TransferLimits* limits;
  const TransferObserver* observer;
  bool started = false;
  bool too_big = false;
  CURL* curl;
};

// Takes one chunk from curl. Returning anything other than the chunk's length makes curl abort,
// and `too_big` then tells fetch why.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The headers have arrived by the first chunk, so the announced length can be asked for here. It
  // stays -1 when the server gave none, and the observer then gets no length.
  if (!t.started) {
    t.started = true;
    curl_off_t total = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    if (total > 0 && static_cast<std::uint64_t>(total) > t.limits->max_bytes) {
      t.too_big = true;
      return 0;
    }
    // An empty std::function tests false, so a fetch without an observer reports no events.
    if (*t.observer)
      (*t.observer)({TransferEvent::Kind::Started,
                     total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt, 0});
  }
  // Counts the bytes really received, since a server may announce no length. With a limit of 1000,
  // a body of 900 and a chunk of 200, the sum 1100 stops the transfer and nothing of that chunk is
  // stored.
  if (t.body.size() + length > t.limits->max_bytes) {
    t.too_big = true;
    return 0;
  }
  t.body.insert(t.body.end(), data, data + length);
  if (*t.observer) (*t.observer)({TransferEvent::Kind::Progress, std::nullopt, length});
  return length;
}

}  // namespace

void TransferCancel::cancel() {
  // Holding the lock while waking keeps each listed handle alive: a transfer must take the same
  // lock to leave the list before it destroys its handle.
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (void* multi : running_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool TransferCancel::cancelled() const {
  // The mutex is not recursive, so this must not be called by code that already holds it.
  std::lock_guard lock(mutex_);
  return cancelled_;
}

// A running transfer's place in its canceller, so that cancel() can wake its wait.
class TransferRegistration {
 public:
  // Registering comes before the first look at the flag in perform, so no cancel is missed: an
  // earlier one is seen in the flag, a later one finds the handle in the list. A null canceller
  // registers nothing.
  TransferRegistration(TransferCancel* cancel, CURLM* multi) : cancel_(cancel), multi_(multi) {
    if (!cancel_) return;
    std::lock_guard lock(cancel_->mutex_);
    cancel_->running_.push_back(multi_);
  }
  ~TransferRegistration() {
    if (!cancel_) return;
    std::lock_guard lock(cancel_->mutex_);
    std::erase(cancel_->running_, multi_);
  }
  // A copy's destructor would take the handle off the list while the transfer still runs.
  TransferRegistration(const TransferRegistration&) = delete;
  TransferRegistration& operator=(const TransferRegistration&) = delete;
  bool cancelled() const { return cancel_ && cancel_->cancelled(); }

 private:
  TransferCancel* cancel_;
  CURLM* multi_;
};

namespace {

// Asked again on every round, because the length is unknown until the headers arrive; until then
// only the base deadline applies.
std::chrono::seconds allowed_duration(CURL* curl, const TransferLimits& limits) {
  curl_off_t total = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  return transfer_deadline(total > 0 ? std::optional(static_cast<std::uint64_t>(total)) : std::nullopt, limits);
}

// Runs the transfer, waking at least four times a second (and at once on cancel) to hold the
// deadline. The easy handle's own result, or the reason it was stopped.
std::expected<CURLcode, std::string> perform(CURL* curl, const TransferLimits& limits, TransferCancel* cancel) {
  CURLM* multi = curl_multi_init();
  if (!multi) return std::unexpected(std::string("The transfer library cannot start"));
  curl_multi_add_handle(multi, curl);
  std::expected<CURLcode, std::string> result = CURLE_OK;
  {
    // The enclosing block ends this registration before curl_multi_cleanup, so cancel() never
    // wakes a destroyed handle.
    TransferRegistration registration(cancel, multi);
    const auto started = std::chrono::steady_clock::now();
    for (int running = 1;;) {
      // Tested before any work, so a transfer whose canceller has already fired ends without
      // contacting the server.
      if (registration.cancelled()) {
        result = std::unexpected(std::string(kTransferCancelled));
        break;
      }
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = std::unexpected(std::string("The transfer library failed"));
        break;
      }
      // No running transfer means this one has ended, well or badly. Its code arrives in the DONE
      // message and is returned as a value, so a failed download is still an engaged result for
      // fetch to sort out.
      if (running == 0) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
          if (message->msg == CURLMSG_DONE) result = message->data.result;
        }
        break;
      }
      // Comes after the test for the end, so a transfer that completes in this round is not
      // refused for being late.
      const auto allowed = allowed_duration(curl, limits);
      if (std::chrono::steady_clock::now() - started > allowed) {
        result = std::unexpected(fmt::format("The transfer took longer than {} s", allowed.count()));
        break;
      }
      // Waits up to 250 ms, less when the socket has activity or cancel() wakes it.
      curl_multi_poll(multi, nullptr, 0, 250, nullptr);
    }
  }
  // The easy handle leaves the multi handle before either is destroyed; fetch still owns it and
  // cleans it up afterwards.
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return result;
}

}  // namespace

// The base deadline, plus the time the announced length needs at the minimum average speed, that
// part capped.
std::chrono::seconds transfer_deadline(std::optional<std::uint64_t> length, const TransferLimits& limits) {
  // With the default limits, 10 MiB at 32 KiB per second needs 320 s, so 380 s in all; 100 MiB
  // would need 3200 s but is capped at 900, so 960 s. The lower bound of 1 prevents a division by
  // zero.
  const std::uint64_t seconds = length.value_or(0) / std::max<std::uint64_t>(limits.min_average_bytes, 1);
  // A negative cap becomes 0 before the cast, which would otherwise turn it into a huge unsigned
  // number.
  const auto cap = static_cast<std::uint64_t>(std::max<std::chrono::seconds::rep>(limits.length_allowance_cap.count(), 0));
  return limits.deadline + std::chrono::seconds(std::min(seconds, cap));
}

std::expected<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, const TransferLimits& limits,
                                                            const TransferObserver& observer, TransferCancel* cancel) {
  if (!url.starts_with("https://")) return std::unexpected(fmt::format("Refused a non-HTTPS address: {}", url));
  // Runs once per process, even with several threads calling. A failed start is remembered, and
  // every later fetch fails too.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return std::unexpected(std::string("The transfer library cannot start"));
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("The transfer library cannot start"));
  Transfer transfer{{}, &limits, &observer, false, false, curl};
  // curl writes here during the transfer, so the buffer must outlive the handle's use. It starts
  // empty so that the first byte later shows whether curl left a message.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The first address and the redirects have separate protocol lists in curl, so both must be
  // restricted to keep a redirect from leaving HTTPS.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, limits.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.low_speed_time_s);
  // Lets curl refuse an announced length over the limit by itself; on_data covers bodies whose
  // length is not announced.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // Keeps curl from using signals for its timeouts, which does not go together with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Turns HTTP statuses of 400 and above into errors; without it a server's error page would be
  // returned as the download.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const auto performed = perform(curl, limits, cancel);
  curl_easy_cleanup(curl);
  if (!performed) return std::unexpected(performed.error());
  const CURLcode code = *performed;
  // Tested before the general failure, because a stop by on_data reaches this point as a mere
  // write error.
  if (transfer.too_big || code == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(fmt::format("The download is larger than {} bytes", limits.max_bytes));
  if (code != CURLE_OK)
    return std::unexpected(fmt::format("Download failed: {}", error[0] ? error : curl_easy_strerror(code)));
  // The body is a member, not a local variable, so without the move the whole download would be
  // copied.
  return std::move(transfer.body);
}

namespace {

// The host of an "https://host[:port]/path" address; empty when there is none.
std::string_view endpoint_host(std::string_view endpoint) {
  constexpr std::string_view scheme = "https://";
  if (!endpoint.starts_with(scheme)) return {};
  endpoint.remove_prefix(scheme.size());
  return endpoint.substr(0, endpoint.find_first_of(":/"));
}

bool endpoint_configured(std::string_view endpoint) {
  const std::string_view host = endpoint_host(endpoint);
  return !host.empty() && !host.ends_with(".invalid");
}

}  // namespace

std::expected<std::optional<UpdateManifest>, std::string> check_for_update(const std::string& endpoint,
                                                                           std::string_view running,
                                                                           const TransferLimits& limits,
                                                                           TransferCancel* cancel) {
  if (!endpoint_configured(endpoint)) return std::unexpected(std::string(kUpdatesUnavailable));
  TransferLimits manifest_limits = limits;
  // A manifest is held to 1 MiB, or less if the caller's limit is lower; the other limits stay as
  // given.
  manifest_limits.max_bytes = std::min<std::uint64_t>(limits.max_bytes, 1024 * 1024);
  auto body = fetch(endpoint, manifest_limits, {}, cancel);
  if (!body) return std::unexpected(body.error());
  auto manifest = parse_update_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
  if (!manifest) return std::unexpected(manifest.error());
  // An empty optional means the check worked and there is nothing newer, as opposed to an error.
  if (!is_newer(manifest->version, running)) return std::optional<UpdateManifest>();
  return std::optional<UpdateManifest>(std::move(*manifest));
}

namespace {

bool listed_by_package_manager(const fs::path& lists, const fs::path& executable) {
  std::error_code ec;
  // Resolves links so that the real path can match a list; the path as given is compared too, in
  // case the list names that one. An unreadable `lists` folder yields no entries, hence false.
  const std::string wanted = fs::weakly_canonical(executable, ec).string();
  for (const auto& entry : fs::directory_iterator(lists, ec)) {
    if (entry.path().extension() != ".list") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      if (line == wanted || line == executable.string()) return true;
  }
  return false;
}

std::string random_suffix() {
  std::random_device rd;
  // Each draw is padded to eight hex digits, so 0x1f and 0xabc give "0000001f00000abc".
  return fmt::format("{:08x}{:08x}", rd(), rd());
}

}  // namespace

std::expected<void, std::string> can_install(const InstallTarget& target) {
  if (target.portable)
    return std::unexpected(std::string("A portable copy is not updated in place: download the new version and replace it"));
  if (listed_by_package_manager(target.package_lists, target.executable))
    return std::unexpected(std::string("Scorvel was installed by the system's package manager: update it there"));
  // The folder matters rather than the file, because install_package creates files beside the
  // executable and renames over it.
  const fs::path folder = target.executable.parent_path();
  // Probes that installs killed half-way left behind (empty files of this program's own naming).
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The no-follow test leaves links and folders alone even when their name matches.
    if (it->path().filename().string().starts_with(".scorvel-write-test-") &&
        platform::is_regular_file_no_follow(it->path())) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
  if (!platform::probe_writable_folder(folder))
    return std::unexpected(fmt::format("The program's folder {} is not writable", folder.string()));
  return {};
}

namespace {

// The executables whose running program this process has already kept as "{name}.old": a second
// install in the same run must not put the first update (never run) there in its place.
bool kept_running_program(const fs::path& executable) {
  static std::mutex mutex;
  static std::set<fs::path> kept;
  std::lock_guard lock(mutex);
  // False on the first call for a path, true on later ones. The path is recorded by asking, before
  // any copy exists, which is why install_package also checks that the ".old" file is there.
  return !kept.insert(executable).second;
}

}  // namespace

bool trusted_comment_names(std::string_view comment, std::string_view version) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (words.size() < 2) {
    at = comment.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    // The last word has no blank after it, so npos is cut to the comment's length.
    const std::size_t end = std::min(comment.find_first_of(" \t", at), comment.size());
    words.push_back(comment.substr(at, end - at));
    at = end;
  }
  // Whole words are compared, so "scorvel 1.3.01" does not pass for 1.3.0, while words after the
  // second are ignored.
  return words.size() == 2 && words[0] == "scorvel" && words[1] == version;
}

std::expected<void, std::string> install_package(const InstallTarget& target, std::span<const std::uint8_t> package,
                                                 std::string_view signature, const PublicKey& key,
                                                 std::string_view version, std::string_view note) {
  if (auto allowed = can_install(target); !allowed) return allowed;
  std::error_code ec;

  // A private folder the update-notes clean-up at start recognises ("Tindrelo-...-updater-...").
  const fs::path temp_root = target.temp_root.empty() ? fs::temp_directory_path(ec) : target.temp_root;
  const fs::path work = temp_root / fmt::format("Tindrelo-scorvel-updater-{}", random_suffix());
  // create_directory returns false without an error when the folder exists, so a folder somebody
  // else made is refused, not reused.
  if (!fs::create_directory(work, ec) || ec)
    return std::unexpected(fmt::format("Cannot make the download folder: {}", ec.message()));
  fs::permissions(work, fs::perms::owner_all, fs::perm_options::replace, ec);
  // Removes the private folder on every way out of this function. A killed process leaves it to
  // remove_stale_download_folders.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{work};

  // What is verified is what was written, read back from the private folder.
  const fs::path downloaded = work / "scorvel.pkg";
  const std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
  if (auto written = durable::write_synced(downloaded, bytes); !written)
    return std::unexpected(fmt::format("Cannot write the download: {}", written.error().code.message()));
  std::ifstream in(downloaded, std::ios::binary);
  const std::vector<std::uint8_t> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // On success the result holds the signature's comment, which the version check below needs.
  auto verified = verify_signature(key, signature, stored);
  if (!verified) return std::unexpected(fmt::format("The update was refused: {}", verified.error()));
  // The signature covers the package and its trusted comment, not the manifest: only the comment
  // says which version these bytes are, so an older package cannot pass as a newer one.
  if (!trusted_comment_names(*verified, version))
    return std::unexpected(fmt::format("The update was refused: its signature is for \"{}\", not for scorvel {}",
                                       *verified, version));

  // Writing the log is a side matter: its failure does not stop the installation, and each run
  // replaces the previous text.
  if (!target.log_dir.empty()) {
    fs::create_directories(target.log_dir, ec);
    std::ofstream(target.log_dir / "updater-timing.log") << note << "\n";
  }

  const fs::path folder = target.executable.parent_path();
  const std::string name = target.executable.filename().string();
  // For an executable called "scorvel" these are ".scorvel.new" and "scorvel.old". Staying in the
  // same folder keeps the final rename within one file system.
  const fs::path fresh = folder / ("." + name + ".new");
  const fs::path old = folder / (name + ".old");
  // Installs the very buffer the signature was checked on, so a later change to the downloaded
  // file has no effect.
  const std::string_view verified_bytes(reinterpret_cast<const char*>(stored.data()), stored.size());
  if (auto written = durable::write_synced(fresh, verified_bytes); !written) {
    fs::remove(fresh, ec);
    return std::unexpected(fmt::format("Cannot write {}: {}", fresh.string(), written.error().code.message()));
  }
  // Set before the rename, so the new program already has its execute bits when it takes the
  // executable's name.
  fs::permissions(fresh, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace, ec);
  // The running program stays as "{name}.old": a hard link, or a copy where links fail.
  if (!kept_running_program(target.executable) || !fs::exists(old, ec)) {
    // A hard link cannot be made over an existing name, so an earlier ".old" goes first.
    fs::remove(old, ec);
    fs::create_hard_link(target.executable, old, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(target.executable, old, fs::copy_options::overwrite_existing, ec);
    }
  }
  ec.clear();
  // Replaces the name in one step on POSIX systems, so the path is never without a program; the
  // ".old" link still leads to the previous file.
  fs::rename(fresh, target.executable, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    return std::unexpected(fmt::format("Cannot replace {}: {}", target.executable.string(), ec.message()));
  }
  (void)durable::sync_folder(folder);
  return {};
}

std::size_t remove_stale_download_folders(const fs::path& temp_root, std::chrono::system_clock::time_point now,
                                          std::chrono::seconds min_age) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(temp_root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (!path.filename().string().starts_with("Tindrelo-scorvel-updater-")) continue;
    // A real folder of this user (never a link, never another user's), not touched for a while.
    const auto facts = platform::entry_facts_no_follow(path);
    if (!facts || !facts->folder || facts->owner != platform::current_user_id()) continue;
    // A young folder may belong to an installation still in progress. With a minimum age of one
    // hour, a folder changed 30 minutes ago stays.
    if (now - facts->modified < min_age) continue;
    std::error_code remove_ec;
    // remove_all counts deleted entries and returns a huge number on failure, so both tests are
    // needed; each folder adds one, however many files it held.
    if (fs::remove_all(path, remove_ec) > 0 && !remove_ec) ++removed;
  }
  return removed;
}

}  // namespace scorvel::updater
