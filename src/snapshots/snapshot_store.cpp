#include "snapshots/snapshot_store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "config/data_dirs.h"
#include "diagnostics/text_util.h"
#include "platform/durable_file.h"
#include "platform/file.h"
#include "util/utf.h"

namespace scorvel::snapshots {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "snap-";
constexpr std::string_view kDrawingExtension = ".json";
constexpr std::string_view kThumbExtension = ".png";

// The only thumbnails a list shows.
constexpr std::string_view kThumbDataUrlPrefix = "data:image/png;base64,";
constexpr std::string_view kFileMissing = "快照文件缺失";
constexpr std::string_view kReadFailed = "快照读取失败: {}";

// A decimal with an optional leading "+" ("-" too for signed types), nothing else around it.
template <typename Int>
std::optional<Int> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  if (text.starts_with('-') && !std::numeric_limits<Int>::is_signed) return std::nullopt;
  Int value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr std::string_view kTemporaryExtension = ".tmp";
constexpr std::uint64_t kMaxMarkerBytes = 4096;

// The whole regular file as UTF-8 text, within `max_bytes`.
std::expected<std::string, IoError> read_text_file(const fs::path& path, std::uint64_t max_bytes) {
  auto text = platform::read_regular_file(path, max_bytes);
  if (!text) {
    const auto& failure = text.error();
    if (failure.link || (failure.not_regular && failure.error != EISDIR))
      return std::unexpected(IoError::custom("not a regular file"));
    return std::unexpected(IoError::from_errno(failure.error));
  }
  if (!utf::is_valid_utf8(*text)) return std::unexpected(IoError::custom("stream did not contain valid UTF-8"));
  return std::move(*text);
}

// The snapshot id a file of the folder belongs to: "snap-{id}-" followed by anything.
std::optional<std::int64_t> owner_id(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return parse_decimal<std::int64_t>(name.substr(0, dash));
}

struct Entry {
  fs::path path;
  std::string name;  // as text, invalid characters replaced
};

// A name the store writes: a snapshot's files (and their temporaries), the marker's temporary.
bool own_name(std::string_view name) {
  return name.starts_with(kPrefix) ||
         (name.starts_with(kAutosaveMarker) && name.substr(kAutosaveMarker.size()) == kTemporaryExtension);
}

// The folder's entries the store owns (its snapshot files and the marker's temporary): a folder
// full of other files costs one walk, never a path or a conversion per foreign name. An unreadable
// folder has none, unreadable entries are left out.
std::vector<Entry> entries(const fs::path& dir) {
  std::vector<Entry> found;
  platform::note_disk_wait("list", dir);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto& native = it->path().native();
    const auto slash = native.find_last_of('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(native)
                                                              : std::string_view(native).substr(slash + 1);
    if (!own_name(name)) continue;
    found.push_back({it->path(), utf::sanitize_utf8(name)});
  }
  return found;
}

struct Listed {
  SnapshotMeta meta;
  fs::path drawing;
  fs::file_time_type saved;  // the drawing's modification time
};

// Saved last first: by the drawing's modification time, then by id.
void sort_by_save(std::vector<Listed>& listed) {
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return a.saved != b.saved ? a.saved > b.saved : a.meta.id > b.meta.id;
  });
}

// The snapshots among `found`, newest id first.
std::vector<Listed> listed_in(const std::vector<Entry>& found) {
  std::vector<Listed> listed;
  for (const auto& entry : found) {
    auto meta = parse_snapshot_file_name(entry.name);
    if (!meta) continue;
    std::error_code ec;
    auto saved = fs::last_write_time(entry.path, ec);
    listed.push_back({*meta, entry.path, ec ? fs::file_time_type::min() : saved});
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.meta.id > b.meta.id; });
  return listed;
}

std::vector<Listed> list_files(const fs::path& dir) { return listed_in(entries(dir)); }

// Removes every file among `found` that belongs to one of `ids`; true when one was removed.
bool remove_snapshots(const std::vector<Entry>& found, const std::set<std::int64_t>& ids) {
  bool removed = false;
  for (const auto& entry : found) {
    auto id = owner_id(entry.name);
    if (!id || !ids.contains(*id)) continue;
    if (platform::remove_file(entry.path)) removed = true;
  }
  return removed;
}

