#include "kelvra_asset/io/file.hpp"

#include "kelvra_asset/path.hpp"
#include "kelvra_tasks/blocking.hpp"
#include "platform/base/panic.hpp"
#include "platform/base/utf8.hpp"
#include "platform/fs/write_file.hpp"
#include "platform/log/escaped.hpp"
#include "platform/log/log.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace kelvra_asset::io::file {

namespace fs = std::filesystem;
using platform::base::Unexpected;

namespace {

constexpr std::string_view FILE_LOG_TARGET = "kelvra_asset::io::file";

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> file_env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!platform::base::is_utf8(text)) return std::nullopt;
  return text;
}

std::string file_join(std::string_view root, std::string_view path) {
  return (fs::path(root) / fs::path(path)).string();
}

IoError file_errno_error(int code) { return IoError::from_os(code); }

IoError file_ec_error(const std::error_code& ec) { return IoError::from_os(ec.value()); }

// A path is handed to the system as a C string, which ends at the first NUL byte: "a.bin\0.png"
// would name a.bin. Such a path names no file, so every operation refuses it before the system
// sees it.
bool file_has_nul(std::string_view path) noexcept { return path.find('\0') != std::string_view::npos; }

IoError file_nul_error(std::string_view path) {
  return IoError(IoErrorKind::InvalidInput,
                 fmt::format("the path \"{}\" holds a NUL byte", platform::log::escaped(path)));
}

// The errors of the reader, each naming its path as log records show outside text (escaped, on
// one line) and saying what was wrong with it.
IoError file_kind_error(std::string_view full, std::string_view kind) {
  return IoError(IoErrorKind::InvalidInput,
                 fmt::format("the path \"{}\" names {}, not a regular file", platform::log::escaped(full), kind));
}

bool file_at_the_limit(int code) noexcept { return code == EMFILE || code == ENFILE; }

IoError file_open_error(std::string_view full, int code) {
  const char* what = "could not be opened";
  if (file_at_the_limit(code)) what = "could not be opened at the limit of open files";
  if (code == ENAMETOOLONG) what = "is too long a name to open";
  return IoError::from_os(code, fmt::format("the path \"{}\" {}", platform::log::escaped(full), what));
}

IoError file_read_error(std::string_view full, int code) {
  if (code == EISDIR) {
    return IoError(IoErrorKind::IsADirectory,
                   fmt::format("the path \"{}\" names a folder, not a regular file", platform::log::escaped(full)));
  }
  return IoError::from_os(code, fmt::format("the path \"{}\" could not be read", platform::log::escaped(full)));
}

// An error of a read from `full`: a system error gets the path; our own errors keep their text.
IoError file_named_read_error(std::string_view full, IoError error) {
  if (const std::optional<int> code = error.os_code()) return file_read_error(full, *code);
  return error;
}

