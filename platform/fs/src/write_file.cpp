#include "platform/fs/write_file.hpp"

#include "file_errors.hpp"
#include "write_calls.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <optional>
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

int system_open_in(int folder, const char* name, int flags, mode_t mode) {
  return ::openat(folder, name, flags, mode);
}

constexpr internal::WriteCalls SYSTEM_CALLS{&system_open_in, &::fsync, &::renameat};
std::atomic<const internal::WriteCalls*> write_calls{&SYSTEM_CALLS};

const internal::WriteCalls& calls() noexcept { return *write_calls.load(std::memory_order_acquire); }

// The longest name a folder holds, and the longest path the system takes (with its NUL byte).
constexpr std::size_t NAME_LIMIT = NAME_MAX;
constexpr std::size_t PATH_LIMIT = PATH_MAX;
// The most links a path's last component is followed through, as the system follows them.
constexpr int LINK_LIMIT = 40;

// How many of the first `wanted` bytes of `name` to keep without ending inside a UTF-8 sequence.
std::size_t cut_at_character(std::string_view name, std::size_t wanted) {
  if (wanted >= name.size()) return name.size();
  while (wanted > 0 && (static_cast<unsigned char>(name[wanted]) & 0xC0U) == 0x80U) --wanted;
  return wanted;
}

// The name of a new temporary in the folder of `path`.
std::string temporary_beside(const std::filesystem::path& path) {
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
  return temporary;
}