std::optional<std::int64_t> autosave_id(const fs::path& dir) {
  auto text = read_text_file(dir / kAutosaveMarker, kMaxMarkerBytes);
  if (!text) return std::nullopt;
  return parse_decimal<std::int64_t>(diagnostics::trim_unicode_whitespace(*text));
}

// Whole seconds since 1970; 0 for a clock set before it.
std::int64_t unix_seconds(const platform::Clock& clock) {
  const auto since = clock.system_now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// The first id from `id` on that no file among `found` belongs to.
std::int64_t free_id(const std::vector<Entry>& found, std::int64_t id) {
  std::set<std::int64_t> used;
  for (const auto& entry : found) {
    if (auto owner = owner_id(entry.name)) used.insert(*owner);
  }
  while (used.contains(id) && id < std::numeric_limits<std::int64_t>::max()) ++id;
  return id;
}

// Keeps the snapshot just saved, the one the caller names and the others saved last up to the
// limit; removes the rest. The order is the files' modification time, not the id: after the clock
// was set back the new ids are the smallest, and they must not push each other out. `listed` is
// the folder before this save (sorted by save), `found` its files.
void prune(const std::vector<Entry>& found, const std::vector<Listed>& listed, std::int64_t saved_id,
           std::optional<std::int64_t> keep) {
  std::set<std::int64_t> kept{saved_id};
  if (keep) kept.insert(*keep);
  std::set<std::int64_t> dropped;
  for (const auto& entry : listed) {
    const std::int64_t id = entry.meta.id;
    if (kept.contains(id) || dropped.contains(id)) continue;
    (kept.size() < kRetainedSnapshots ? kept : dropped).insert(id);
  }
  if (!dropped.empty()) remove_snapshots(found, dropped);
}

// What a save that was cut short left behind: its temporaries (the autosave marker's too), and a
// thumbnail whose drawing never arrived. Saves run one at a time, so none of it is in use.
void remove_leftovers(const std::vector<Entry>& found) {
  std::set<std::string> names;
  for (const auto& entry : found) names.insert(entry.name);
  for (const auto& entry : found) {
    bool leftover = entry.name.ends_with(kTemporaryExtension);
    if (entry.name.ends_with(kThumbExtension)) {
      std::string drawing = entry.name.substr(0, entry.name.size() - kThumbExtension.size());
      drawing += kDrawingExtension;
      leftover = !names.contains(drawing);
    }
    if (leftover) platform::remove_file(entry.path);
  }
}

void remove_quietly(const fs::path& path) { platform::remove_file(path); }

}  // namespace

std::expected<fs::path, std::string> snapshots_folder(const platform::System& system, std::string_view identifier) {
  return config::roaming_data_dir(system, "snapshots", identifier);
}

std::expected<fs::path, std::string> snapshots_dir(const platform::System& system, std::string_view identifier) {
  auto dir = snapshots_folder(system, identifier);
  if (!dir) return dir;
  std::error_code ec;
  fs::create_directories(*dir, ec);  // a folder that cannot be made fails the file operations instead
  return dir;
}

SnapshotStore open_store(fs::path dir) {
  return {.dir = std::move(dir), .write_file = [](const fs::path& path, std::string_view text) {
            fs::path temporary = path;
            temporary += kTemporaryExtension;
            return durable::replace_file(path, text, {.temporary = temporary});
          }};
}

std::optional<SnapshotMeta> parse_snapshot_file_name(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kDrawingExtension)) return std::nullopt;
  if (name.size() < kPrefix.size() + kDrawingExtension.size()) return std::nullopt;
  std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kDrawingExtension.size());
  const auto dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto id = parse_decimal<std::int64_t>(middle.substr(0, dash));
  auto strokes = parse_decimal<std::uint32_t>(middle.substr(dash + 1));
  if (!id || !strokes) return std::nullopt;
  return SnapshotMeta{*id, *strokes};
}

std::vector<SnapshotMeta> list_snapshot_metas(const fs::path& dir) {
  std::vector<SnapshotMeta> metas;
  for (const auto& entry : list_files(dir)) metas.push_back(entry.meta);
  return metas;
}

namespace {

// True when the drawing file at `path` holds exactly `data`.
bool holds(const fs::path& path, std::string_view data) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size != data.size()) return false;
  auto text = read_text_file(path, kMaxSnapshotFileBytes);
  return text && *text == data;
}

