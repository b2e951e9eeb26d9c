#pragma once
// The drawings the overlay page kept before clearing them. Each snapshot is two files in the
// "snapshots" folder: "snap-{id}-{strokes}.json" with the page's drawing and
// "snap-{id}-{strokes}.png" with its thumbnail data URL, both as the page sent them. The id is
// the Unix second of the save. The 50 saved last are kept, and ".autosave" names the last one an
// automatic save made. Nothing is kept in memory: every call works on the folder.
//
// A save writes each file under a name the listing ignores ("….tmp"), syncs it and renames it
// into place, thumbnail first and drawing last: a listed drawing is always whole, even when the
// program was killed half-way. Reads open regular files only, never through a link and never
// waiting on a pipe, and refuse files above kMaxSnapshotFileBytes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/system.h"
#include "util/app_error.h"

namespace scorvel::snapshots {

inline constexpr std::size_t kRetainedSnapshots = 50;
// A page cannot send more than this in one message, so no snapshot file the program wrote is larger.
inline constexpr std::uint64_t kMaxSnapshotFileBytes = 64ull * 1024 * 1024;
inline constexpr std::string_view kAutosaveMarker = ".autosave";
// Sent to every page after a save, so that a list of the snapshots can follow.
inline constexpr std::string_view kSnapshotsChangedEvent = "scorvel:snapshots-changed";
// read_snapshot's answer for an id no snapshot has.
inline constexpr std::string_view kSnapshotNotFound = "快照不存在或已被清理";

struct SnapshotMeta {
  std::int64_t id = 0;
  std::uint32_t strokes = 0;
  bool operator==(const SnapshotMeta&) const = default;
};

struct SnapshotRecord {
  std::int64_t id = 0;
  std::uint32_t strokes = 0;
  std::string data;
  std::string thumb;
};

struct SaveRequest {
  std::string_view data;   // the drawing's JSON text
  std::string_view thumb;  // a PNG data URL, or empty
  std::uint32_t strokes = 0;
  bool autosave = false;
  // A snapshot the pruning must keep (the one being restored when the page saves the drawing it
  // replaces).
  std::optional<std::int64_t> keep;
};

// Writes a whole file, creating or replacing it; the file is whole or absent at its name.
using WriteFile = std::function<std::expected<void, IoError>(const std::filesystem::path&, std::string_view)>;

struct SnapshotStore {
  std::filesystem::path dir;
  // How the snapshot files are written (synced, then renamed into place); tests put a failing one here.
  WriteFile write_file;
};

// ROOT/data/snapshots in portable mode, else ROAMING/<identifier>/snapshots; not created here.
// The one place that names the folder: the store, the save and the opener's allow-list read it.
// Fails only when the roaming folder cannot be looked up.
std::expected<std::filesystem::path, std::string> snapshots_folder(const platform::System& system,
                                                                   std::string_view identifier);
// The same folder, created with its parents (a failure to create it shows in the file operations
// that follow). The commands answer as for an empty folder when it cannot be looked up.
std::expected<std::filesystem::path, std::string> snapshots_dir(const platform::System& system,
                                                                std::string_view identifier);
// The store on `dir`, writing through a temporary name, synced and renamed into place.
SnapshotStore open_store(std::filesystem::path dir);

// The id and stroke count a name "snap-{id}-{strokes}.json" stands for; none for any other name.
// The id may carry a sign ("+" or "-").
std::optional<SnapshotMeta> parse_snapshot_file_name(std::string_view name);

// Every snapshot in the folder, newest id first (equal ids in folder order). What cannot be read
// is left out.
std::vector<SnapshotMeta> list_snapshot_metas(const std::filesystem::path& dir);

// Saves a snapshot under the current second, or the first later second no file of the folder
// uses yet, so a save never replaces another. Then marks it when it is an automatic save and
// removes the snapshots saved longest ago beyond 50, never the one just saved nor `request.keep`.
// The save order is the files' modification time, not the id, and a save is always put after
// every earlier one: a clock set back (new ids the smallest) or files with times ahead of the
// clock never make the new snapshots the first to go. A drawing equal to one a snapshot already
// holds (the one it was restored from) writes nothing: the answer is that snapshot (marked when
// this is an automatic save). None when a file could not be written (what this save wrote is
// removed again). The folder is walked once, and only the store's own names are looked at.
std::optional<SnapshotMeta> save_snapshot(const SnapshotStore& store, const platform::Clock& clock,
                                          const SaveRequest& request);

// Every snapshot as a list shows it: newest id first, with its thumbnail (empty when its file is
// missing, unreadable or not a PNG data URL). No drawing is read.
struct SnapshotListing {
  SnapshotMeta meta;
  std::string thumb;
};
std::vector<SnapshotListing> list_snapshots_with_thumbs(const std::filesystem::path& dir);

// The snapshot's drawing and thumbnail (empty when its file is missing or unreadable). Errors:
// "快照不存在或已被清理" (not listed), "快照文件缺失" (its drawing file is gone),
// "快照读取失败: {}" (its drawing file cannot be read as text, is no regular file or is too large).
std::expected<SnapshotRecord, std::string> read_snapshot(const SnapshotStore& store, std::int64_t id);

// Removes the snapshot's files; true when at least one was removed. The autosave marker goes too
// when it names this snapshot.
bool delete_snapshot(const SnapshotStore& store, std::int64_t id);

// The snapshot ".autosave" names, while it still exists.
std::optional<SnapshotMeta> check_autosave(const SnapshotStore& store);
void clear_autosave(const SnapshotStore& store);

}  // namespace scorvel::snapshots
