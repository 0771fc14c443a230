#pragma once

#include "platform/fs/read_file.hpp"

#include <filesystem>
#include <string>
#include <string_view>

// The errors the checked reads and writes share.
namespace platform::fs::detail {

FileError fs_error(FileErrorKind kind, const std::filesystem::path& path, std::string reason, int code = 0);

// "<kind>, not a regular file".
FileError fs_kind_error(const std::filesystem::path& path, std::string_view kind);

// NotFound for ENOENT and ENOTDIR, System with the system's reason otherwise.
FileError fs_errno_error(const std::filesystem::path& path, int code);

// A failed open of `path` with `code`. A socket (and, opened for writing without a reader, a FIFO)
// is refused by the open itself with ENXIO, a folder opened for writing with EISDIR, before
// anything is open to ask what it is: the path's status tells.
FileError fs_open_failure(const std::filesystem::path& path, int code);

// A path the system would cut at its first NUL byte ("a.bin\0.png" names a.bin).
bool fs_holds_nul(const std::filesystem::path& path);
FileError fs_nul_error(const std::filesystem::path& path);

}  // namespace platform::fs::detail
