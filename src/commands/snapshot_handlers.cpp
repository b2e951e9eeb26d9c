#include <fmt/format.h>

#include "commands/arguments.h"
#include "commands/handlers.h"
#include "config/data_dirs.h"
#include "manifest/identity.h"
#include "snapshots/page_export.h"
#include "snapshots/snapshot_store.h"

namespace scorvel::commands::handlers {

namespace {

std::string_view identifier_of(const Invocation& in) {
  const std::string& identifier = in.app.info().identifier;
  return identifier.empty() ? manifest::kIdentifier : std::string_view(identifier);
}

std::expected<const platform::System*, std::string> system_of(const Invocation& in) {
  const platform::System* system = in.app.platform().system;
  if (!system) return std::unexpected(fmt::format("Command {} needs the system facility", in.call.name));
  return system;
}

std::expected<const platform::Clock*, std::string> clock_of(const Invocation& in) {
  const platform::Clock* clock = in.app.platform().clock;
  if (!clock) return std::unexpected(fmt::format("Command {} needs the clock facility", in.call.name));
  return clock;
}

// Runs `body` on the store of the program's snapshot folder. Without a roaming folder there is
// no store: the command answers as for an empty one, `empty`.
template <typename Body>
CommandResult with_store(Invocation& in, CommandResult empty, Body&& body) {
  auto system = system_of(in);
  if (!system) return std::unexpected(std::move(system.error()));
  auto dir = snapshots::snapshots_dir(**system, identifier_of(in));
  if (!dir) return empty;
  return body(snapshots::open_store(std::move(*dir)));
}

shell::Json meta_json(const snapshots::SnapshotMeta& meta) { return {{"id", meta.id}, {"strokes", meta.strokes}}; }

shell::Json optional_meta_json(const std::optional<snapshots::SnapshotMeta>& meta) {
  return meta ? meta_json(*meta) : shell::Json(nullptr);
}

}  // namespace

CommandResult save_snapshot(Invocation& in) {
  auto data = args::text(in.call, "data");
  if (!data) return std::unexpected(std::move(data.error()));
  auto thumb = args::text(in.call, "thumb");
  if (!thumb) return std::unexpected(std::move(thumb.error()));
  auto strokes = args::unsigned32(in.call, "strokes");
  if (!strokes) return std::unexpected(std::move(strokes.error()));
  auto autosave = args::boolean(in.call, "autosave");
  if (!autosave) return std::unexpected(std::move(autosave.error()));
  // The snapshot being restored, when this save keeps the drawing a restore replaces.
  auto keep = args::optional_signed64(in.call, "keep");
  if (!keep) return std::unexpected(std::move(keep.error()));
  auto clock = clock_of(in);
  if (!clock) return std::unexpected(std::move(clock.error()));
  const shell::Json unsaved{{"saved", false}, {"meta", nullptr}};
  return with_store(in, unsaved, [&](const snapshots::SnapshotStore& store) -> CommandResult {
    auto saved = snapshots::save_snapshot(store, **clock, {*data, *thumb, *strokes, *autosave, *keep});
    return shell::Json{{"saved", saved.has_value()}, {"meta", optional_meta_json(saved)}};
  });
}

CommandResult list_snapshots(Invocation& in) {
  return with_store(in, shell::Json::array(), [](const snapshots::SnapshotStore& store) -> CommandResult {
    shell::Json list = shell::Json::array();
    for (const auto& meta : snapshots::list_snapshot_metas(store.dir)) list.push_back(meta_json(meta));
    return list;
  });
}

CommandResult read_snapshot(Invocation& in) {
  auto id = args::signed64(in.call, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  return with_store(in, std::unexpected(std::string(snapshots::kSnapshotNotFound)),
                    [&](const snapshots::SnapshotStore& store) -> CommandResult {
    auto record = snapshots::read_snapshot(store, *id);
    if (!record) return std::unexpected(std::move(record.error()));
    return shell::Json{{"id", record->id},
                       {"strokes", record->strokes},
                       {"data", std::move(record->data)},
                       {"thumb", std::move(record->thumb)}};
  });
}

CommandResult delete_snapshot(Invocation& in) {
  auto id = args::signed64(in.call, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  return with_store(in, shell::Json(false), [&](const snapshots::SnapshotStore& store) -> CommandResult {
    return shell::Json(snapshots::delete_snapshot(store, *id));
  });
}

CommandResult check_autosave(Invocation& in) {
  return with_store(in, null_result(), [](const snapshots::SnapshotStore& store) -> CommandResult {
    return optional_meta_json(snapshots::check_autosave(store));
  });
}

CommandResult clear_autosave(Invocation& in) {
  return with_store(in, null_result(), [](const snapshots::SnapshotStore& store) -> CommandResult {
    snapshots::clear_autosave(store);
    return null_result();
  });
}

CommandResult export_page_png(Invocation& in) {
  auto data_url = args::text(in.call, "dataUrl");
  if (!data_url) return std::unexpected(std::move(data_url.error()));
  auto system = system_of(in);
  if (!system) return std::unexpected(std::move(system.error()));
  auto clock = clock_of(in);
  if (!clock) return std::unexpected(std::move(clock.error()));
  auto path = snapshots::export_page_png(**system, **clock, identifier_of(in), *data_url);
  if (!path) return std::unexpected(std::move(path.error()));
  return shell::Json(path->string());
}

}  // namespace scorvel::commands::handlers