// Puts a snapshot's files after `latest` in the save order, when the clock says otherwise (it was
// set back, or the files carry times from a clock ahead): the save order is the files' times.
void order_after(const std::vector<fs::path>& files, fs::file_time_type latest) {
  std::error_code ec;
  const auto written = fs::last_write_time(files.back(), ec);
  if (ec || written > latest) return;
  const auto after = latest + std::chrono::milliseconds(1);
  for (const auto& file : files) fs::last_write_time(file, after, ec);
}

}  // namespace

std::optional<SnapshotMeta> save_snapshot(const SnapshotStore& store, const platform::Clock& clock,
                                          const SaveRequest& request) {
  // One walk of the folder serves the whole save.
  const auto found = entries(store.dir);
  auto earlier = listed_in(found);
  sort_by_save(earlier);
  // A drawing some snapshot already holds (a restored one kept again) writes nothing: the answer is
  // that snapshot. Only snapshots of the same stroke count and size are read.
  for (const auto& entry : earlier) {
    if (entry.meta.strokes != request.strokes || !holds(entry.drawing, request.data)) continue;
    if (request.autosave) (void)durable::replace_file(store.dir / kAutosaveMarker, std::to_string(entry.meta.id));
    return entry.meta;
  }

  const SnapshotMeta meta{free_id(found, unix_seconds(clock)), request.strokes};
  const std::string stem = fmt::format("{}{}-{}", kPrefix, meta.id, meta.strokes);
  const fs::path drawing = store.dir / (stem + std::string(kDrawingExtension));
  const fs::path thumb = store.dir / (stem + std::string(kThumbExtension));

  // The drawing is what lists a snapshot, so it goes last: a listed drawing always has its
  // thumbnail. A failed save takes back what it wrote.
  remove_leftovers(found);
  if (!store.write_file(thumb, request.thumb)) {
    remove_quietly(thumb);
    return std::nullopt;
  }
  if (!store.write_file(drawing, request.data)) {
    remove_quietly(drawing);
    remove_quietly(thumb);
    return std::nullopt;
  }
  if (!earlier.empty()) order_after({thumb, drawing}, earlier.front().saved);
  if (request.autosave) (void)durable::replace_file(store.dir / kAutosaveMarker, std::to_string(meta.id));
  prune(found, earlier, meta.id, request.keep);
  return meta;
}

std::vector<SnapshotListing> list_snapshots_with_thumbs(const fs::path& dir) {
  std::vector<SnapshotListing> out;
  for (const auto& entry : list_files(dir)) {
    auto thumb = read_text_file(fs::path(entry.drawing).replace_extension(kThumbExtension), kMaxSnapshotFileBytes);
    const bool shown = thumb && thumb->starts_with(kThumbDataUrlPrefix);
    out.push_back({entry.meta, shown ? std::move(*thumb) : std::string()});
  }
  return out;
}

std::expected<SnapshotRecord, std::string> read_snapshot(const SnapshotStore& store, std::int64_t id) {
  const auto listed = list_files(store.dir);
  const auto found = std::ranges::find_if(listed, [id](const Listed& entry) { return entry.meta.id == id; });
  if (found == listed.end()) return std::unexpected(std::string(kSnapshotNotFound));

  auto data = read_text_file(found->drawing, kMaxSnapshotFileBytes);
  if (!data) {
    if (data.error().code == std::errc::no_such_file_or_directory) return std::unexpected(std::string(kFileMissing));
    return std::unexpected(fmt::format(kReadFailed, data.error().message()));
  }
  auto thumb = read_text_file(fs::path(found->drawing).replace_extension(kThumbExtension), kMaxSnapshotFileBytes);
  return SnapshotRecord{.id = id,
                        .strokes = found->meta.strokes,
                        .data = std::move(*data),
                        .thumb = thumb ? std::move(*thumb) : std::string()};
}

bool delete_snapshot(const SnapshotStore& store, std::int64_t id) {
  const bool removed = remove_snapshots(entries(store.dir), {id});
  if (autosave_id(store.dir) == id) remove_quietly(store.dir / kAutosaveMarker);
  return removed;
}

std::optional<SnapshotMeta> check_autosave(const SnapshotStore& store) {
  const auto id = autosave_id(store.dir);
  if (!id) return std::nullopt;
  for (const auto& meta : list_snapshot_metas(store.dir)) {
    if (meta.id == *id) return meta;
  }
  return std::nullopt;
}

void clear_autosave(const SnapshotStore& store) { remove_quietly(store.dir / kAutosaveMarker); }

}  // namespace scorvel::snapshots
