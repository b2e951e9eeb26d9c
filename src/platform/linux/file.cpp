#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"

namespace scorvel::platform {

namespace fs = std::filesystem;

namespace {

// Writes all of `data` to a file opened with `flags`, optionally forced to the device, and closes it.
std::expected<void, FileWriteFailure> write_whole_file(const fs::path& path, int flags, mode_t mode,
                                                       const void* data, std::size_t size, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, mode);
  if (fd < 0) return std::unexpected(FileWriteFailure{false, errno});
  int err = 0;
  std::size_t written = 0;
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
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return std::unexpected(FileWriteFailure{true, err});
  return {};
}

}  // namespace

std::expected<void, FileWriteFailure> write_file_synced(const fs::path& path, std::string_view text) {
  return write_whole_file(path, 0, 0644, text.data(), text.size(), true);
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

std::expected<fs::path, std::string> temp_image_folder(const System& system) {
  fs::path folder;
  if (auto runtime = system.env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    folder = fs::path(*runtime) / "Tindrelo";
  } else {
    auto temp = system.known_folder(KnownFolder::Temp);
    if (!temp) return std::unexpected(temp.error());
    folder = *temp / ("Tindrelo-" + std::to_string(::getuid()));
  }
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(std::strerror(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected(folder.string() + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected(folder.string() + " is not a folder");
  if (st.st_uid != ::getuid()) return std::unexpected(folder.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(std::strerror(errno));
  return folder;
}

std::expected<void, FileWriteFailure> write_private_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_whole_file(path, O_NOFOLLOW, 0600, bytes.data(), bytes.size(), false);
}

}  // namespace scorvel::platform
