/*
 * Reads, writes and checks files and folders through POSIX calls, handing failures back as return
 * values. Both kinds of write share one loop, and flushing a file, renaming it and flushing its
 * folder are separate steps that a caller can chain into a durable replacement. The readers differ
 * in how they open a path and which links they follow, then pass the descriptor to one bounded
 * read that closes it. Where errno is needed after a close, it is saved first, since the close may
 * overwrite it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/file.h"

namespace scorvel::platform {

namespace fs = std::filesystem;

namespace {

// Writes all of `data` to a file opened with `flags`, optionally forced to the device, and closes it.
std::expected<void, FileWriteFailure> write_whole_file(const fs::path& path, int flags, mode_t mode,
                                                       const void* data, std::size_t size, bool sync) {
  note_disk_wait("write", path);
  // An existing file is emptied at once and keeps its permissions; the mode counts only for a
  // newly created one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, mode);
  // The flag is false here because nothing was opened; a failure further down sets it to true,
  // when the file may already be emptied or partly written.
  if (fd < 0) return std::unexpected(FileWriteFailure{false, errno});
  int err = 0;
  std::size_t written = 0;
  // A write may take fewer bytes than offered: of 10 bytes the first call may take 6, and the next
  // then offers 4 from offset 6. An interrupted call is repeated.
  while (written < size) {
    const ssize_t n = ::write(fd, static_cast<const char*>(data) + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (err == 0 && sync && ::fsync(fd) != 0) err = errno;
  // Closing can report a write error that was held back until now, but an earlier error takes
  // precedence.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return std::unexpected(FileWriteFailure{true, err});
  return {};
}

}  // namespace

// Flushes the file's contents; the folder entry of a new or renamed file needs sync_folder as
// well.
std::expected<void, FileWriteFailure> write_file_synced(const fs::path& path, std::string_view text) {
  return write_whole_file(path, 0, 0644, text.data(), text.size(), true);
}

std::expected<void, int> replace_file(const fs::path& source, const fs::path& target) {
  note_disk_wait("rename", target);
  // An existing target is replaced in one step. Both paths must be on the same file system, or the
  // rename fails.
  if (::rename(source.c_str(), target.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> sync_folder(const fs::path& folder) {
  note_disk_wait("sync", folder);
  // The parent of a bare name such as "a.txt" is an empty path, which stands for the current
  // folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) return std::unexpected(err);
  return {};
}

// Also false when there was no such file.
bool remove_file(const fs::path& path) {
  note_disk_wait("unlink", path);
  return ::unlink(path.c_str()) == 0;
}

// Prefers the user's runtime folder and falls back to the temporary one; an empty or relative
// variable counts as unset.
std::expected<fs::path, std::string> temp_image_folder(const System& system) {
  fs::path folder;
  if (auto runtime = system.env("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute()) {
    folder = fs::path(*runtime) / "Tindrelo";
  } else {
    auto temp = system.known_folder(KnownFolder::Temp);
    if (!temp) return std::unexpected(temp.error());
    // The temporary folder may be shared between users, so the name ends in the user id, such as
    // "-1000".
    folder = *temp / ("Tindrelo-" + std::to_string(current_user_id()));
  }
  std::error_code ec;
  // Only the parents are made here, leaving the last folder to be created with private
  // permissions. An error can be ignored, since a parent still missing makes the next call fail.
  fs::create_directories(folder.parent_path(), ec);
  if (auto made = ensure_private_folder(folder); !made) return std::unexpected(folder.string() + ": " + made.error());
  return folder;
}

std::expected<void, FileWriteFailure> write_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // A link as the last part of the path makes the open fail instead of being written through. The
  // data is not forced to the device.
  return write_whole_file(path, O_NOFOLLOW, 0600, bytes.data(), bytes.size(), false);
}

}  // namespace scorvel::platform

namespace scorvel::platform {

namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::geteuid()); }

// Accepts a folder that already exists, then checks it through one descriptor, so type, owner and
// permissions all concern the same folder even if the path changes meanwhile. Permissions are
// tightened, not refused: 0755 & 077 leaves 055, so the mode is set to 0700.
std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno == ELOOP ? std::string("the folder is a link") : errno_text(errno));
  struct stat info {};
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    problem = errno_text(errno);
  } else if (!S_ISDIR(info.st_mode)) {
    problem = "not a folder";
  } else if (info.st_uid != ::geteuid()) {
    problem = "the folder belongs to another user";
  } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    problem = errno_text(errno);
  }
  ::close(fd);
  if (!problem.empty()) return std::unexpected(problem);
  return {};
}

bool is_regular_file_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  // A link is judged as itself, so one that points to a regular file gives false, as does a
  // missing path.
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<EntryFacts> entry_facts_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return EntryFacts{.folder = S_ISDIR(info.st_mode),
                    .owner = static_cast<std::uint32_t>(info.st_uid),
                    .modified = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec)) +
                                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                    std::chrono::nanoseconds(info.st_mtim.tv_nsec))};
}

namespace {

// Why openat() failed on `name` in `dir`: a link there, or the error itself.
ReadFileFailure failure_at(int dir, const std::string& name, int error) {
  // Opening a link as a folder without following it can fail with "not a directory" instead of
  // ELOOP, so the entry itself is looked at too.
  struct stat info {};
  const bool link =
      error == ELOOP || (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode));
  return {.link = link, .error = error};
}

}  // namespace

namespace {

// Reads an opened file (taken over and closed) when it is a regular file within the bound: as
// many bytes as it had when looked at, so a file another process keeps appending to ends there.
std::expected<std::string, ReadFileFailure> read_opened(int fd, std::uint64_t max_bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(ReadFileFailure{.error = error});
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(ReadFileFailure{.not_regular = true, .error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL});
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A size equal to the bound is still accepted. Testing before the buffer is made keeps a huge
  // file from being allocated.
  if (size > max_bytes) {
    ::close(fd);
    return std::unexpected(ReadFileFailure{.too_large = true, .error = EFBIG});
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(ReadFileFailure{.error = error});
    }
    if (n == 0) break;  // cut short since it was looked at
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // If the file had 100 bytes when looked at and was cut to 60, reading stops at 60 and the unused
  // zero bytes are dropped.
  bytes.resize(filled);
  return bytes;
}

}  // namespace

// Refuses a link only as the last part of the path; links among the folders before it are
// followed.
std::expected<std::string, ReadFileFailure> read_regular_file(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
  note_disk_wait("read", path);
  // Non-blocking: a named pipe must not hold the caller; it is refused as not regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReadFileFailure{.link = errno == ELOOP, .error = errno});
  return read_opened(fd, max_bytes);
}

std::expected<void, int> probe_writable_folder(const std::filesystem::path& folder) {
  // Tries a nameless temporary file first: it never appears in the folder and vanishes when
  // closed.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  // These three errors can mean that nameless files are not supported here, so a named one is
  // tried. Others, such as a denied permission, are already the answer.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(errno);
  std::string name = (folder / ".scorvel-write-test-XXXXXX").string();
  // The X's are replaced inside the string itself, which then holds the name to unlink.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  ::close(fd);
  ::unlink(name.c_str());
  return {};
}

std::expected<std::string, ReadFileFailure> read_regular_file_through_links(const std::filesystem::path& path,
                                                                            std::uint64_t max_bytes) {
  note_disk_wait("read", path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReadFileFailure{.error = errno});
  return read_opened(fd, max_bytes);
}

// Opens one component at a time relative to the folder before it, so a link at any step is
// refused, not just at the last. For "a", "b", "c.txt" the loop opens a and b, and the final open
// takes c.txt.
std::expected<std::string, ReadFileFailure> read_file_beneath(const std::filesystem::path& folder,
                                                              std::span<const std::string> components,
                                                              std::uint64_t max_bytes) {
  note_disk_wait("read", components.empty() ? folder : folder / components.back());
  // No components would mean the folder itself, which cannot be read as a file.
  if (components.empty()) return std::unexpected(ReadFileFailure{.not_regular = true, .error = EISDIR});
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return std::unexpected(ReadFileFailure{.link = errno == ELOOP, .error = errno});
  const auto close_dir = [&] {
    if (dir >= 0) ::close(dir);
    dir = -1;
  };
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const int next = ::openat(dir, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // Worked out before the folder is closed, because it looks the name up there again.
      auto failure = failure_at(dir, components[i], errno);
      close_dir();
      return std::unexpected(failure);
    }
    close_dir();
    dir = next;
  }
  const int fd = ::openat(dir, components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    auto failure = failure_at(dir, components.back(), errno);
    close_dir();
    return std::unexpected(failure);
  }
  close_dir();
  // The descriptor is handed over here and is closed by the callee on success and failure alike.
  return read_opened(fd, max_bytes);
}

}  // namespace scorvel::platform
