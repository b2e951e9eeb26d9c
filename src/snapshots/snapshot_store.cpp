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
#include "util/utf.h"

namespace scorvel::snapshots {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "snap-";
constexpr std::string_view kDrawingExtension = ".json";
constexpr std::string_view kThumbExtension = ".png";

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

// The whole file as UTF-8 text.
std::expected<std::string, IoError> read_text_file(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(IoError::from_errno(errno));
  std::string text;
  char buffer[64 * 1024];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  const int failed = std::ferror(file) ? (errno ? errno : EIO) : 0;
  std::fclose(file);
  if (failed) return std::unexpected(IoError::from_errno(failed));
  if (!utf::is_valid_utf8(text)) return std::unexpected(IoError::custom("stream did not contain valid UTF-8"));
  return text;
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

// The folder's entries; an unreadable folder has none, unreadable entries are left out.
std::vector<Entry> entries(const fs::path& dir) {
  std::vector<Entry> found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    found.push_back({it->path(), utf::sanitize_utf8(it->path().filename().native())});
  }
  return found;
}

struct Listed {
  SnapshotMeta meta;
  fs::path drawing;
};

std::vector<Listed> list_files(const fs::path& dir) {
  std::vector<Listed> listed;
  for (auto& entry : entries(dir)) {
    if (auto meta = parse_snapshot_file_name(entry.name)) listed.push_back({*meta, std::move(entry.path)});
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.meta.id > b.meta.id; });
  return listed;
}

// Removes every file of the folder that belongs to one of `ids`; true when one was removed.
bool remove_snapshots(const fs::path& dir, const std::set<std::int64_t>& ids) {
  bool removed = false;
  for (const auto& entry : entries(dir)) {
    auto id = owner_id(entry.name);
    if (!id || !ids.contains(*id)) continue;
    std::error_code ec;
    if (fs::remove(entry.path, ec) && !ec) removed = true;
  }
  return removed;
}

std::optional<std::int64_t> autosave_id(const fs::path& dir) {
  auto text = read_text_file(dir / kAutosaveMarker);
  if (!text) return std::nullopt;
  return parse_decimal<std::int64_t>(diagnostics::trim_unicode_whitespace(*text));
}

// Whole seconds since 1970; 0 for a clock set before it.
std::int64_t unix_seconds(const platform::Clock& clock) {
  const auto since = clock.system_now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// The first id from `id` on that no file of the folder belongs to.
std::int64_t free_id(const fs::path& dir, std::int64_t id) {
  std::set<std::int64_t> used;
  for (const auto& entry : entries(dir)) {
    if (auto owner = owner_id(entry.name)) used.insert(*owner);
  }
  while (used.contains(id) && id < std::numeric_limits<std::int64_t>::max()) ++id;
  return id;
}

// Keeps the snapshot just saved and the newest others up to the limit; removes the rest.
void prune(const fs::path& dir, std::int64_t saved_id) {
  std::set<std::int64_t> kept{saved_id};
  std::set<std::int64_t> dropped;
  for (const auto& entry : list_files(dir)) {
    const std::int64_t id = entry.meta.id;
    if (kept.contains(id) || dropped.contains(id)) continue;
    (kept.size() < kRetainedSnapshots ? kept : dropped).insert(id);
  }
  if (!dropped.empty()) remove_snapshots(dir, dropped);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

std::expected<fs::path, std::string> snapshots_dir(const platform::System& system, std::string_view identifier) {
  auto dir = config::roaming_data_dir(system, "snapshots", identifier);
  if (!dir) return dir;
  std::error_code ec;
  fs::create_directories(*dir, ec);  // a folder that cannot be made fails the file operations instead
  return dir;
}

SnapshotStore open_store(fs::path dir) {
  return {.dir = std::move(dir),
          .write_file = [](const fs::path& path, std::string_view text) { return durable::write_synced(path, text); }};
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

std::optional<SnapshotMeta> save_snapshot(const SnapshotStore& store, const platform::Clock& clock,
                                          const SaveRequest& request) {
  const SnapshotMeta meta{free_id(store.dir, unix_seconds(clock)), request.strokes};
  const std::string stem = fmt::format("{}{}-{}", kPrefix, meta.id, meta.strokes);
  const fs::path drawing = store.dir / (stem + std::string(kDrawingExtension));
  const fs::path thumb = store.dir / (stem + std::string(kThumbExtension));

  // The thumbnail only follows a written drawing; a failed save takes back what it wrote.
  if (!store.write_file(drawing, request.data)) {
    remove_quietly(drawing);
    return std::nullopt;
  }
  if (!store.write_file(thumb, request.thumb)) {
    remove_quietly(thumb);
    remove_quietly(drawing);
    return std::nullopt;
  }
  if (request.autosave) (void)durable::replace_file(store.dir / kAutosaveMarker, std::to_string(meta.id));
  prune(store.dir, meta.id);
  return meta;
}

std::expected<SnapshotRecord, std::string> read_snapshot(const SnapshotStore& store, std::int64_t id) {
  const auto listed = list_files(store.dir);
  const auto found = std::ranges::find_if(listed, [id](const Listed& entry) { return entry.meta.id == id; });
  if (found == listed.end()) return std::unexpected(std::string(kSnapshotNotFound));

  auto data = read_text_file(found->drawing);
  if (!data) {
    if (data.error().code == std::errc::no_such_file_or_directory) return std::unexpected(std::string(kFileMissing));
    return std::unexpected(fmt::format(kReadFailed, data.error().message()));
  }
  auto thumb = read_text_file(fs::path(found->drawing).replace_extension(kThumbExtension));
  return SnapshotRecord{.id = id,
                        .strokes = found->meta.strokes,
                        .data = std::move(*data),
                        .thumb = thumb ? std::move(*thumb) : std::string()};
}

bool delete_snapshot(const SnapshotStore& store, std::int64_t id) {
  const bool removed = remove_snapshots(store.dir, {id});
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
