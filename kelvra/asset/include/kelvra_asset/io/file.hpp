#pragma once

// Assets in a folder of the local file system: the base path rule, the
// reader `FileAssetReader`, the writer `FileAssetWriter`, the byte streams
// they hand out, and the builder of the default file source.
//
// Every full path is the root joined with the relative path given, by the
// platform's join rule (an absolute relative path replaces the root); nothing
// checks that it stays inside the root. Every blocking file-system call runs
// on the blocking pool (`kelvra_tasks::unblock`) and is awaited, except the
// metadata query of `is_directory`, which runs on the polling thread. Every
// open and read of the reader is one call with a lease of the descriptor cache
// (descriptor_cache.hpp), and every error it answers names its path, escaped
// as log records are, and says what was wrong with it.

#include "kelvra_asset/io/descriptor_cache.hpp"
#include "kelvra_asset/io/reader.hpp"
#include "kelvra_asset/io/source.hpp"
#include "kelvra_asset/io/writer.hpp"
#include "kelvra_tasks/task.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_asset::io::file {

// The folder that source folders are taken relative to: `KELVRA_ASSET_ROOT`,
// else `KELVRA_MANIFEST_DIR` (each when set and valid UTF-8; set but empty
// gives the empty path), else the folder of the running executable. Read
// anew on each call. Stops the program when the executable's folder cannot
// be found.
[[nodiscard]] std::string get_base_path();

namespace file_detail {
// An open file descriptor of a writer, closed when the last owner lets go.
struct FileHandle {
  explicit FileHandle(int descriptor) noexcept : fd(descriptor) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int fd = -1;
  // The full path a writer's errors name.
  std::string path;
};

// What the system tells of the file a stream began, to know it again. Which file it is: its device
// and inode, and the file system's handle of it, which holds the inode's generation (an inode number
// freed by a save is handed to the next new file at once, with a new generation); where the file
// system gives no handle, its birth time (its change time where the system tells no birth time
// either). And what it holds: its size and the time its bytes last changed, which every write and
// every cut or growth moves.
struct FileIdentity {
  static constexpr std::size_t HANDLE_BYTES = 128;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The handle's type and its first `handle_size` bytes; a size of 0 where there is none.
  int handle_type = 0;
  std::uint32_t handle_size = 0;
  std::array<std::uint8_t, HANDLE_BYTES> handle{};
  // Where there is no handle, in nanoseconds.
  std::int64_t born = 0;
  bool regular = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

// The file a stream reader reads: its full path, what identified it at its first open (every later
// open of the path must find the same file, and every read the same bytes), and the cache's entry
// for its descriptor between reads.
struct FileStream {
  FileStream(std::string full, const FileIdentity& first) noexcept
      : path(std::move(full)), identity(first), cached(DescriptorCache::process()) {}
  std::string path;
  FileIdentity identity;
  CachedFile cached;
};

// One call on the blocking pool with a lease of the descriptor cache: `Job` on the blocking pool,
// with the lease it takes as it starts, given back as it ends; a call that finds no room then waits
// for it, and runs again with the lease handed to it. A job the system refused an open for
// want of descriptors (its lease marked so) is made again after the cache's delay, or answers its
// refusal once the system has refused for a minute. `stream` is the stream whose idle descriptor the
// job may use; none for a call that opens its own.
template <class R, class Job>
class FileCall {
 public:
  using Output = R;
  FileCall(std::shared_ptr<FileStream> stream, Job job) noexcept(std::is_nothrow_move_constructible_v<Job>)
      : stream_(std::move(stream)), job_(std::move(job)) {}
  FileCall(FileCall&&) noexcept(std::is_nothrow_move_constructible_v<Job>) = default;
  FileCall& operator=(FileCall&&) = delete;

  kelvra_tasks::Poll<R> poll(kelvra_tasks::Context& cx);

