#pragma once

#include "platform/base/expected.hpp"
#include "platform/fs/read_file.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Reading the package's small configuration files, which must not make the launcher read more than
// a few KiB whatever lies at their path.
namespace ostrel_app {

enum class SmallFileErrorKind : std::uint8_t {
  Open,  // the file exists but cannot be opened (no permission, a loop of links, no descriptor left)
  Read,  // it is not a regular file (a FIFO, a device, a folder), or reading failed
};

struct SmallFileError {
  SmallFileErrorKind kind = SmallFileErrorKind::Open;
  // The path and the reason: the system's ("Too many levels of symbolic links", "Permission
  // denied", "Too many open files (the open-files limit is 16)") or the kind of file ("a FIFO, not a
  // regular file").
  platform::fs::FileError file;

  // "<path>: <reason>".
  [[nodiscard]] std::string message() const { return file.message(); }
};

// At most `limit` bytes of the file; nothing when it does not exist. A FIFO or device at the path
// gives a read error at once rather than a wait.
[[nodiscard]] platform::base::Expected<std::optional<std::string>, SmallFileError> read_small_file(
    const std::filesystem::path& path, std::size_t limit);

}  // namespace ostrel_app
