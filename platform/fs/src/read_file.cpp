/*
 * Opens a path without blocking, checks through the descriptor that it is a regular file, and
 * reads it into a string or byte vector under a size limit. The whole-file reads and the check all
 * go through open_file, whose OpenFile owns the descriptor and closes it on every return. Reading
 * is one template shared by the whole-file functions and OpenFile::read_rest. Failures become
 * FileError values through the detail helpers, which the writing code uses too.
 */
#include "platform/fs/read_file.hpp"

#include "file_errors.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::fs {

namespace {

using base::Unexpected;
using detail::fs_errno_error;
using detail::fs_error;
using detail::fs_kind_error;
using detail::fs_open_failure;

FileError fs_too_large(const std::filesystem::path& path, std::size_t max_bytes) {
  return fs_error(FileErrorKind::TooLarge, path, fmt::format("larger than {} bytes", max_bytes));
}

// Reads from the descriptor's current offset to the end. With a told size of 0 and a limit of
// 10000, the buffer grows from 1 to 4096, 8192 and then 10001 bytes; filling that last byte proves
// the file too large.
template <class Bytes>
base::Expected<Bytes, FileError> fs_read_rest(int fd, std::uint64_t size, const std::string& path,
                                              std::size_t max_bytes) {
  // Refuses before allocating, so a huge file costs no memory.
  if (size > max_bytes) return Unexpected(fs_too_large(path, max_bytes));
  // One byte past the size the status told shows the end at once; a file that tells less (or 0,
  // as those of /proc do) grows the buffer until its end.
  Bytes bytes;
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // A full buffer must grow before the next read: a read of zero bytes returns 0 and would look
    // like the end of the file.
    if (filled == bytes.size()) {
      if (filled > max_bytes) return Unexpected(fs_too_large(path, max_bytes));
      // Here filled is at most max_bytes, so the cap of max_bytes + 1 still leaves room for at
      // least one more byte.
      bytes.resize(std::min(std::max<std::size_t>(filled * 2, 4096), max_bytes + 1));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Unexpected(fs_errno_error(path, errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > max_bytes) return Unexpected(fs_too_large(path, max_bytes));
  bytes.resize(filled);
  return bytes;
}

template <class Bytes>
base::Expected<Bytes, FileError> fs_read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto file = open_file(path);
  if (!file) return Unexpected(std::move(file.error()));
  // The local OpenFile keeps the descriptor and the path alive during the read and closes the
  // descriptor afterwards.
  return fs_read_rest<Bytes>(file->fd(), file->size(), file->path(), max_bytes);
}

}  // namespace

namespace detail {

FileError fs_error(FileErrorKind kind, const std::filesystem::path& path, std::string reason, int code) {
  return FileError{kind, path.string(), std::move(reason), code};
}

FileError fs_kind_error(const std::filesystem::path& path, std::string_view kind) {
  return fs_error(FileErrorKind::NotRegular, path, fmt::format("{}, not a regular file", kind));
}

FileError fs_errno_error(const std::filesystem::path& path, int code) {
  const FileErrorKind kind =
      code == ENOENT || code == ENOTDIR ? FileErrorKind::NotFound : FileErrorKind::System;
  return fs_error(kind, path, system_reason(code), code);
}

// The code is passed by value, so a stat that fails and changes errno doesn't hide the open's own
// reason. If the path is gone or is a regular file by now, that reason is what gets reported.
FileError fs_open_failure(const std::filesystem::path& path, int code) {
  struct stat st {};
  if ((code == ENXIO || code == EISDIR) && ::stat(path.c_str(), &st) == 0) {
    const std::string_view kind = special_kind(st.st_mode);
    if (!kind.empty()) return fs_kind_error(path, kind);
  }
  return fs_errno_error(path, code);
}

// Searches the native string by its full length; c_str() would end at the very byte looked for.
bool fs_holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

FileError fs_nul_error(const std::filesystem::path& path) {
  return fs_error(FileErrorKind::System, path, "the path holds a NUL byte", EINVAL);
}

}  // namespace detail

std::string FileError::message() const { return fmt::format("{}: {}", path, reason); }

// Takes over the descriptor: from here on this object closes it.
OpenFile::OpenFile(int fd, std::uint64_t size, std::string path) noexcept
    : fd_(fd), size_(size), path_(std::move(path)) {}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  // Without this test, a self-move would close the descriptor that it then keeps.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    path_ = std::move(other.path_);
  }
  return *this;
}

int OpenFile::release() noexcept { return std::exchange(fd_, -1); }

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::Expected<std::string, FileError> OpenFile::read_rest(std::size_t max_bytes) {
  return fs_read_rest<std::string>(fd_, size_, path_, max_bytes);
}

// An empty result means a regular file, which is how callers test for acceptance. The views point
// at string literals, so they stay valid after the call.
std::string_view special_kind(unsigned mode) noexcept {
  if (S_ISREG(mode)) return {};
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "a special file";
}

std::string system_reason(int code) {
  // The GNU form, which returns the text (its own or the buffer) and needs no descriptor.
  char buffer[256];
  std::string reason = ::strerror_r(code, buffer, sizeof buffer);
  // EMFILE is this process's own limit, so its current value is added; when it can't be read or is
  // unlimited, the text goes without a number.
  if (code == EMFILE) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      return fmt::format("{} (the open-files limit is {})", reason, limit.rlim_cur);
    return reason + " (the open-files limit)";
  }
  // ENFILE concerns the whole system's table, so the process's limit would mislead here.
  if (code == ENFILE) return reason + " (the system's open-files limit)";
  return reason;
}

base::Expected<OpenFile, FileError> open_file(const std::filesystem::path& path) {
  // The system reads a path up to its first NUL byte: "a.bin\0.png" would name a.bin.
  if (detail::fs_holds_nul(path)) return Unexpected(detail::fs_nul_error(path));
  // Without waiting: a FIFO's open waits for a writer, and a device's may wait for its line. On
  // the regular file that is all this accepts the flag changes nothing, so it stays set.
  int fd = -1;
  do {
    // O_NOCTTY keeps a terminal at the path from becoming the controlling one, and O_CLOEXEC keeps
    // the descriptor out of programs this process executes.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Unexpected(fs_open_failure(path, errno));
  struct stat st {};
  // Asks the descriptor, not the path, so the file checked is the file read even if the path is
  // renamed or replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return Unexpected(fs_errno_error(path, code));
  }
  const std::string_view kind = special_kind(st.st_mode);
  // A folder, or a FIFO without a writer, opens successfully with these flags, so it is refused
  // here and not by the open.
  if (!kind.empty()) {
    ::close(fd);
    return Unexpected(fs_kind_error(path, kind));
  }
  return OpenFile(fd, static_cast<std::uint64_t>(st.st_size), path.string());
}

base::Expected<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return fs_read_file<std::string>(path, max_bytes);
}

base::Expected<std::vector<std::uint8_t>, FileError> read_file_bytes(const std::filesystem::path& path,
                                                                     std::size_t max_bytes) {
  return fs_read_file<std::vector<std::uint8_t>>(path, max_bytes);
}

// A real open tests the permissions; the OpenFile closes the descriptor on return, and no content
// is read.
base::Expected<void, FileError> check_file(const std::filesystem::path& path) {
  auto file = open_file(path);
  if (!file) return Unexpected(std::move(file.error()));
  return {};
}

}  // namespace platform::fs