 private:
  enum class Outcome : std::uint8_t { Done, NoRoom, AtTheLimit };
  struct Attempt {
    // None when there was no room.
    std::optional<R> result;
    Outcome outcome;
    // The job, back for another try.
    Job job;
  };
  // Declared first: the waits below point into it.
  std::shared_ptr<FileStream> stream_;
  // With the blocking pool while it runs.
  std::optional<Job> job_;
  std::optional<DescriptorRoom> room_;
  std::optional<kelvra_tasks::Task<Attempt>> running_;
  std::optional<DescriptorRetry> retry_;
  std::optional<R> refused_;
  unsigned attempt_ = 0;
};
}  // namespace file_detail

// A regular file of at most this many bytes is read whole by the open, in the same call on the
// blocking pool, and its descriptor is closed there. Each round trip to the blocking pool (a
// hand-over and two wake-ups) costs more than reading such a file from the page cache, and a
// small file's open, reads and close would each make one, so its later reads, seeks and close are
// answered at once instead. The bound keeps what a reader holds before it is read small: a reader
// that is dropped unread, or read only in part, has read at most this much for nothing.
inline constexpr std::uint64_t SMALL_FILE_BYTES = std::uint64_t{64} << 10;

// A file opened for reading. A regular file of at most `SMALL_FILE_BYTES` is
// held whole from its open (the bytes it held then: it does not see later
// writes), and every operation on it answers at once. A larger file is a
// stream: the reader names its file (its path, and what identified the file at
// its first open: `file_detail::FileIdentity`) and its position, and each read
// is one call on the blocking pool that takes the file's descriptor from the
// descriptor cache (opening the file again when the cache closed it
// meanwhile), reads at the position, asks the descriptor's status, and gives
// the descriptor back idle. A file found replaced (another file, though its
// inode number be the same) or removed when it is opened again, or whose size
// or time of last change moved (rewritten in place, grown or cut) by the end
// of a read, whether its descriptor was kept or not, is refused with an error
// naming its path and what happened, never read mixed: a read refused so hands
// out none of its bytes. Seeks only move the position.
// Bytes read for a buffer smaller than a later poll's are kept for the next
// read. A stream's descriptor is closed as soon as a `read_to_end` or
// `read_at_most` has come to its end: from then on it is answered at once, as
// a file read to its end. A read error names the path and what failed (a
// folder, opened as a file, fails its first read so). Every operation of the
// reader and the writer refuses a path holding a NUL byte (the system would
// read it as ending there) with an InvalidInput error that names it.
class FileReader final : public Reader {
 public:
  // A reader of a stream; `ahead` are bytes already read from its start.
  explicit FileReader(std::shared_ptr<file_detail::FileStream> stream, std::vector<std::uint8_t> ahead = {}) noexcept
      : stream_(std::move(stream)), kept_(std::move(ahead)) {}
  // A reader of a file read whole, which holds no descriptor: `bytes` are its contents.
  explicit FileReader(std::vector<std::uint8_t> bytes) noexcept : kept_(std::move(bytes)) {}

  kelvra_tasks::Poll<IoResult<std::size_t>> poll_read(kelvra_tasks::Context& cx,
                                                      std::span<std::uint8_t> buffer) override;
  // Offsets above the largest signed 64-bit value fail with InvalidInput. Answers at once.
  kelvra_tasks::Poll<IoResult<std::uint64_t>> poll_seek_forward(kelvra_tasks::Context& cx,
                                                                std::uint64_t offset) override;
  // Reads into `buffer` itself, sized once by the file's length. The vector is with the blocking
  // task while the read runs: a future dropped before it ends leaves `buffer` empty.
  ReadToEndFuture read_to_end(std::vector<std::uint8_t>& buffer) override;
  // As `read_to_end`, no more than `limit` bytes: room for the file's length and one byte more (or
  // the limit, when less) is made once, so a file that grew after its length was asked shows it
  // without its bytes moving.
  ReadToEndFuture read_at_most(std::vector<std::uint8_t>& buffer, std::uint64_t limit) override;
  // A regular file's size less the bytes already read: a stream's as its first open found it (a file
  // changed since is refused at its next read); none for another kind of file.
  std::optional<std::uint64_t> remaining_length() override;

