#pragma once

#include "platform/base/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Reading a file by its path, the one way every program of the tree does it. The open never waits
// (a FIFO with no writer would block it for ever), and what is open is refused at once unless it
// is a regular file: a FIFO, a device, a socket or a folder is named by its kind. Any other failure
// keeps the system's own reason, so a process out of descriptors says the open-files limit, not a
// guess. A whole-file read is bounded: a file larger than its caller can take is refused before
// its bytes are read.
namespace platform::fs {

enum class FileErrorKind : std::uint8_t {
  NotFound,    // no such file, or a folder on its way is missing
  NotRegular,  // a FIFO, a device, a socket, a folder or another special file
  TooLarge,    // more bytes than the caller reads whole
  System,      // any other failure of the open or a read, with its errno
};

struct FileError {
  FileErrorKind kind = FileErrorKind::System;
  std::string path;
  // Without the path: "a FIFO, not a regular file", "No such file or directory", "Too many open
  // files (the open-files limit is 16)", "larger than 1048576 bytes".
  std::string reason;
  int code = 0;  // the errno of a NotFound or System failure, 0 otherwise

  // "<path>: <reason>".
  [[nodiscard]] std::string message() const;
};

// The largest file a whole-file read takes unless its caller says otherwise.
inline constexpr std::size_t DEFAULT_MAX_FILE_BYTES = std::size_t{1} << 30;

// An open regular file, its descriptor closed with it.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(int fd, std::uint64_t size, std::string path) noexcept;
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  [[nodiscard]] int fd() const noexcept { return fd_; }
  // The size its status told when it was opened.
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // The descriptor, no longer closed by this; -1 once released.
  [[nodiscard]] int release() noexcept;

  // The rest of the file, up to its end, refused as TooLarge once it passes `max_bytes`; the file
  // is read to its end whatever its status told (a file of /proc tells 0).
  [[nodiscard]] base::Expected<std::string, FileError> read_rest(std::size_t max_bytes = DEFAULT_MAX_FILE_BYTES);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string path_;
};

// `path` opened for reading, checked to be a regular file.
[[nodiscard]] base::Expected<OpenFile, FileError> open_file(const std::filesystem::path& path);

// The whole of the regular file at `path`, at most `max_bytes` of it.
[[nodiscard]] base::Expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                               std::size_t max_bytes = DEFAULT_MAX_FILE_BYTES);
[[nodiscard]] base::Expected<std::vector<std::uint8_t>, FileError> read_file_bytes(
    const std::filesystem::path& path, std::size_t max_bytes = DEFAULT_MAX_FILE_BYTES);

// Whether `path` is a regular file this process can open for reading: it is opened, checked and
// closed again.
[[nodiscard]] base::Expected<void, FileError> check_file(const std::filesystem::path& path);

// The kind of a file of mode `mode` that is not a regular file ("a FIFO", "a character device",
// "a block device", "a socket", "a folder", "a special file"); empty for a regular file.
[[nodiscard]] std::string_view special_kind(unsigned mode) noexcept;

// The system's reason for errno `code`, with the limit of open files named when it is the limit
// that failed.
[[nodiscard]] std::string system_reason(int code);

}  // namespace platform::fs
