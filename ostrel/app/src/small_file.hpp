#pragma once

#include "platform/base/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Reading the package's small configuration files, which must not make the launcher read more than
// a few KiB whatever lies at their path.
namespace ostrel_app {

enum class SmallFileError : std::uint8_t {
  Open,  // the file exists but cannot be opened
  Read,  // it is not a regular file (a FIFO, a device, a folder), or reading failed
};

// At most `limit` bytes of the file; nothing when it does not exist. A FIFO or device at the path
// gives a read error at once rather than a wait.
[[nodiscard]] platform::base::Expected<std::optional<std::string>, SmallFileError> read_small_file(
    const std::filesystem::path& path, std::size_t limit);

}  // namespace ostrel_app