  // Whether the reader is no stream (the whole file is held, or it was read to its end), so that
  // no operation waits for the blocking pool.
  [[nodiscard]] bool holds_whole_file() const noexcept { return !stream_; }

 private:
  friend class FileReadToEnd;
  [[nodiscard]] std::size_t kept_left() const noexcept { return kept_.size() - kept_at_; }
  // Passes over `count` kept bytes (no more than are left), letting them go once all are used.
  void skip_kept(std::size_t count) noexcept;
  // Moves `count` kept bytes (no more than are left) to `to`.
  void take_kept(std::uint8_t* to, std::size_t count) noexcept;
  // Appends up to `limit` kept bytes to `buffer`; the count appended.
  std::size_t append_kept(std::vector<std::uint8_t>& buffer, std::uint64_t limit);

  // None when the whole file is held in `kept_`, or was read to its end.
  std::shared_ptr<file_detail::FileStream> stream_;
  // Bytes read ahead; those from `kept_at_` on are not read yet.
  std::vector<std::uint8_t> kept_;
  std::size_t kept_at_ = 0;
  // The position of the next byte handed out, which a seek may move past the end; a stream's next
  // read from the file is at this position and the kept bytes past it.
  std::uint64_t position_ = 0;
  std::optional<kelvra_tasks::BoxFuture<IoResult<std::vector<std::uint8_t>>>> pending_read_;
};

// The entries of one folder, relative to the reader's root, in the order the
// system lists them; ".meta" files (any ASCII case) and names starting with
// "." are left out, as are entries the listing fails to read. The listing is
// read whole when the folder is opened, and its descriptor closed there: a
// folder load that walks a tree holds no descriptor for the folders it is in
// while it loads their files, and each entry is answered at once.
class FileDirStream final : public PathStream {
 public:
  explicit FileDirStream(std::vector<std::string> entries) noexcept : entries_(std::move(entries)) {}

  kelvra_tasks::Poll<std::optional<std::string>> poll_next(kelvra_tasks::Context& cx) override;

 private:
  std::vector<std::string> entries_;
  std::size_t next_ = 0;
};

// The open of a file or of a folder listing: one call on the blocking pool with a lease of the
// descriptor cache (see `file_detail::FileCall`). Dropped while it waits, it leaves the queue.
template <class T>
class FileOpen {
 public:
  using Output = ReaderResult<T>;
  // Opens `full` in the room of `lease`; `root` is the reader's, for a listing's paths.
  using Body = ReaderResult<T> (*)(const std::string& full, const std::string& root, DescriptorLease& lease);

  FileOpen(std::string full, std::string root, Body body) noexcept
      : call_(nullptr, Opening{std::move(full), std::move(root), body}) {}

  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx);

 private:
  struct Opening {
    std::string full;
    std::string root;
    Body body;
    ReaderResult<T> operator()(DescriptorLease& lease) const { return body(full, root, lease); }
  };
  file_detail::FileCall<ReaderResult<T>, Opening> call_;
};

// Made once, in file.cpp, for the two kinds the reader opens.
extern template class FileOpen<FileReader>;
extern template class FileOpen<FileDirStream>;

}  // namespace kelvra_asset::io::file

namespace platform::fs {
class AtomicFile;
}  // namespace platform::fs

namespace kelvra_asset::io::file {

// An asset file being written. The bytes go to a temporary file beside the
// asset's path, and the first flush (or the close, when no flush came)
// flushes them to storage and renames the temporary over the path: the path
// holds the old file or the whole new one, never a part. A sink dropped
// before that, as after a failed write, removes its temporary and leaves the
// old file as it was. Bytes written after the first flush go into the file in
// place, and a later flush syncs them. Each write, flush and close is one call
// on the blocking pool; every error names the asset's full path.
class FileWriter final : public Writer {
 public:
  explicit FileWriter(std::shared_ptr<platform::fs::AtomicFile> file) noexcept;