// Opens `full` with `flags`; the descriptor, or the errno.
platform::base::Expected<std::shared_ptr<file_detail::FileHandle>, int> file_open(const std::string& full, int flags) {
  if (file_has_nul(full)) return Unexpected(EINVAL);
  int fd = -1;
  do {
    fd = ::open(full.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Unexpected(errno);
  return std::make_shared<file_detail::FileHandle>(fd);
}

// Opens `full` with `flags` in the room of `lease` (see `DescriptorLease::open`); the caller takes
// the descriptor over.
int file_open_in(DescriptorLease& lease, const std::string& full, int flags) {
  return lease.open([&] {
    auto opened = file_open(full, flags);
    if (!opened.has_value()) {
      errno = opened.error();
      return -1;
    }
    return std::exchange((*opened)->fd, -1);
  });
}

// What a file of mode `mode` is, when it is neither a regular file nor a folder: such a file (a
// FIFO, a device) is read by no asset, as it may never end or never answer.
std::optional<std::string_view> file_special_kind(mode_t mode) noexcept {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (!S_ISREG(mode) && !S_ISDIR(mode)) return "a special file";
  return std::nullopt;
}

// Reads a regular file whose status told `size` bytes, from its start, into `bytes`. True when
// that is the whole file: the read came to its end (sooner, when it shrank). False when it holds
// more (it grew, or its status told too little, as some system files' does) or a read failed:
// `bytes` then holds what was read, up to the descriptor's position.
bool file_read_small(int fd, std::size_t size, std::vector<std::uint8_t>& bytes) {
  bytes.resize(size);
  std::size_t filled = 0;
  for (;;) {
    std::uint8_t extra = 0;
    const bool probing = filled == size;
    ssize_t got = 0;
    do {
      got = probing ? ::read(fd, &extra, 1) : ::read(fd, bytes.data() + filled, size - filled);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      bytes.resize(filled);
      return false;
    }
    if (got == 0) {
      bytes.resize(filled);
      return true;
    }
    if (probing) {
      bytes.push_back(extra);
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
}

std::int64_t file_nanoseconds(std::int64_t seconds, std::int64_t nanoseconds) noexcept {
  return seconds * 1'000'000'000 + nanoseconds;
}

// What identifies the open file `fd` of status `st` (see `file_detail::FileIdentity`); which file it
// is only `named`, as that asks the system once more.
file_detail::FileIdentity file_identity(int fd, const struct stat& st, bool named) {
  file_detail::FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.regular = S_ISREG(st.st_mode);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modified = file_nanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (!named) return id;
  static_assert(file_detail::FileIdentity::HANDLE_BYTES == MAX_HANDLE_SZ);
  alignas(file_handle) std::array<unsigned char, sizeof(file_handle) + MAX_HANDLE_SZ> room{};
  auto* handle = reinterpret_cast<file_handle*>(room.data());
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  if (::name_to_handle_at(fd, "", handle, &mount, AT_EMPTY_PATH) == 0 && handle->handle_bytes > 0 &&
      handle->handle_bytes <= MAX_HANDLE_SZ) {
    id.handle_type = handle->handle_type;
    id.handle_size = handle->handle_bytes;
    std::memcpy(id.handle.data(), room.data() + sizeof(file_handle), handle->handle_bytes);
    return id;
  }
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    id.born = file_nanoseconds(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  } else {
    id.born = file_nanoseconds(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  }
  return id;
}

bool file_same_file(const file_detail::FileIdentity& a, const file_detail::FileIdentity& b) noexcept {
  if (a.device != b.device || a.inode != b.inode || a.handle_size != b.handle_size) return false;
  if (a.handle_size == 0) return a.born == b.born;
  return a.handle_type == b.handle_type &&
         std::memcmp(a.handle.data(), b.handle.data(), a.handle_size) == 0;
}

// Whether the open file `fd` still holds what it held as `first` (its size and the time of its last
// change): asked after each read of a stream, so that bytes read from a file written, grown or cut
// meanwhile are never handed out.
IoResult<void> file_unchanged(int fd, std::string_view full, const file_detail::FileIdentity& first) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unexpected(file_read_error(full, errno));
  if (static_cast<std::uint64_t>(st.st_size) == first.size &&
      file_nanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) == first.modified) {
    return {};
  }
  return Unexpected(IoError(IoErrorKind::InvalidData,
                            fmt::format("the path \"{}\" changed while it was read", platform::log::escaped(full))));
}

// The failure of an open of `full` with error `code`: NotFound for a missing path; else an error
// naming it. A socket is refused by the open itself (ENXIO), before anything is open to ask what
// it is: the path's status tells.
AssetReaderError file_open_failure(const std::string& full, int code) {
  if (code == ENOENT) return AssetReaderError(AssetReaderError::NotFound{full});
  struct stat st {};
  if (code == ENXIO && ::stat(full.c_str(), &st) == 0) {
    if (const std::optional<std::string_view> kind = file_special_kind(st.st_mode))
      return AssetReaderError(file_kind_error(full, *kind));
  }
  return AssetReaderError(file_open_error(full, code));
}

// Opens `full` for reading in the room of `lease`. The open does not wait (a FIFO's open would,
// for a writer), and a file that is not a regular file or a folder is refused once open, with an
// error naming it; a folder fails at its first read, as before. A small regular file is read whole
// and its descriptor closed as the call ends; a larger one becomes a stream, its descriptor kept
// idle in the cache.
ReaderResult<FileReader> file_open_reader(const std::string& full, const std::string&, DescriptorLease& lease) {
  if (file_has_nul(full)) return Unexpected(AssetReaderError(file_nul_error(full)));
  const int fd = file_open_in(lease, full, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return Unexpected(file_open_failure(full, -fd));
  lease.adopt(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unexpected(AssetReaderError(file_open_error(full, errno)));
  if (const std::optional<std::string_view> kind = file_special_kind(st.st_mode))
    return Unexpected(AssetReaderError(file_kind_error(full, *kind)));
  // A regular file's reads do not heed the flag; a folder's fail as they would.
  if (!S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
      return Unexpected(AssetReaderError(file_open_error(full, errno)));
  }
  std::vector<std::uint8_t> bytes;
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= SMALL_FILE_BYTES) {
    // Read whole: the descriptor is closed as the call ends.
    if (file_read_small(fd, static_cast<std::size_t>(st.st_size), bytes)) return FileReader(std::move(bytes));
    // It holds more than its size said, or a read failed: the bytes read so far are read ahead, and
    // the rest (or the error) comes as for any other file. Bytes that came as it grew are none of
    // the file it was opened as.
    if (auto same = file_unchanged(fd, full, file_identity(fd, st, false)); !same.has_value())
      return Unexpected(AssetReaderError(std::move(same).error()));
  }
  auto stream = std::make_shared<file_detail::FileStream>(full, file_identity(fd, st, true));
  lease.keep_in(stream->cached);
  return FileReader(std::move(stream), std::move(bytes));
}

// The descriptor of `stream` in `lease`: its idle one, or its file opened again, which must still
// be the file of its first open (what it holds is asked after the read). Called on the blocking pool.
IoResult<int> file_stream_descriptor(DescriptorLease& lease, const file_detail::FileStream& stream) {
  if (lease.descriptor() >= 0) return lease.descriptor();
  const int fd = file_open_in(lease, stream.path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (-fd == ENOENT) {
      return Unexpected(IoError(IoErrorKind::NotFound, fmt::format("the path \"{}\" was removed while it was read",
                                                                   platform::log::escaped(stream.path))));
    }
    return Unexpected(file_open_error(stream.path, -fd));
  }
  lease.adopt(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unexpected(file_read_error(stream.path, errno));
  if (!file_same_file(file_identity(fd, st, true), stream.identity)) {
    return Unexpected(IoError(IoErrorKind::InvalidData,
                              fmt::format("the path \"{}\" names another file than the one being read",
                                          platform::log::escaped(stream.path))));
  }
  return fd;
}

// One read of at most `count` bytes at `at`, and at most 256 KiB: the bytes go through a vector of
// their own, so a caller's large buffer is not held twice.
IoResult<std::vector<std::uint8_t>> file_read_some(int fd, std::uint64_t at, std::size_t count) {
  count = std::min<std::size_t>(count, std::size_t{256} << 10);
  std::vector<std::uint8_t> bytes(count);
  ssize_t got = 0;
  do {
    got = ::pread(fd, bytes.data(), count, static_cast<off_t>(at));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Unexpected(file_errno_error(errno));
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

// The bytes left from `at` of the regular file a stream began, none for any other kind.
std::optional<std::uint64_t> file_remaining(const file_detail::FileIdentity& file, std::uint64_t at) {
  if (!file.regular) return std::nullopt;
  return at < file.size ? file.size - at : 0;
}

// Appends everything from `at` of the open file `file` names to `bytes`, in place, but no more than
// `limit` bytes. The regular file's size (as its first open found it) is made room for once, so the
// file is held once, with no spare room; the read that sees the end goes to a small buffer of its
// own (under a limit, to one byte of room made with the rest, so that a file that holds more shows
// it without moving the bytes). A file that holds more than its size told (a system file), or one
// without a size, grows the vector by doubling, to no more than the limit.
IoResult<void> file_read_all(int fd, const file_detail::FileIdentity& file, std::uint64_t at,
                             std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
  constexpr std::size_t MIN_READ = 4096;
  const bool bounded = limit != UINT64_MAX;
  const std::size_t start = bytes.size();
  if (const std::optional<std::uint64_t> left = file_remaining(file, at); left && (*left > 0 || bounded)) {
    const std::uint64_t room = bounded ? std::min(*left + 1, limit) : *left;
    if (room > bytes.max_size() - bytes.size()) return Unexpected(file_errno_error(EFBIG));
    bytes.reserve(bytes.size() + static_cast<std::size_t>(room));
  }
  std::array<std::uint8_t, MIN_READ> tail{};
  for (;;) {
    const std::size_t old = bytes.size();
    const std::uint64_t allowed = limit - (old - start);
    if (allowed == 0) return {};
    const auto spare = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.capacity() - old, allowed));
    const bool into_tail = spare == 0;
    if (!into_tail) bytes.resize(old + spare);
    std::uint8_t* const to = into_tail ? tail.data() : bytes.data() + old;
    const std::size_t want = into_tail ? static_cast<std::size_t>(std::min<std::uint64_t>(tail.size(), allowed)) : spare;
    ssize_t got = 0;
    do {
      got = ::pread(fd, to, want, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      bytes.resize(old);
      return Unexpected(file_errno_error(errno));
    }
    const auto count = static_cast<std::size_t>(got);
    at += count;
    if (into_tail) {
      if (count == 0) return {};
      if (bounded) {
        const std::uint64_t grown = std::max<std::uint64_t>(2 * bytes.capacity(), old + count);
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(grown, start + limit)));
      }
      bytes.insert(bytes.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(count));
    } else {
      bytes.resize(old + count);
      if (count == 0) return {};
    }
  }
}

// A name's extension as the path rules see it: after the last '.', unless
// that dot starts the name.
std::optional<std::string_view> file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

bool file_is_meta_extension(std::string_view ext) {
  if (ext.size() != 4 || !platform::base::is_utf8(ext)) return false;
  constexpr std::string_view META = "meta";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != META[i]) return false;
  }
  return true;
}

// `entry` without the leading components of `root`, '/'-separated. A folder
// asked for by an absolute path replaces the root, so its entries are not
// below it: they are answered whole rather than stopping the program.
std::string file_strip_root(const std::string& root, const fs::path& entry) {
  const fs::path root_path(root);
  auto it = entry.begin();
  for (const auto& part : root_path) {
    if (part.empty()) continue;  // a trailing separator
    if (it == entry.end() || *it != part) return entry.generic_string();
    ++it;
  }
  std::string out;
  for (; it != entry.end(); ++it) {
    if (it->empty()) continue;
    if (!out.empty()) out.push_back('/');
    out += it->string();
  }
  return out;
}

// Reads the listing of `full` whole, as paths below `root`, in the room of `lease`; the folder is
// closed as it ends.
ReaderResult<FileDirStream> file_open_listing(const std::string& full, const std::string& root, DescriptorLease& lease) {
  if (file_has_nul(full)) return Unexpected(AssetReaderError(file_nul_error(full)));
  const int fd = file_open_in(lease, full, O_RDONLY | O_DIRECTORY);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    const int code = fd >= 0 ? errno : -fd;
    if (fd >= 0) ::close(fd);
    if (code == ENOENT) return Unexpected(AssetReaderError(AssetReaderError::NotFound{full}));
    if (file_at_the_limit(code)) return Unexpected(AssetReaderError(file_open_error(full, code)));
    return Unexpected(AssetReaderError(
        IoError::from_os(code, fmt::format("the path \"{}\" could not be listed", platform::log::escaped(full)))));
  }
  std::vector<std::string> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // An entry the listing failed to read is skipped; the end ends it.
      if (errno != 0) continue;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (auto ext = file_extension(name); ext && file_is_meta_extension(*ext)) continue;
    if (platform::base::is_utf8(name) && !name.empty() && name.front() == '.') continue;
    entries.push_back(file_strip_root(root, fs::path(full) / fs::path(name)));
  }
  ::closedir(dir);
  return FileDirStream(std::move(entries));
}

