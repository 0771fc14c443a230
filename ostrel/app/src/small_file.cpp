/*
 * Reads a bounded prefix of a file into memory and keeps three outcomes apart: the bytes, an
 * absent file, and a failure with its path and reason.
 */
#include "small_file.hpp"

#include <unistd.h>

#include <cerrno>

namespace ostrel_app {

platform::base::Expected<std::optional<std::string>, SmallFileError> read_small_file(
    const std::filesystem::path& path, std::size_t limit) {
  using platform::base::Unexpected;
  using platform::fs::FileErrorKind;
  auto file = platform::fs::open_file(path);
  if (!file) {
    platform::fs::FileError& error = file.error();
    // NotFound with a code other than ENOENT goes on as an open failure.
    if (error.kind == FileErrorKind::NotFound && error.code == ENOENT) return std::optional<std::string>();
    // A FIFO, a device or a folder is refused once open, which is no wait, as a read error.
    const SmallFileErrorKind kind =
        error.kind == FileErrorKind::NotRegular ? SmallFileErrorKind::Read : SmallFileErrorKind::Open;
    return Unexpected(SmallFileError{kind, std::move(error)});
  }
  std::string bytes(limit, '\0');
  std::size_t size = 0;
  // One ::read may return fewer bytes than asked, so the loop runs to the limit or the end of the
  // file. A longer file is cut there; a caller can tell only by asking for one byte more than it
  // accepts.
  while (size < limit) {
    const ssize_t n = ::read(file->fd(), bytes.data() + size, limit - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      return Unexpected(SmallFileError{
          SmallFileErrorKind::Read,
          platform::fs::FileError{FileErrorKind::System, path.string(), platform::fs::system_reason(code), code}});
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace ostrel_app
