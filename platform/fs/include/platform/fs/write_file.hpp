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
            // the path holds the old bytes or the new, never a part (see `AtomicFile`)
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

// Nothing, or a regular file (or a link to one, or a link to nothing), stands at `path`: what a
// write may create or replace. Anything else is refused with its kind; a failure to look is the
// system's reason.
[[nodiscard]] base::Expected<void, FileError> check_write_target(const std::filesystem::path& path);

// A file written beside `path` under a temporary name and put in its place by one rename: until
// then the path keeps what it held, and a temporary dropped or closed before it is removed again.
// A file is replaced as it stands:
// - a link at the path is followed to the file it names (links to links too), and that file is
//   replaced, so the link stays as it was; a link that names nothing gets the file it names;
// - the new file keeps the old one's permission bits (0600 stays 0600), and its owner and group
//   where the process may give them (as root); where it may not, the group's bits are not handed
//   to the group the new file has instead. The set-id bits are not kept;
// - the rename is flushed with the folder that holds the file, so a save reported done stays done
//   after a power cut;
// - the temporaries of writers that ended before they renamed them (their process no longer runs)
//   are removed when the next one is made beside them.
// The temporary is ".<name>.<pid>.<n>.tmp" in the folder of the file replaced; where that name
// would pass the longest a folder holds (255 bytes) or its path the system's limit, the copy of the
// file's name in it is cut so that it is no longer than the file's own name. Every error names the
// target, which is what the caller knows; the descriptor's path is the target's too.
class AtomicFile {
 public:
  // The links at the target followed and what they end at checked (nothing, or a regular file,
  // stands there), its folder opened, then the temporary created exclusively in it.
  [[nodiscard]] static base::Expected<AtomicFile, FileError> create(const std::filesystem::path& path);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Open for writing until `close`.
  [[nodiscard]] const OpenFile& file() const noexcept { return file_; }
  [[nodiscard]] const std::filesystem::path& target() const noexcept { return target_; }
  // The file the rename replaces: the target, or the file its links end at.
  [[nodiscard]] const std::filesystem::path& replaced() const noexcept { return replaced_; }
  [[nodiscard]] bool in_place() const noexcept { return placed_; }

  // What was written so far flushed to storage, the temporary renamed over the file it replaces,
  // then the folder flushed with the rename. The descriptor stays open: bytes written after it go
  // into the file in place, and a second call only flushes them.
  [[nodiscard]] base::Expected<void, FileError> put_in_place();

  // The descriptor closed, with the close's own failure; a temporary not yet in place is removed.
  [[nodiscard]] base::Expected<void, FileError> close();

 private:
  AtomicFile(OpenFile file, std::filesystem::path target, std::filesystem::path replaced, int folder,
             std::string temporary) noexcept;
  void discard() noexcept;

  OpenFile file_;
  std::filesystem::path target_;
  std::filesystem::path replaced_;
  int folder_ = -1;        // the folder of `replaced_`, open until the close
  std::string temporary_;  // its name in that folder; empty once renamed into place or removed
  bool placed_ = false;
};

// `bytes` as the whole content of the file at `path`, created when missing. The atomic form writes
// them through an `AtomicFile`, put in place and closed; a read-only file at the path is replaced
// then, as a rename replaces it, and stays read-only.
[[nodiscard]] base::Expected<void, FileError> write_file(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> bytes,
                                                         WriteMode mode = WriteMode::InPlace);
[[nodiscard]] base::Expected<void, FileError> write_file(const std::filesystem::path& path,
                                                         std::string_view bytes,
                                                         WriteMode mode = WriteMode::InPlace);

}  // namespace platform::fs
