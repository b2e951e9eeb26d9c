#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