WriteResult<void> file_ec_result(const std::error_code& ec) {
  if (ec) return Unexpected(AssetWriteError(file_ec_error(ec)));
  return {};
}

WriteResult<void> file_errno_result(int rc) {
  if (rc != 0) return Unexpected(AssetWriteError(file_errno_error(errno)));
  return {};
}

WriteResult<void> file_nul_result(std::string_view full) {
  if (file_has_nul(full)) return Unexpected(AssetWriteError(file_nul_error(full)));
  return {};
}

// The folder `folder` made with every missing folder on its way; a failure names it:
// "<folder>: <reason> (os error N)", the path escaped as log records show it.
WriteResult<void> file_make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) return {};
  const std::string path = fmt::format("{}", platform::log::escaped(folder.native()));
  return Unexpected(AssetWriteError(IoError::from_os(ec.value(), path)));
}

WriteResult<void> file_make_parent(const std::string& full) {
  const fs::path parent = fs::path(full).parent_path();
  if (parent.empty()) return {};
  return file_make_folder(parent);
}

// The failure of a write to the asset file `full`: "<path>: <reason>", the path escaped as log
// records show it. A folder or a special file where the asset goes is refused before anything is
// written.
IoError file_write_error(const platform::fs::FileError& error, std::string_view full) {
  const std::string path = fmt::format("{}", platform::log::escaped(full));
  if (error.kind == platform::fs::FileErrorKind::NotRegular) {
    struct stat st {};
    const bool folder = ::stat(std::string(full).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return IoError(folder ? IoErrorKind::IsADirectory : IoErrorKind::InvalidInput,
                   fmt::format("{}: {}", path, error.reason));
  }
  if (error.code != 0) return IoError::from_os(error.code, path);
  return IoError(IoErrorKind::Other, fmt::format("{}: {}", path, error.reason));
}

WriteResult<FileWriter> file_open_writer(const std::string& full) {
  if (auto clean = file_nul_result(full); !clean.has_value()) return Unexpected(std::move(clean).error());
  if (auto made = file_make_parent(full); !made.has_value()) return Unexpected(std::move(made).error());
  // The checked create: its open does not wait (a FIFO's, for a writer, would wait for a reader), and
  // what stands at the path is refused unless it is a regular file, before a byte is written.
  auto file = platform::fs::AtomicFile::create(full);
  if (!file) return Unexpected(AssetWriteError(file_write_error(file.error(), full)));
  return FileWriter(std::make_shared<platform::fs::AtomicFile>(*std::move(file)));
}

WriteResult<void> file_rename(const std::string& old_full, const std::string& new_full) {
  if (auto clean = file_nul_result(old_full); !clean.has_value()) return clean;
  if (auto clean = file_nul_result(new_full); !clean.has_value()) return clean;
  if (auto made = file_make_parent(new_full); !made.has_value()) return made;
  return file_errno_result(::rename(old_full.c_str(), new_full.c_str()));
}

// Removes a folder and everything in it; a missing path or a file fails.
WriteResult<void> file_remove_tree(const std::string& full) {
  if (auto clean = file_nul_result(full); !clean.has_value()) return clean;
  struct stat info {};
  if (::lstat(full.c_str(), &info) != 0) return file_errno_result(-1);
  if (!S_ISDIR(info.st_mode)) return Unexpected(AssetWriteError(file_errno_error(ENOTDIR)));
  std::error_code ec;
  fs::remove_all(full, ec);
  return file_ec_result(ec);
}

WriteResult<void> file_unlink(const std::string& full) {
  if (auto clean = file_nul_result(full); !clean.has_value()) return clean;
  return file_errno_result(::unlink(full.c_str()));
}

WriteResult<void> file_create_tree(const std::string& full) {
  if (auto clean = file_nul_result(full); !clean.has_value()) return clean;
  return file_make_folder(full);
}

}  // namespace

