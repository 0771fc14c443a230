#include "small_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace ostrel_app {

platform::base::Expected<std::optional<std::string>, SmallFileError> read_small_file(
    const std::filesystem::path& path, std::size_t limit) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return platform::base::Unexpected(SmallFileError::Open);
  }
  std::string bytes(limit, '\0');
  std::size_t size = 0;
  while (size < limit) {
    const ssize_t n = ::read(fd, bytes.data() + size, limit - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return platform::base::Unexpected(SmallFileError::Read);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(size);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace ostrel_app