// The digits of `text` as a number no larger than `most`; none for anything else (a sign, a
// leading zero, nothing at all).
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t most) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (most - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The process that made `entry`, when it is a temporary `temporary_beside` makes for a file named
// `name`: ".<name>.<pid>.<n>.tmp", or the same with the name cut so that the whole is no longer
// than `name`.
std::optional<pid_t> temporary_maker(std::string_view entry, std::string_view name) {
  if (!entry.starts_with('.') || !entry.ends_with(".tmp")) return std::nullopt;
  std::string_view rest = entry.substr(1, entry.size() - 5);  // "<name>.<pid>.<n>"
  const std::size_t count_at = rest.rfind('.');
  if (count_at == std::string_view::npos || !decimal(rest.substr(count_at + 1), UINT64_MAX))
    return std::nullopt;
  rest = rest.substr(0, count_at);
  const std::size_t pid_at = rest.rfind('.');
  if (pid_at == std::string_view::npos) return std::nullopt;
  const auto pid = decimal(rest.substr(pid_at + 1), INT_MAX);
  if (!pid || *pid == 0) return std::nullopt;
  const std::string_view copy = rest.substr(0, pid_at);
  if (copy != name && !(name.starts_with(copy) && entry.size() <= name.size())) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// The temporaries for `name` in `folder` whose writer no longer runs, removed. Only regular files
// are removed, by their name in the folder, so no link is followed; a process that runs (or that
// this one may not signal, which runs too) keeps its own. A folder that cannot be listed (no
// descriptor left, no permission) is left as it is: the write goes on without it.
void remove_stale_temporaries(int folder, std::string_view name) {
  const int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(listing)) {
    const auto maker = temporary_maker(entry->d_name, name);
    if (!maker || *maker == self) continue;
    if (::kill(*maker, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(listing);
}

// The last component's links followed to what they end at: the file a write replaces. A link that
// names nothing ends at the path it names, which the write then creates. Each link names its
// target relative to its own folder, as the system reads it.
base::Expected<std::filesystem::path, FileError> follow_links(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (int hops = 0; hops <= LINK_LIMIT; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      return Unexpected(fs_errno_error(path, errno));
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::string named(PATH_LIMIT, '\0');
    const ssize_t size = ::readlink(at.c_str(), named.data(), named.size());
    if (size < 0) return Unexpected(fs_errno_error(path, errno));
    if (static_cast<std::size_t>(size) >= named.size()) return Unexpected(fs_errno_error(path, ENAMETOOLONG));
    named.resize(static_cast<std::size_t>(size));
    std::filesystem::path next(std::move(named));
    at = next.is_absolute() ? std::move(next) : at.parent_path() / next;
  }
  return Unexpected(fs_errno_error(path, ELOOP));
}

// The folder of `path` opened for its listing and its flush.
base::Expected<int, FileError> open_folder_of(const std::filesystem::path& path,
                                              const std::filesystem::path& target) {
  const std::filesystem::path parent = path.parent_path();
  const char* folder = parent.empty() ? "." : parent.c_str();
  int fd = -1;
  do {
    fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Unexpected(fs_errno_error(target, errno));
  return fd;
}

// The new file given the owner, group and permission bits of `old`, as far as this process may:
// another owner or group only where the system lets it (root; a group the writer is one of), and
// the group's bits only to the group that had them.
base::Expected<void, FileError> keep_owner_and_mode(int fd, const struct stat& old,
                                                    const std::filesystem::path& target) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return Unexpected(fs_errno_error(target, errno));
  // EPERM where the process may not give the file away; EINVAL for an owner the system cannot map.
  const auto refused = [](int code) { return code == EPERM || code == EINVAL; };
  bool same_group = now.st_gid == old.st_gid;
  if (now.st_uid != old.st_uid || !same_group) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) {
      same_group = true;
    } else if (!refused(errno)) {
      return Unexpected(fs_errno_error(target, errno));
    } else if (!same_group) {
      if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
        same_group = true;
      } else if (!refused(errno)) {
        return Unexpected(fs_errno_error(target, errno));
      }
    }
  }
  mode_t mode = old.st_mode & 0777;
  if (!same_group) mode &= ~static_cast<mode_t>(S_IRWXG);
  // Where the file system keeps no permission bits, the temporary's owner-only bits stay.
  if (::fchmod(fd, mode) != 0 && errno != EPERM) return Unexpected(fs_errno_error(target, errno));
  return {};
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
  while (calls().sync(file.fd()) != 0) {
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
    // Nothing there (or a link to nothing): the write creates it. A folder missing on the way
    // fails the write itself, with its reason.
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

AtomicFile::AtomicFile(OpenFile file, std::filesystem::path target, std::filesystem::path replaced,
                       int folder, std::string temporary) noexcept
    : file_(std::move(file)),
      target_(std::move(target)),
      replaced_(std::move(replaced)),
      folder_(folder),
      temporary_(std::move(temporary)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::exchange(other.target_, {})),
      replaced_(std::exchange(other.replaced_, {})),
      folder_(std::exchange(other.folder_, -1)),
      temporary_(std::exchange(other.temporary_, {})),
      placed_(std::exchange(other.placed_, false)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    target_ = std::exchange(other.target_, {});
    replaced_ = std::exchange(other.replaced_, {});
    folder_ = std::exchange(other.folder_, -1);
    temporary_ = std::exchange(other.temporary_, {});
    placed_ = std::exchange(other.placed_, false);
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  file_ = OpenFile();
  if (!temporary_.empty() && folder_ >= 0) ::unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  if (folder_ >= 0) ::close(std::exchange(folder_, -1));
}

base::Expected<AtomicFile, FileError> AtomicFile::create(const std::filesystem::path& path) {
  if (detail::fs_holds_nul(path)) return Unexpected(detail::fs_nul_error(path));
  auto replaced = follow_links(path);
  if (!replaced) return Unexpected(std::move(replaced.error()));
  struct stat old {};
  const bool replaces = ::stat(replaced->c_str(), &old) == 0;
  if (!replaces && errno != ENOENT) return Unexpected(fs_errno_error(path, errno));
  if (replaces) {
    if (const std::string_view kind = special_kind(old.st_mode); !kind.empty())
      return Unexpected(fs_kind_error(path, kind));
  }
  auto folder = open_folder_of(*replaced, path);
  if (!folder) return Unexpected(std::move(folder.error()));
  remove_stale_temporaries(*folder, replaced->filename().native());

  // Owner-only until it is given the old file's owner and bits, so that nobody opens a file that
  // replaces one they could not read; a new file takes the usual bits, as any created file.
  const mode_t created_mode = replaces ? 0600 : 0666;
  std::string temporary;
  int fd = -1;
  // A temporary of this process's id may be left by an earlier process of the same id that ended
  // before it renamed it: the next number is free.
  for (int tries = 0; fd < 0 && tries < 16; ++tries) {
    temporary = temporary_beside(*replaced);
    do {
      fd = calls().open_in(*folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                           created_mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int code = errno;
    ::close(*folder);
    return Unexpected(fs_errno_error(path, code));
  }
  AtomicFile made(OpenFile(fd, 0, path.string()), path, *std::move(replaced), *folder, std::move(temporary));
  if (replaces) {
    if (auto kept = keep_owner_and_mode(fd, old, path); !kept) return Unexpected(std::move(kept.error()));
  }
  return made;
}

base::Expected<void, FileError> AtomicFile::put_in_place() {
  if (file_.fd() < 0) return Unexpected(fs_errno_error(target_, EBADF));
  if (auto synced = sync_file(file_); !synced) return synced;
  if (temporary_.empty()) return {};
  const std::string name = replaced_.filename().native();
  if (calls().rename_in(folder_, temporary_.c_str(), folder_, name.c_str()) != 0)
    return Unexpected(fs_open_failure(target_, errno));
  temporary_.clear();
  placed_ = true;
  // The rename is the folder's change: until the folder is flushed, a power cut may undo it.
  while (calls().sync(folder_) != 0) {
    // A file system that does not flush folders says EINVAL; it keeps no rename to flush.
    if (errno == EINVAL) return {};
    if (errno != EINTR) return Unexpected(fs_errno_error(target_, errno));
  }
  return {};
}

base::Expected<void, FileError> AtomicFile::close() {
  auto closed = close_file(file_);
  discard();
  return closed;
}

namespace internal {

void set_write_calls(const WriteCalls* calls) noexcept {
  write_calls.store(calls != nullptr ? calls : &SYSTEM_CALLS, std::memory_order_release);
}

const WriteCalls& system_write_calls() noexcept { return SYSTEM_CALLS; }

}  // namespace internal

}  // namespace platform::fs
