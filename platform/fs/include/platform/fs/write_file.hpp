#pragma once

#include "platform/base/expected.hpp"
#include "platform/fs/read_file.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

// Writing a file by its path, the one way every program of the tree does it. Like the checked read,
// no open waits: a FIFO, a socket, a device or a folder where the file should be is refused at once
// with its path and kind, instead of blocking in the open (a FIFO without a reader) or pouring the
// bytes into a device. Every failure of the open, a write, the flush or the rename names the path
// and the system's reason; the caller decides whether it can go on.
namespace platform::fs {

enum class CreateMode : std::uint8_t {
  Replace,    // created, or a regular file there is cut to nothing
  Exclusive,  // created; anything already at the path is refused (EEXIST), a link is not followed
};

enum class WriteMode : std::uint8_t {
  InPlace,  // the file at the path is opened, cut and written: a failure midway leaves part of it
  Atomic,   // written whole to a new file beside it, flushed to storage and renamed over the path:
            // the path holds the old bytes or the new, never a part
};

// `path` opened for writing only (permission bits 0666 before the file-creation mask), checked to
// be a regular file. The descriptor blocks as a regular file's does.
[[nodiscard]] base::Expected<OpenFile, FileError> create_file(const std::filesystem::path& path,
                                                              CreateMode mode = CreateMode::Replace);

// All of `bytes` written to the open file, resuming after partial writes and interruptions.
[[nodiscard]] base::Expected<void, FileError> write_all(const OpenFile& file,
                                                        std::span<const std::uint8_t> bytes);
[[nodiscard]] base::Expected<void, FileError> write_all(const OpenFile& file, std::string_view bytes);

// The open file's data and metadata flushed to the storage device.
[[nodiscard]] base::Expected<void, FileError> sync_file(const OpenFile& file);

// The open file closed, with the close's own failure (a delayed write error) reported; the
// descriptor is gone whatever the result.
[[nodiscard]] base::Expected<void, FileError> close_file(OpenFile& file);

// Nothing, or a regular file (or a link to one), stands at `path`: what a write may create or
// replace. Anything else is refused with its kind; a failure to look is the system's reason.
[[nodiscard]] base::Expected<void, FileError> check_write_target(const std::filesystem::path& path);

// `bytes` as the whole content of the file at `path`, created when missing. The atomic form checks
// the target first, writes ".<name>.<pid>.<n>.tmp" in the same folder and removes it again on any
// failure; a read-only file at the path is replaced then, as a rename replaces it.
[[nodiscard]] base::Expected<void, FileError> write_file(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> bytes,
                                                         WriteMode mode = WriteMode::InPlace);
[[nodiscard]] base::Expected<void, FileError> write_file(const std::filesystem::path& path,
                                                         std::string_view bytes,
                                                         WriteMode mode = WriteMode::InPlace);

}  // namespace platform::fs
