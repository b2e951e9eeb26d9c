/*
 * Answers the updater commands of a page and carries their state from one to the next. A check
 * stores the manifest it found, a download fetches that manifest's package into memory, and an
 * install hands the package to the updater with its signature and the public key, so each step
 * needs the one before it. The work runs on the task pool; all steps share one PendingUpdate, and
 * quitting cancels the transfer through it.
 */
#include "lib/updater_plugin.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include "config/data_dirs.h"
#include "diagnostics/log_setup.h"
#include "shell/app.h"
#include "shell/args.h"
#include "util/log.h"

namespace scorvel::lib {

namespace {

// Download folders younger than this may belong to an install still running in another copy.

// The update found by the last check and, once downloaded, its package.
struct PendingUpdate {
  // Guards manifest and package, since commands run on pool threads and may overlap. cancel is
  // used without it.
  std::mutex mutex;
  // Empty until a check succeeds, and again after one that found no update.
  std::optional<updater::UpdateManifest> manifest;
  std::vector<std::uint8_t> package;
  // Ends the check or download running at quit, so the task pool is not held by the network.
  updater::TransferCancel cancel;
};

using Shared = std::shared_ptr<UpdaterSettings>;
using Pending = std::shared_ptr<PendingUpdate>;

// Fetches the package of the stored manifest and keeps it in memory. The manifest is copied under
// the lock and the lock released before the fetch, so a slow transfer does not keep other commands
// waiting for the mutex. A failed fetch returns its error and leaves the stored package as it was.
std::expected<void, std::string> download(shell::App& app, const Shared& settings, const Pending& pending,
                                          const std::string& label) {
  std::optional<updater::UpdateManifest> manifest;
  {
    std::lock_guard lock(pending->mutex);
    manifest = pending->manifest;
  }
  if (!manifest) return std::unexpected(std::string("No update to download: check for one first"));
  auto body = updater::fetch(
      manifest->url, settings->limits,
      [&](const updater::TransferEvent& event) {
    shell::Json payload;
    // Whatever is not Started goes out as Progress. contentLength is null when the event carries
    // no length, so the page must cope without a total.
    if (event.kind == updater::TransferEvent::Kind::Started) {
      payload = {{"event", "Started"},
                 {"data", {{"contentLength", event.content_length ? shell::Json(*event.content_length) : shell::Json()}}}};
    } else {
      payload = {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    }
    app.emit_to(label, "updater-download-progress", std::move(payload));
      },
      &pending->cancel);
  if (!body) return std::unexpected(body.error());
  std::lock_guard lock(pending->mutex);
  pending->package = std::move(*body);
  return {};
}

// Works on copies of the manifest and the package, so the mutex is free while the install runs. A
// missing package, an unusable key or an unknown executable path ends it before install_package is
// called.
std::expected<void, std::string> install(shell::App& app, const Shared& settings, const Pending& pending) {
  std::optional<updater::UpdateManifest> manifest;
  std::vector<std::uint8_t> package;
  {
    std::lock_guard lock(pending->mutex);
    manifest = pending->manifest;
    package = pending->package;
  }
  if (!manifest || package.empty()) return std::unexpected(std::string("No update has been downloaded"));
  auto key = updater::parse_public_key(settings->pubkey);
  if (!key) return std::unexpected(fmt::format("The updater's public key is unusable: {}", key.error()));
  const platform::System* system = app.platform().system;
  if (!system) return std::unexpected(std::string("No system facility"));
  auto executable = system->executable_path();
  if (!executable) return std::unexpected(executable.error());
  updater::InstallTarget target;
  target.executable = *executable;
  target.portable = config::is_portable_mode(*system);
  // The log folder is optional: without one, log_dir keeps its default and the install goes on.
  if (auto logs = diagnostics::resolve_log_dir(*system)) target.log_dir = *logs;
  // With 1.2.0 running and 1.3.0 in the manifest this gives "1.2.0 -> 1.3.0".
  const std::string note = fmt::format("{} -> {}", app.info().version, manifest->version);
  auto installed = updater::install_package(target, package, manifest->signature, *key, manifest->version, note);
  if (!installed) {
    log::warn(log::target::lib, "Update {} not installed: {}", manifest->version, installed.error());
    return installed;
  }
  log::info(log::target::lib, "Installed update {}", note);
  return {};
}

void answer(shell::CommandCall& call, const std::expected<void, std::string>& done) {
  if (done) {
    call.reply.ok(nullptr);
  } else {
    call.reply.error(done.error());
  }
}

}  // namespace

// Both closures and each task hold the pending state by shared pointer, so it lives as long as the
// last of them. The settings are read only when a command runs, which lets them be filled after
// the plug-in has been made.
shell::Plugin updater_plugin(std::shared_ptr<UpdaterSettings> settings) {
  auto pending = std::make_shared<PendingUpdate>();
  shell::Plugin plugin;
  plugin.name = "updater";
  plugin.on_exit = [pending](shell::App&) { pending->cancel.cancel(); };
  plugin.commands = [settings, pending](std::string_view command, shell::CommandCall& call) {
    if (command != "check" && command != "download" && command != "install" && command != "download_and_install")
      return false;
    if (shell::args::refused(call)) return true;
    shell::App& app = *call.app;
    // The network and the disk are no work for the UI thread.
    app.tasks().spawn_blocking([handle = app.handle(), settings, pending, which = std::string(command),
                                owned = std::move(call)]() mutable {
      // Lapsed: the program is ending, and the call is answered as dropped.
      auto lease = handle.lease();
      if (!lease) return;
      shell::App& running = *lease;
      if (which == "check") {
        auto found =
            updater::check_for_update(settings->endpoint, running.info().version, settings->limits, &pending->cancel);
        if (!found) {
          owned.reply.error(found.error());
          return;
        }
        std::lock_guard lock(pending->mutex);
        // Result and package change under one lock: a package kept from an earlier check would
        // otherwise be paired with the new manifest's signature and version. A failed check has
        // already returned, so it leaves the earlier result in place.
        pending->manifest = *found;
        pending->package.clear();
        if (!*found) {
          owned.reply.ok(nullptr);
          return;
        }
        owned.reply.ok(shell::Json{{"version", (*found)->version},
                                   {"currentVersion", running.info().version},
                                   {"notes", (*found)->notes},
                                   {"date", (*found)->pub_date}});
        return;
      }
      // A default-constructed expected counts as success, so a plain install passes the test of
      // done without a download. In download_and_install a failed download skips the install and
      // its error becomes the answer.
      std::expected<void, std::string> done;
      if (which == "download" || which == "download_and_install") done = download(running, settings, pending, owned.window_label);
      if (done && (which == "install" || which == "download_and_install")) done = install(running, settings, pending);
      answer(owned, done);
    });
    return true;
  };
  return plugin;
}

}  // namespace scorvel::lib