namespace file_detail {
FileHandle::~FileHandle() {
  if (fd >= 0) ::close(fd);
}
}  // namespace file_detail

std::string get_base_path() {
  if (auto root = file_env_text("KELVRA_ASSET_ROOT")) return *root;
  if (auto manifest = file_env_text("KELVRA_MANIFEST_DIR")) return *manifest;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    platform::base::panic(
        fmt::format("Cannot find the path of the running executable: {}", file_ec_error(ec)));
  }
  if (!exe.has_parent_path()) {
    platform::base::panic(fmt::format("The executable's path {} has no parent folder", exe.string()));
  }
  return exe.parent_path().string();
}

// FileReader

void FileReader::skip_kept(std::size_t count) noexcept {
  kept_at_ += count;
  position_ += count;
  if (kept_at_ == kept_.size()) {
    // Used up: a file held whole lets its bytes go.
    std::vector<std::uint8_t>().swap(kept_);
    kept_at_ = 0;
  }
}

void FileReader::take_kept(std::uint8_t* to, std::size_t count) noexcept {
  std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(kept_at_), count, to);
  skip_kept(count);
}

std::size_t FileReader::append_kept(std::vector<std::uint8_t>& buffer, std::uint64_t limit) {
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kept_left(), limit));
  if (count == 0) return 0;
  if (buffer.empty() && kept_at_ == 0 && count == kept_.size()) {
    // All of it into an empty vector: the vector itself is handed over.
    buffer = std::move(kept_);
    kept_.clear();
    position_ += count;
    return count;
  }
  const std::size_t old = buffer.size();
  buffer.resize(old + count);
  take_kept(buffer.data() + old, count);
  return count;
}

