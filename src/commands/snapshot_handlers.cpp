#include <filesystem>

#include <fmt/format.h>

#include "commands/arguments.h"
#include "commands/handlers.h"
#include "manifest/identity.h"
#include "shell/disk_writes.h"
#include "state/app_state.h"
#include "state/window_labels.h"
#include "util/image_limits.h"
#include "snapshots/page_export.h"
#include "snapshots/save_queue.h"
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

// Runs `body` on the store of the program's snapshot folder, off the UI thread: on the folder's
// worker, after the saves handed in before it, and answers the call from there with its result.
// Without a roaming folder there is no store: the command answers as for an empty one, `empty`.
template <typename Body>
CommandResult later_with_store(Invocation& in, CommandResult empty, Body body) {
  auto system = system_of(in);
  if (!system) return std::unexpected(std::move(system.error()));
  auto run = [system = *system, identifier = std::string(identifier_of(in)), empty = std::move(empty),
              body = std::move(body), reply = in.call.reply]() mutable {
    auto dir = snapshots::snapshots_dir(*system, identifier);
    CommandResult result = dir ? body(snapshots::open_store(std::move(*dir))) : std::move(empty);
    if (result)
      reply.ok(std::move(*result));
    else
      reply.error(std::move(result.error()));
  };
  snapshots::save_queue(in.app).submit(in.app.tasks(), std::move(run));
  return null_result();  // answered by the worker
}

shell::Json meta_json(const snapshots::SnapshotMeta& meta) { return {{"id", meta.id}, {"strokes", meta.strokes}}; }

shell::Json optional_meta_json(const std::optional<snapshots::SnapshotMeta>& meta) {
  return meta ? meta_json(*meta) : shell::Json(nullptr);
}

struct SaveArgs {
  std::string data;
  std::string thumb;
  std::uint32_t strokes = 0;
  bool autosave = false;
  // The snapshot being restored, when this save keeps the drawing a restore replaces.
  std::optional<std::int64_t> keep;
};
constexpr std::tuple kSaveFields{
    args::field("data", &SaveArgs::data, args::text),
    args::field("thumb", &SaveArgs::thumb, args::text),
    args::field("strokes", &SaveArgs::strokes, args::unsigned32),
    args::field("autosave", &SaveArgs::autosave, args::boolean),
    args::field("keep", &SaveArgs::keep, args::optional_signed64),
};

struct IdArgs {
  std::int64_t id = 0;
};
constexpr std::tuple kIdFields{args::field("id", &IdArgs::id, args::signed64)};

struct ExportArgs {
  std::string data_url;
};
constexpr std::tuple kExportFields{args::field("dataUrl", &ExportArgs::data_url, args::text)};

}  // namespace

CommandResult save_snapshot(Invocation& in) {
  return args::with(in.call, kSaveFields, [&](SaveArgs a) -> CommandResult {
    auto clock = clock_of(in);
    if (!clock) return std::unexpected(std::move(clock.error()));
    auto system = system_of(in);
    if (!system) return std::unexpected(std::move(system.error()));
    const shell::Json unsaved{{"saved", false}, {"meta", nullptr}};
    auto dir = snapshots::snapshots_folder(**system, identifier_of(in));
    if (!dir) {
      in.call.reply.ok(unsaved);
      return null_result();
    }
    // The bytes are ours now; a worker writes and syncs them, and the page hears once they are
    // on disk. Each file written counts as progress for a quit waiting on it.
    auto progress = in.app_state().quit_progress;
    progress->fetch_add(1);
    auto save = [a = std::move(a), dir = std::move(*dir), clock = *clock, progress, unsaved,
                 reply = in.call.reply, handle = in.app.handle()] {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);  // a folder that cannot be made fails the writes
      auto store = snapshots::open_store(dir);
      store.write_file = [write = std::move(store.write_file), progress](const std::filesystem::path& path,
                                                                          std::string_view text) {
        auto written = write(path, text);
        progress->fetch_add(1);
        return written;
      };
      auto saved = snapshots::save_snapshot(store, *clock, {a.data, a.thumb, a.strokes, a.autosave, a.keep});
      progress->fetch_add(1);
      // The settings window's list follows every save (a restore's too).
      if (saved) {
        if (auto lease = handle.lease()) lease->emit(snapshots::kSnapshotsChangedEvent, shell::Json(nullptr));
      }
      reply.ok(saved ? shell::Json{{"saved", true}, {"meta", meta_json(*saved)}} : unsaved);
    };
    // A runtime that takes no more work (the program is ending) leaves the save to this thread.
    snapshots::save_queue(in.app).submit(in.app.tasks(), std::move(save));
    return null_result();  // answered by the worker once written
  });
}

