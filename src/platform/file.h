#pragma once
// Whole-file primitives for writes that must survive a crash: a file written and forced to the
// storage device, a file put in place of another in one step, a folder's entries forced to the
// device. Failures are the system's error numbers.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

namespace scorvel::platform {

struct FileWriteFailure {
  bool opened = false;  // false: the file could not be opened (nothing was created or changed)
  int error = 0;
};

// The UI thread never waits for the disk. The shell names that thread here; a file read, written,
// synced, renamed or removed on it (and a folder listed by those who say so) is reported (counted,
// and logged at debug, since the start-up's own reads come before the loop has anything to
// answer), so tests that play the UI thread catch the next one made on it. An empty probe forgets
// the thread.
void set_disk_probe(std::function<bool()> on_ui_thread);
// How many waits the probe has reported so far, and the last one ("read /path"; empty for none).
std::uint64_t disk_waits_on_ui_thread();
std::string last_disk_wait_on_ui_thread();
// Reports `what` on `path` when the caller is the UI thread.
void note_disk_wait(std::string_view what, const std::filesystem::path& path);

// Writes the whole text to `path` (created, or truncated when it exists) and forces it to the
// storage device before returning.
std::expected<void, FileWriteFailure> write_file_synced(const std::filesystem::path& path, std::string_view text);

// Puts `source` in place of `target` in one step: a reader sees the old file or the new one.
std::expected<void, int> replace_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Forces a folder's entries (a file just put in place there) to the storage device.
std::expected<void, int> sync_folder(const std::filesystem::path& folder);

// Removes a file; a missing one is no failure. True when a file was removed.
bool remove_file(const std::filesystem::path& path);

// --- the private folder for temporary images (previews, pins)

// The user id the program runs as.
std::uint32_t current_user_id();

// Makes `folder` (its parent must exist) a folder only its owner can enter: created with mode
// 0700 when missing; an existing one must be a real folder (not a link) owned by this user, and
// is narrowed to 0700. The reason when it cannot be.
std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder);

// The private folder for the program's temporary images: "Tindrelo" in $XDG_RUNTIME_DIR, else
// "Tindrelo-<uid>" in the temporary folder, made private as `ensure_private_folder` does.
std::expected<std::filesystem::path, std::string> temp_image_folder(const System& system);

// Writes `bytes` to a new or truncated file (0600) that is never reached through a symbolic link.
// The failure tells whether the file was created before writing failed.
std::expected<void, FileWriteFailure> write_private_file(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> bytes);

// Whether a file can be made in `folder`: an unnamed one where the file system allows (nothing is
// left behind, not even when the process is killed meanwhile), else a named one removed at once.
// The system's error number when it cannot.
std::expected<void, int> probe_writable_folder(const std::filesystem::path& folder);

// Whether `path` is a regular file (a link is not followed and counts as none).
bool is_regular_file_no_follow(const std::filesystem::path& path);

// What `path` itself is (a link is not followed): a real folder or not, its owner and when it
// last changed. None when it cannot be looked at.
struct EntryFacts {
  bool folder = false;  // a folder, not a link to one
  std::uint32_t owner = 0;
  std::chrono::system_clock::time_point modified;
};
std::optional<EntryFacts> entry_facts_no_follow(const std::filesystem::path& path);

struct ReadFileFailure {
  bool link = false;         // a symbolic link stood on the way (or was the file)
  bool not_regular = false;  // the name is a folder, a pipe, a device or a socket
  bool too_large = false;    // larger than the caller's bound (error is EFBIG)
  int error = 0;             // the system's error number (ENOENT, EISDIR for a folder, ...)
};
using ReadBeneathFailure = ReadFileFailure;

// The whole regular file at `path`, read as it was when opened: never more than its size then
// (a file that keeps growing is cut there) and never above `max_bytes`. A link is not followed
// and a named pipe does not block: both are refused.
std::expected<std::string, ReadFileFailure> read_regular_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes);

// As `read_regular_file`, but a link is followed: what it leads to must be a regular file. For a
// file the user may keep elsewhere and link to (the settings file).
std::expected<std::string, ReadFileFailure> read_regular_file_through_links(const std::filesystem::path& path,
                                                                            std::uint64_t max_bytes);

// The whole regular file reached from `folder` through the folder names `components` (the last
// one names the file), without following a symbolic link at any step, the folder's own name
// included; bounded as `read_regular_file` is.
std::expected<std::string, ReadFileFailure> read_file_beneath(const std::filesystem::path& folder,
                                                              std::span<const std::string> components,
                                                              std::uint64_t max_bytes);

}  // namespace scorvel::platform