// One read of a stream at `at`, of at most `count` bytes.
struct FileReadSome {
  std::shared_ptr<file_detail::FileStream> stream;
  std::uint64_t at;
  std::size_t count;

  IoResult<std::vector<std::uint8_t>> operator()(DescriptorLease& lease) const {
    IoResult<int> fd = file_stream_descriptor(lease, *stream);
    if (!fd.has_value()) return Unexpected(std::move(fd).error());
    auto read = file_read_some(*fd, at, count);
    if (!read.has_value()) {
      lease.keep_in(stream->cached);
      return Unexpected(file_named_read_error(stream->path, std::move(read).error()));
    }
    if (auto same = file_unchanged(*fd, stream->path, stream->identity); !same.has_value()) {
      lease.close();
      return Unexpected(std::move(same).error());
    }
    lease.keep_in(stream->cached);
    return read;
  }
};

kelvra_tasks::Poll<IoResult<std::size_t>> FileReader::poll_read(kelvra_tasks::Context& cx,
                                                                std::span<std::uint8_t> buffer) {
  using Out = IoResult<std::size_t>;
  if (buffer.empty()) return Out(std::size_t{0});
  if (kept_left() == 0 && stream_) {
    if (!pending_read_) {
      pending_read_.emplace(file_detail::FileCall<IoResult<std::vector<std::uint8_t>>, FileReadSome>(
          stream_, FileReadSome{stream_, position_, buffer.size()}));
    }
    auto polled = pending_read_->poll(cx);
    if (polled.is_pending()) return kelvra_tasks::PENDING;
    auto result = polled.take();
    pending_read_.reset();
    if (!result.has_value()) return Out(Unexpected(std::move(result).error()));
    kept_ = *std::move(result);
    kept_at_ = 0;
  }
  const std::size_t count = std::min(buffer.size(), kept_left());
  take_kept(buffer.data(), count);
  return Out(count);
}

kelvra_tasks::Poll<IoResult<std::uint64_t>> FileReader::poll_seek_forward(kelvra_tasks::Context&,
                                                                          std::uint64_t offset) {
  using Out = IoResult<std::uint64_t>;
  constexpr auto LARGEST = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (offset > LARGEST) return Out(Unexpected(IoError(IoErrorKind::InvalidInput, "seek position is out of range")));
  // As the system's seek, which refuses a position past the largest offset.
  if (offset > LARGEST - position_) return Out(Unexpected(file_errno_error(EINVAL)));
  // Bytes already read ahead count as the first part of the move.
  const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(offset, kept_left()));
  const std::uint64_t to = position_ + offset;
  skip_kept(skip);
  position_ = to;
  return Out(to);
}