  kelvra_tasks::Poll<IoResult<std::size_t>> poll_write(kelvra_tasks::Context& cx,
                                                       std::span<const std::uint8_t> bytes) override;
  kelvra_tasks::Poll<IoResult<void>> poll_flush(kelvra_tasks::Context& cx) override;
  kelvra_tasks::Poll<IoResult<void>> poll_close(kelvra_tasks::Context& cx) override;

 private:
  std::shared_ptr<platform::fs::AtomicFile> file_;
  std::optional<kelvra_tasks::Task<IoResult<std::size_t>>> pending_write_;
  std::optional<kelvra_tasks::Task<IoResult<void>>> pending_flush_;
  std::optional<kelvra_tasks::Task<IoResult<void>>> pending_close_;
};

// The lazy metadata query of `is_directory`, made on the thread that polls it.
class FileIsDirectory {
 public:
  using Output = ReaderResult<bool>;
  FileIsDirectory(std::string full_path, std::string relative_path)
      : full_path_(std::move(full_path)), relative_path_(std::move(relative_path)) {}
  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx);

 private:
  std::string full_path_;
  std::string relative_path_;
};

class FileAssetReader {
 public:
  // The root is the base path joined with `path`; logs it at debug level.
  explicit FileAssetReader(std::string_view path);

  [[nodiscard]] const std::string& root_path() const noexcept { return root_path_; }

  // NotFound carries the full path; any other failure is Io, with a message naming it.
  [[nodiscard]] FileOpen<FileReader> read(std::string_view path) const;
  // As `read`, on the meta path of `path`.
  [[nodiscard]] FileOpen<FileReader> read_meta(std::string_view path) const;
  [[nodiscard]] FileOpen<FileDirStream> read_directory(std::string_view path) const;
  // Any failure is NotFound with the path given (not joined).
  [[nodiscard]] FileIsDirectory is_directory(std::string_view path) const;

 private:
  std::string root_path_;
};

class FileAssetWriter {
 public:
  // The root is formed as the reader's; with `create_root` the folder and its
  // missing parents are made (a failure is logged, the writer still made).
  FileAssetWriter(std::string_view path, bool create_root);

  [[nodiscard]] const std::string& root_path() const noexcept { return root_path_; }

  using Unit = kelvra_tasks::Task<WriteResult<void>>;
  using Sink = kelvra_tasks::Task<WriteResult<FileWriter>>;

  // Makes the missing parent folders, then creates the sink's temporary file
  // beside the path; the file there is replaced when the sink puts it in place.
  [[nodiscard]] Sink write(std::string_view path) const;
  [[nodiscard]] Sink write_meta(std::string_view path) const;
  [[nodiscard]] Unit remove(std::string_view path) const;
  [[nodiscard]] Unit remove_meta(std::string_view path) const;
  // Makes the missing parent folders of the new path first.
  [[nodiscard]] Unit rename(std::string_view old_path, std::string_view new_path) const;
  [[nodiscard]] Unit rename_meta(std::string_view old_path, std::string_view new_path) const;
  [[nodiscard]] Unit create_directory(std::string_view path) const;
  [[nodiscard]] Unit remove_directory(std::string_view path) const;
  [[nodiscard]] Unit remove_empty_directory(std::string_view path) const;
  // Removes the folder with its contents, then makes it again, empty.
  [[nodiscard]] Unit remove_assets_in_directory(std::string_view path) const;

 private:
  std::string root_path_;
};

// The watch warning of the file source.
inline constexpr std::string_view FILE_WATCH_WARNING = "Consider enabling the `file_watcher` feature.";

// The default source: file readers and writers over `path` (and, when given,
// processed ones over `processed_path`); the watcher factories decline.
[[nodiscard]] source::AssetSourceBuilder platform_default(
    std::string_view path, std::optional<std::string_view> processed_path = std::nullopt);

}  // namespace kelvra_asset::io::file
