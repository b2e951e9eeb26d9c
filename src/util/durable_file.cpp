/*
 * Writes text to files and reports success only once fsync has accepted the data. write_synced
 * rewrites a file in place, while replace_file fills a temporary first and renames it over the
 * target, so that a reader opening the target finds the old text or the new and not a half-written
 * one. Errors travel as errno values until they are turned into an IoError.
 */
#include "util/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/log.h"

namespace scorvel::durable {

namespace fs = std::filesystem;

namespace {

enum class Stage { Open, Write };

struct WriteFailure {
  Stage stage;
  int err;
};

std::expected<void, WriteFailure> write_whole(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(WriteFailure{Stage::Open, errno});
  int err = 0;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      // A signal came before any byte was written, so the same rest is tried again.
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The first error is the one reported; the descriptor is closed either way.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return std::unexpected(WriteFailure{Stage::Write, err});
  return {};
}

}  // namespace

std::expected<void, IoError> write_synced(const fs::path& path, std::string_view text) {
  if (auto written = write_whole(path, text); !written) {
    return std::unexpected(IoError::from_errno(written.error().err));
  }
  return {};
}

std::expected<void, IoError> sync_folder(const fs::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) return std::unexpected(IoError::from_errno(err));
  return {};
}

std::expected<void, IoError> replace_file(const fs::path& path, std::string_view text, const ReplaceOptions& options) {
  fs::path temporary = options.temporary;
  if (temporary.empty()) {
    // Beside the target, because rename cannot cross file systems.
    temporary = path;
    temporary += ".tmp";
  }
  // A temporary that could not even be opened is not ours to remove.
  auto fail = [&](int err, bool ours) -> std::expected<void, IoError> {
    if (ours && !options.keep_failed_temporary) ::unlink(temporary.c_str());
    return std::unexpected(IoError::from_errno(err));
  };
  if (auto written = write_whole(temporary, text); !written) {
    return fail(written.error().err, written.error().stage != Stage::Open);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno, true);
  // The new text is already in place here, so a failed folder sync is at most logged.
  if (!sync_folder(path.parent_path()) && !options.log_target.empty()) {
    log::debug(options.log_target, "Failed to sync folder {}", path.parent_path().string());
  }
  return {};
}

}  // namespace scorvel::durable