// Reads into the caller's vector itself: the vector is handed to the blocking call and back, so
// the file is held once. The bytes read ahead by `poll_read` go first; a file held whole is
// answered from them at once.
class FileReadToEnd {
 public:
  using Output = IoResult<std::size_t>;
  FileReadToEnd(FileReader& reader, std::vector<std::uint8_t>& buffer, std::uint64_t limit) noexcept
      : reader_(&reader), buffer_(&buffer), limit_(limit) {}

  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx) {
    if (!pending_) {
      start_ = buffer_->size();
      const std::size_t first = reader_->append_kept(*buffer_, limit_);
      if (first == limit_ || !reader_->stream_) return Output(first);
      state_ = std::make_shared<State>();
      state_->first = first;
      state_->bytes = std::move(*buffer_);
      buffer_->clear();
      pending_.emplace(file_detail::FileCall<Filled, Job>(
          reader_->stream_, Job{reader_->stream_, state_, reader_->position_, limit_ - first}));
    }
    auto polled = pending_->poll(cx);
    if (polled.is_pending()) return kelvra_tasks::PENDING;
    Filled filled = polled.take();
    pending_.reset();
    *buffer_ = std::move(state_->bytes);
    reader_->position_ += buffer_->size() - start_ - state_->first;
    state_.reset();
    if (!filled.read.has_value()) return Output(Unexpected(std::move(filled.read).error()));
    if (filled.ended) {
      // Read to its end: the descriptor was closed, and the reader goes on as one that holds the
      // file whole.
      reader_->stream_.reset();
    }
    return Output(buffer_->size() - start_);
  }

 private:
  // The bytes, with the blocking call while it runs.
  struct State {
    std::vector<std::uint8_t> bytes;
    // The kept bytes appended before the call.
    std::size_t first = 0;
  };
  struct Filled {
    IoResult<void> read;
    // Whether the read came to the end of the file.
    bool ended = false;
  };
  struct Job {
    std::shared_ptr<file_detail::FileStream> stream;
    std::shared_ptr<State> state;
    std::uint64_t at;
    std::uint64_t limit;

    Filled operator()(DescriptorLease& lease) const {
      IoResult<int> fd = file_stream_descriptor(lease, *stream);
      if (!fd.has_value()) return Filled{Unexpected(std::move(fd).error()), false};
      std::vector<std::uint8_t>& bytes = state->bytes;
      const std::size_t before = bytes.size();
      auto read = file_read_all(*fd, stream->identity, at, bytes, limit);
      if (!read.has_value()) {
        lease.keep_in(stream->cached);
        return Filled{Unexpected(file_named_read_error(stream->path, std::move(read).error())), false};
      }
      if (auto same = file_unchanged(*fd, stream->path, stream->identity); !same.has_value()) {
        // None of what this read took is handed out.
        bytes.resize(before);
        lease.close();
        return Filled{Unexpected(std::move(same).error()), false};
      }
      // Fewer bytes than the limit: the read came to the end of the file, and the descriptor is not
      // held for the rest of the load.
      const bool ended = bytes.size() - before < limit;
      if (ended) {
        lease.close();
      } else {
        lease.keep_in(stream->cached);
      }
      return Filled{std::move(read), ended};
    }
  };
  FileReader* reader_;
  std::vector<std::uint8_t>* buffer_;
  std::uint64_t limit_;
  std::size_t start_ = 0;
  std::shared_ptr<State> state_;
  std::optional<kelvra_tasks::BoxFuture<Filled>> pending_;
};

ReadToEndFuture FileReader::read_to_end(std::vector<std::uint8_t>& buffer) {
  return FileReadToEnd(*this, buffer, UINT64_MAX);
}

ReadToEndFuture FileReader::read_at_most(std::vector<std::uint8_t>& buffer, std::uint64_t limit) {
  return FileReadToEnd(*this, buffer, limit);
}

std::optional<std::uint64_t> FileReader::remaining_length() {
  if (!stream_) return kept_left();
  // The file as the stream began it: asking it needs no call to the system.
  const std::optional<std::uint64_t> left = file_remaining(stream_->identity, position_ + kept_left());
  if (!left) return std::nullopt;
  return *left + kept_left();
}

// FileDirStream

kelvra_tasks::Poll<std::optional<std::string>> FileDirStream::poll_next(kelvra_tasks::Context&) {
  if (next_ == entries_.size()) {
    std::vector<std::string>().swap(entries_);
    next_ = 0;
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(entries_[next_++]));
}

// FileCall

template <class R, class Job>
kelvra_tasks::Poll<R> file_detail::FileCall<R, Job>::poll(kelvra_tasks::Context& cx) {
  for (;;) {
    if (retry_) {
      auto again = retry_->poll(cx);
      if (again.is_pending()) return kelvra_tasks::PENDING;
      retry_.reset();
      // The system has refused opens for a minute: the refusal is the answer.
      if (!again.value()) return std::move(*refused_);
      refused_.reset();
    }
    if (!running_) {
      // The lease handed to the wait for room, if it waited; else the job takes one as it starts.
      std::optional<DescriptorLease> handed;
      if (room_) {
        auto room = room_->poll(cx);
        if (room.is_pending()) return kelvra_tasks::PENDING;
        room_.reset();
        handed.emplace(room.take());
      }
      // The job gives its lease back on the blocking pool as it ends, before its answer is taken:
      // the room goes on to a waiter at once.
      running_.emplace(kelvra_tasks::unblock(
          [job = std::move(*job_), stream = stream_, handed = std::move(handed)]() mutable {
            DescriptorLease lease =
                handed ? std::move(*handed)
                       : DescriptorCache::process().try_lease(stream ? &stream->cached : nullptr);
            if (!lease.held()) return Attempt{std::nullopt, Outcome::NoRoom, std::move(job)};
            R result = job(lease);
            const Outcome outcome = lease.at_the_limit() ? Outcome::AtTheLimit : Outcome::Done;
            lease.close();
            return Attempt{std::move(result), outcome, std::move(job)};
          }));
      job_.reset();
    }
    auto ran = running_->poll(cx);
    if (ran.is_pending()) return kelvra_tasks::PENDING;
    Attempt attempt = ran.take();
    running_.reset();
    if (attempt.outcome == Outcome::Done) return std::move(*attempt.result);
    job_.emplace(std::move(attempt.job));
    if (attempt.outcome == Outcome::NoRoom) {
      room_.emplace(DescriptorCache::process(), stream_ ? &stream_->cached : nullptr);
      continue;
    }
    refused_.emplace(std::move(*attempt.result));
    retry_.emplace(DescriptorCache::process(), attempt_++);
  }
}

