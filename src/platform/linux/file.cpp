#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/file.h"

namespace scorvel::platform {

namespace fs = std::filesystem;

std::expected<void, FileWriteFailure> write_file_synced(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(FileWriteFailure{false, errno});
  int err = 0;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return std::unexpected(FileWriteFailure{true, err});
  return {};
}

std::expected<void, int> replace_file(const fs::path& source, const fs::path& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) return std::unexpected(err);
  return {};
}

void remove_file(const fs::path& path) { ::unlink(path.c_str()); }

}  // namespace scorvel::platform

namespace scorvel::platform {

namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::geteuid()); }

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

std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("not a regular file"));
  }
  std::size_t written = 0;
  int err = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return std::unexpected(errno_text(err));
  return {};
}

bool is_regular_file_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace scorvel::platform
