#include "small_file.hpp"

#include "platform/fs/read_file.hpp"

#include <unistd.h>

#include <cerrno>

namespace ostrel_app {

platform::base::Expected<std::optional<std::string>, SmallFileError> read_small_file(
    const std::filesystem::path& path, std::size_t limit) {
  auto file = platform::fs::open_file(path);
  if (!file) {
    const platform::fs::FileError& error = file.error();
    if (error.kind == platform::fs::FileErrorKind::NotFound && error.code == ENOENT)
      return std::optional<std::string>();
    // A FIFO, a device or a folder is refused once open, which is no wait, as a read error.
    if (error.kind == platform::fs::FileErrorKind::NotRegular) return platform::base::Unexpected(SmallFileError::Read);
    return platform::base::Unexpected(SmallFileError::Open);
  }
  std::string bytes(limit, '\0');
  std::size_t size = 0;
  while (size < limit) {
    const ssize_t n = ::read(file->fd(), bytes.data() + size, limit - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::base::Unexpected(SmallFileError::Read);
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace ostrel_app