// FileOpen

template <class T>
kelvra_tasks::Poll<ReaderResult<T>> FileOpen<T>::poll(kelvra_tasks::Context& cx) {
  return call_.poll(cx);
}

template class FileOpen<FileReader>;
template class FileOpen<FileDirStream>;

// FileWriter

namespace {

// Polls the sink's job on the blocking pool; once it has answered, the slot is free for the next.
template <class T>
kelvra_tasks::Poll<T> file_poll_job(std::optional<kelvra_tasks::Task<T>>& job, kelvra_tasks::Context& cx) {
  auto polled = job->poll(cx);
  if (polled.is_pending()) return kelvra_tasks::PENDING;
  auto result = polled.take();
  job.reset();
  return result;
}

}  // namespace

FileWriter::FileWriter(std::shared_ptr<platform::fs::AtomicFile> file) noexcept : file_(std::move(file)) {}

kelvra_tasks::Poll<IoResult<std::size_t>> FileWriter::poll_write(kelvra_tasks::Context& cx,
                                                                 std::span<const std::uint8_t> bytes) {
  using Out = IoResult<std::size_t>;
  if (!pending_write_) {
    if (bytes.empty()) return Out(std::size_t{0});
    if (!file_) return Out(Unexpected(file_errno_error(EBADF)));
    pending_write_.emplace(kelvra_tasks::unblock(
        [file = file_, copy = std::vector<std::uint8_t>(bytes.begin(), bytes.end())]() -> Out {
          ssize_t put = 0;
          do {
            put = ::write(file->file().fd(), copy.data(), copy.size());
          } while (put < 0 && errno == EINTR);
          if (put < 0) {
            const int code = errno;
            return Unexpected(IoError::from_os(code, fmt::format("{}", platform::log::escaped(file->target().native()))));
          }
          return static_cast<std::size_t>(put);
        }));
  }
  return file_poll_job(pending_write_, cx);
}

kelvra_tasks::Poll<IoResult<void>> FileWriter::poll_flush(kelvra_tasks::Context& cx) {
  if (!pending_flush_) {
    if (!file_) return IoResult<void>();  // closed: nothing is left to flush
    pending_flush_.emplace(kelvra_tasks::unblock([file = file_]() -> IoResult<void> {
      if (auto placed = file->put_in_place(); !placed)
        return Unexpected(file_write_error(placed.error(), file->target().native()));
      return {};
    }));
  }
  return file_poll_job(pending_flush_, cx);
}

kelvra_tasks::Poll<IoResult<void>> FileWriter::poll_close(kelvra_tasks::Context& cx) {
  if (!pending_close_) {
    if (!file_) return IoResult<void>();
    pending_close_.emplace(kelvra_tasks::unblock([file = std::move(file_)]() mutable -> IoResult<void> {
      // A file never flushed is put in place first; one that cannot be is removed.
      auto done = file->in_place() ? platform::base::Expected<void, platform::fs::FileError>() : file->put_in_place();
      if (auto closed = file->close(); done && !closed) done = closed;
      const std::string full = file->target().native();
      file.reset();
      if (!done) return Unexpected(file_write_error(done.error(), full));
      return {};
    }));
  }
  return file_poll_job(pending_close_, cx);
}

// FileIsDirectory

kelvra_tasks::Poll<ReaderResult<bool>> FileIsDirectory::poll(kelvra_tasks::Context&) {
  struct stat info {};
  if (file_has_nul(full_path_) || ::stat(full_path_.c_str(), &info) != 0) {
    return Output(Unexpected(AssetReaderError(AssetReaderError::NotFound{relative_path_})));
  }
  return Output(S_ISDIR(info.st_mode));
}

// FileAssetReader

FileAssetReader::FileAssetReader(std::string_view path) : root_path_(file_join(get_base_path(), path)) {
  platform::log::debug(FILE_LOG_TARGET, "Asset Server using {} as its base path.",
                       platform::log::escaped(root_path_));
}

FileOpen<FileReader> FileAssetReader::read(std::string_view path) const {
  return FileOpen<FileReader>(file_join(root_path_, path), {}, &file_open_reader);
}

FileOpen<FileReader> FileAssetReader::read_meta(std::string_view path) const {
  return FileOpen<FileReader>(file_join(root_path_, get_meta_path(path)), {}, &file_open_reader);
}

FileOpen<FileDirStream> FileAssetReader::read_directory(std::string_view path) const {
  return FileOpen<FileDirStream>(file_join(root_path_, path), root_path_, &file_open_listing);
}

