#include "platform/fs/write_file.hpp"

#include "file_errors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <string>
#include <utility>

namespace platform::fs {

namespace {

using base::Unexpected;
using detail::fs_errno_error;
using detail::fs_kind_error;
using detail::fs_open_failure;

// Distinguishes the temporary files of one process; the process id those of two.
std::atomic<std::uint64_t> temporary_count{0};

// The longest name a folder holds, and the longest path the system takes (with its NUL byte).
constexpr std::size_t NAME_LIMIT = NAME_MAX;
constexpr std::size_t PATH_LIMIT = PATH_MAX;

// How many of the first `wanted` bytes of `name` to keep without ending inside a UTF-8 sequence.
std::size_t cut_at_character(std::string_view name, std::size_t wanted) {
  if (wanted >= name.size()) return name.size();
  while (wanted > 0 && (static_cast<unsigned char>(name[wanted]) & 0xC0U) == 0x80U) --wanted;
  return wanted;
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  std::string suffix = ".";
  suffix += std::to_string(::getpid());
  suffix += '.';
  suffix += std::to_string(temporary_count.fetch_add(1));
  suffix += ".tmp";
  std::size_t kept = name.size();
  const std::size_t whole = 1 + name.size() + suffix.size();
  const std::size_t folder = path.native().size() - name.size();
  if (whole > NAME_LIMIT || folder + whole >= PATH_LIMIT) {
    // No longer than the target's own name, which the folder and the system take.
    const std::size_t fixed = 1 + suffix.size();
    kept = cut_at_character(name, name.size() > fixed ? name.size() - fixed : 0);
  }
  std::string temporary = ".";
  temporary.append(name, 0, kept);
  temporary += suffix;
  return path.parent_path() / temporary;
}

// The error of the temporary file told as one of the target's: the target is what its caller knows.
FileError as_target(FileError error, const std::filesystem::path& target) {
  error.path = target.string();
  return error;
}

base::Expected<void, FileError> write_atomic(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes) {
  auto file = AtomicFile::create(path);
  if (!file) return Unexpected(std::move(file.error()));
  auto done = write_all(file->file(), bytes);
  if (done) done = file->put_in_place();
  if (auto closed = file->close(); done && !closed) done = closed;
  return done;
}

}  // namespace

base::Expected<OpenFile, FileError> create_file(const std::filesystem::path& path, CreateMode mode) {
  if (detail::fs_holds_nul(path)) return Unexpected(detail::fs_nul_error(path));
  // Without waiting: the open of a FIFO for writing waits for a reader, and a device's may wait
  // for its line. Without a reader the FIFO's open fails at once (ENXIO); with one it succeeds and
  // is refused by its status, before a byte is written.
  int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  flags |= mode == CreateMode::Exclusive ? O_EXCL : O_TRUNC;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Unexpected(fs_open_failure(path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    return Unexpected(fs_errno_error(path, code));
  }
  if (const std::string_view kind = special_kind(st.st_mode); !kind.empty()) {
    ::close(fd);
    return Unexpected(fs_kind_error(path, kind));
  }
  // A regular file's writes block as they always do; the flag is dropped so that none can return
  // EAGAIN on a file system that honours it.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int code = errno;
    ::close(fd);
    return Unexpected(fs_errno_error(path, code));
  }
  return OpenFile(fd, static_cast<std::uint64_t>(st.st_size), path.string());
}

base::Expected<void, FileError> write_all(const OpenFile& file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.fd(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected(fs_errno_error(file.path(), errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

base::Expected<void, FileError> write_all(const OpenFile& file, std::string_view bytes) {
  return write_all(file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

base::Expected<void, FileError> sync_file(const OpenFile& file) {
#ifdef F_FULLFSYNC
  if (::fcntl(file.fd(), F_FULLFSYNC) == 0) return {};
#endif
  while (::fsync(file.fd()) != 0) {
    if (errno != EINTR) return Unexpected(fs_errno_error(file.path(), errno));
  }
  return {};
}

base::Expected<void, FileError> close_file(OpenFile& file) {
  const std::string path = file.path();
  const int fd = file.release();
  // Linux frees the descriptor even when close fails; a retry could close another thread's.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return Unexpected(fs_errno_error(path, errno));
  return {};
}

base::Expected<void, FileError> check_write_target(const std::filesystem::path& path) {
  if (detail::fs_holds_nul(path)) return Unexpected(detail::fs_nul_error(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing there (or a dangling link, which a rename replaces): the write creates it. A folder
    // missing on the way fails the write itself, with its reason.
    if (errno == ENOENT) return {};
    return Unexpected(fs_errno_error(path, errno));
  }
  if (const std::string_view kind = special_kind(st.st_mode); !kind.empty())
    return Unexpected(fs_kind_error(path, kind));
  return {};
}

base::Expected<void, FileError> write_file(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes, WriteMode mode) {
  if (mode == WriteMode::Atomic) return write_atomic(path, bytes);
  auto file = create_file(path, CreateMode::Replace);
  if (!file) return Unexpected(std::move(file.error()));
  auto done = write_all(*file, bytes);
  if (auto closed = close_file(*file); done && !closed) return closed;
  return done;
}

base::Expected<void, FileError> write_file(const std::filesystem::path& path, std::string_view bytes,
                                           WriteMode mode) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), mode);
}

AtomicFile::AtomicFile(OpenFile file, std::filesystem::path target, std::filesystem::path temporary) noexcept
    : file_(std::move(file)), target_(std::move(target)), temporary_(std::move(temporary)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::exchange(other.target_, {})),
      temporary_(std::exchange(other.temporary_, {})),
      placed_(std::exchange(other.placed_, false)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    target_ = std::exchange(other.target_, {});
    temporary_ = std::exchange(other.temporary_, {});
    placed_ = std::exchange(other.placed_, false);
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  file_ = OpenFile();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

base::Expected<AtomicFile, FileError> AtomicFile::create(const std::filesystem::path& path) {
  if (auto target = check_write_target(path); !target) return Unexpected(std::move(target.error()));
  std::filesystem::path temporary = temporary_beside(path);
  auto file = create_file(temporary, CreateMode::Exclusive);
  if (!file) return Unexpected(as_target(std::move(file.error()), path));
  const std::uint64_t size = file->size();
  OpenFile named(file->release(), size, path.string());
  return AtomicFile(std::move(named), path, std::move(temporary));
}

base::Expected<void, FileError> AtomicFile::put_in_place() {
  if (file_.fd() < 0) return Unexpected(fs_errno_error(target_, EBADF));
  if (auto synced = sync_file(file_); !synced) return synced;
  if (temporary_.empty()) return {};
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Unexpected(fs_open_failure(target_, errno));
  temporary_.clear();
  placed_ = true;
  return {};
}

base::Expected<void, FileError> AtomicFile::close() {
  auto closed = close_file(file_);
  discard();
  return closed;
}

}  // namespace platform::fs