namespace {

struct ListArgs {
  // With their thumbnails, as the settings window's list shows them (no drawing is read).
  std::optional<bool> thumbs;
};
constexpr std::tuple kListFields{args::field("thumbs", &ListArgs::thumbs, args::optional_boolean)};

}  // namespace

// The snapshot commands read and remove files: each runs on the folder's worker (Runs::Later).
CommandResult list_snapshots(Invocation& in) {
  return args::with(in.call, kListFields, [&](const ListArgs& a) {
    const bool thumbs = a.thumbs.value_or(false);
    return later_with_store(in, shell::Json::array(), [thumbs](const snapshots::SnapshotStore& store) -> CommandResult {
      shell::Json list = shell::Json::array();
      if (thumbs) {
        for (auto& listed : snapshots::list_snapshots_with_thumbs(store.dir)) {
          shell::Json row = meta_json(listed.meta);
          row["thumb"] = std::move(listed.thumb);
          list.push_back(std::move(row));
        }
        return list;
      }
      for (const auto& meta : snapshots::list_snapshot_metas(store.dir)) list.push_back(meta_json(meta));
      return list;
    });
  });
}

CommandResult read_snapshot(Invocation& in) {
  return args::with(in.call, kIdFields, [&](const IdArgs& a) {
    return later_with_store(in, std::unexpected(std::string(snapshots::kSnapshotNotFound)),
                            [id = a.id](const snapshots::SnapshotStore& store) -> CommandResult {
      auto record = snapshots::read_snapshot(store, id);
      if (!record) return std::unexpected(std::move(record.error()));
      return shell::Json{{"id", record->id},
                         {"strokes", record->strokes},
                         {"data", std::move(record->data)},
                         {"thumb", std::move(record->thumb)}};
    });
  });
}

CommandResult delete_snapshot(Invocation& in) {
  return args::with(in.call, kIdFields, [&](const IdArgs& a) {
    return later_with_store(in, shell::Json(false), [id = a.id](const snapshots::SnapshotStore& store) -> CommandResult {
      return shell::Json(snapshots::delete_snapshot(store, id));
    });
  });
}

CommandResult check_autosave(Invocation& in) {
  return later_with_store(in, null_result(), [](const snapshots::SnapshotStore& store) -> CommandResult {
    return optional_meta_json(snapshots::check_autosave(store));
  });
}

CommandResult clear_autosave(Invocation& in) {
  return later_with_store(in, null_result(), [](const snapshots::SnapshotStore& store) -> CommandResult {
    snapshots::clear_autosave(store);
    return null_result();
  });
}

// The overlay's canvas in device pixels: what the page can render a page at. Without an overlay
// to measure, the largest bitmap the program takes anywhere.
snapshots::ExportLimit overlay_export_limit(const Invocation& in) {
  if (auto overlay = in.app.get_window(kOverlayLabel)) {
    if (auto size = overlay->inner_size(); size && size->width > 0 && size->height > 0)
      return {static_cast<std::uint32_t>(size->width), static_cast<std::uint32_t>(size->height)};
  }
  return {static_cast<std::uint32_t>(kMaxImageSide), static_cast<std::uint32_t>(kMaxImageSide)};
}

// Runs::Later: the size is read here, the data URL is decoded, checked and written on a worker,
// and the call is answered from there.
CommandResult export_page_png(Invocation& in) {
  return args::with(in.call, kExportFields, [&](ExportArgs a) -> CommandResult {
    auto system = system_of(in);
    if (!system) return std::unexpected(std::move(system.error()));
    auto clock = clock_of(in);
    if (!clock) return std::unexpected(std::move(clock.error()));
    shell::write_off_ui(in.app.tasks(), [system = *system, clock = *clock, identifier = std::string(identifier_of(in)),
                                         data_url = std::move(a.data_url), limit = overlay_export_limit(in),
                                         reply = in.call.reply] {
      auto path = snapshots::export_page_png(*system, *clock, identifier, data_url, limit);
      if (path)
        reply.ok(shell::Json(path->string()));
      else
        reply.error(std::move(path.error()));
    });
    return null_result();  // answered once written
  });
}

}  // namespace scorvel::commands::handlers