FileIsDirectory FileAssetReader::is_directory(std::string_view path) const {
  return FileIsDirectory(file_join(root_path_, path), std::string(path));
}

// FileAssetWriter

FileAssetWriter::FileAssetWriter(std::string_view path, bool create_root)
    : root_path_(file_join(get_base_path(), path)) {
  if (!create_root) return;
  std::error_code ec;
  fs::create_directories(root_path_, ec);
  if (ec) {
    platform::log::error(FILE_LOG_TARGET, "Failed to create root directory {} for file asset writer: {}",
                         platform::log::escaped(root_path_), file_ec_error(ec));
  }
}

FileAssetWriter::Sink FileAssetWriter::write(std::string_view path) const {
  return kelvra_tasks::unblock([full = file_join(root_path_, path)] { return file_open_writer(full); });
}

FileAssetWriter::Sink FileAssetWriter::write_meta(std::string_view path) const {
  return kelvra_tasks::unblock(
      [full = file_join(root_path_, get_meta_path(path))] { return file_open_writer(full); });
}

FileAssetWriter::Unit FileAssetWriter::remove(std::string_view path) const {
  return kelvra_tasks::unblock(
      [full = file_join(root_path_, path)] { return file_unlink(full); });
}

FileAssetWriter::Unit FileAssetWriter::remove_meta(std::string_view path) const {
  return kelvra_tasks::unblock(
      [full = file_join(root_path_, get_meta_path(path))] { return file_unlink(full); });
}

FileAssetWriter::Unit FileAssetWriter::rename(std::string_view old_path, std::string_view new_path) const {
  return kelvra_tasks::unblock([from = file_join(root_path_, old_path),
                                to = file_join(root_path_, new_path)] { return file_rename(from, to); });
}

FileAssetWriter::Unit FileAssetWriter::rename_meta(std::string_view old_path,
                                                   std::string_view new_path) const {
  return kelvra_tasks::unblock(
      [from = file_join(root_path_, get_meta_path(old_path)),
       to = file_join(root_path_, get_meta_path(new_path))] { return file_rename(from, to); });
}

FileAssetWriter::Unit FileAssetWriter::create_directory(std::string_view path) const {
  return kelvra_tasks::unblock([full = file_join(root_path_, path)] { return file_create_tree(full); });
}

FileAssetWriter::Unit FileAssetWriter::remove_directory(std::string_view path) const {
  return kelvra_tasks::unblock([full = file_join(root_path_, path)] { return file_remove_tree(full); });
}

FileAssetWriter::Unit FileAssetWriter::remove_empty_directory(std::string_view path) const {
  return kelvra_tasks::unblock(
      [full = file_join(root_path_, path)]() -> WriteResult<void> {
        if (auto clean = file_nul_result(full); !clean.has_value()) return clean;
        return file_errno_result(::rmdir(full.c_str()));
      });
}

FileAssetWriter::Unit FileAssetWriter::remove_assets_in_directory(std::string_view path) const {
  return kelvra_tasks::unblock([full = file_join(root_path_, path)]() -> WriteResult<void> {
    if (auto removed = file_remove_tree(full); !removed.has_value()) return removed;
    return file_create_tree(full);
  });
}

// The default source

source::AssetSourceBuilder platform_default(std::string_view path,
                                            std::optional<std::string_view> processed_path) {
  auto readers = [](std::string owned) {
    return [owned = std::move(owned)]() -> BoxedAssetReader { return erase_reader(FileAssetReader(owned)); };
  };
  auto writers = [](std::string owned) {
    return [owned = std::move(owned)](bool create_root) -> BoxedAssetWriter {
      return erase_writer(FileAssetWriter(owned, create_root));
    };
  };
  // No watcher exists: the sender is released at once and the call declines.
  auto declining = [](AssetSourceEventSender sender) -> std::unique_ptr<AssetWatcher> {
    const AssetSourceEventSender released = std::move(sender);
    static_cast<void>(released);
    return nullptr;
  };
  source::AssetSourceBuilder builder = source::AssetSourceBuilder()
                                           .with_reader(readers(std::string(path)))
                                           .with_writer(writers(std::string(path)))
                                           .with_watcher(declining)
                                           .with_watch_warning(FILE_WATCH_WARNING);
  if (processed_path) {
    builder = std::move(builder)
                  .with_processed_reader(readers(std::string(*processed_path)))
                  .with_processed_writer(writers(std::string(*processed_path)))
                  .with_processed_watcher(declining)
                  .with_processed_watch_warning(FILE_WATCH_WARNING);
  }
  return builder;
}

}  // namespace kelvra_asset::io::file

kelvra_asset::io::source::AssetSourceBuilder kelvra_asset::io::source::AssetSourceBuilder::platform_default(
    std::string_view path, std::optional<std::string_view> processed_path) {
  return file::platform_default(path, processed_path);
}

void kelvra_asset::io::source::AssetSourceBuilders::ensure_default_source(
    std::string_view path, std::optional<std::string_view> processed_path) {
  ensure_default_source_with([&] { return AssetSourceBuilder::platform_default(path, processed_path); });
}
