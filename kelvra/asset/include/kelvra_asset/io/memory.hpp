#pragma once

// Asset files in memory: a tree of folders (`Dir`) whose files are byte
// buffers, served as an asset source by `MemoryAssetReader`.

#include "kelvra_asset/io/reader.hpp"

#include "platform/base/hash.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_asset::io::memory {

// The bytes of one file: a shared vector, or bytes compiled into the program.
class DataBytes {
 public:
  using Shared = std::shared_ptr<const std::vector<std::uint8_t>>;
  using Static = std::span<const std::uint8_t>;

  DataBytes(Shared bytes) noexcept : value_(std::move(bytes)) {}  // NOLINT: either case converts
  DataBytes(Static bytes) noexcept : value_(bytes) {}              // NOLINT: either case converts
  // Bytes that live for the whole run (a compiled-in array).
  template <std::size_t N>
  DataBytes(const std::uint8_t (&bytes)[N]) noexcept : value_(Static(bytes, N)) {}  // NOLINT
  // Bytes that live for the whole run (a generated embedded array).
  template <std::size_t N>
  DataBytes(const std::array<std::uint8_t, N>& bytes) noexcept : value_(Static(bytes)) {}  // NOLINT
  DataBytes(std::vector<std::uint8_t> bytes)  // NOLINT: a new shared vector
      : value_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

  [[nodiscard]] bool is_static() const noexcept { return value_.index() == 1; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept {
    if (const auto* shared = std::get_if<Shared>(&value_)) {
      return *shared ? std::span<const std::uint8_t>(**shared) : std::span<const std::uint8_t>();
    }
    return std::get<Static>(value_);
  }

 private:
  std::variant<Shared, Static> value_;
};

// One file: its full path relative to the tree's root, as inserted, and its bytes.
struct Data {
  std::string path;
  DataBytes value;
};

class Dir;

// The contents of one folder.
struct DirInternal {
  platform::base::HashMap<std::string, Data> files;
  // Settings data stored under the asset's own file name; read by `read_meta`.
  platform::base::HashMap<std::string, Data> meta_files;
  platform::base::HashMap<std::string, Dir> subdirs;
  // This folder's path relative to the tree's root (empty for the root).
  std::string path;
};

// A handle to one folder; copies share it. Each folder has its own
// reader-writer lock; an operation holds one folder's lock at a time.
class Dir {
 public:
  // A new empty root folder (empty path).
  Dir() : Dir(std::string()) {}
  // A new empty folder with the given path relative to its tree's root.
  explicit Dir(std::string path);

  // The folder at `path` below this one, creating the missing ones on the way
  // (each component's text is used as a plain name, "." and ".." included).
  [[nodiscard]] Dir get_or_insert_dir(std::string_view path) const;
  [[nodiscard]] std::optional<Dir> get_dir(std::string_view path) const;
  [[nodiscard]] std::optional<Data> get_asset(std::string_view path) const;
  [[nodiscard]] std::optional<Data> get_metadata(std::string_view path) const;
  // Stores a file at `path`, replacing one there; the path needs a file name
  // (the program stops without one).
  void insert_asset(std::string_view path, DataBytes bytes) const;
  // Stores settings data under the asset's own path.
  void insert_meta(std::string_view path, DataBytes bytes) const;

  // This folder's path relative to the tree's root.
  [[nodiscard]] std::string path() const;
  [[nodiscard]] bool same_as(const Dir& other) const noexcept { return inner_ == other.inner_; }

 private:
  friend class DirStream;
  [[nodiscard]] std::optional<Dir> get_dir_components(std::span<const std::string_view> components) const;
  [[nodiscard]] std::optional<Data> get_file(std::string_view path, bool meta) const;
  void insert_file(std::string_view path, DataBytes bytes, bool meta) const;

  struct Locked {
    mutable std::shared_mutex lock;
    DirInternal internal;
  };
  std::shared_ptr<Locked> inner_;
};

// A `Reader` over one file; shares the bytes and copies only into the caller's buffer.
class DataReader final : public Reader {
 public:
  explicit DataReader(Data data) noexcept : data_(std::move(data)) {}

  kelvra_tasks::Poll<IoResult<std::size_t>> poll_read(kelvra_tasks::Context& cx,
                                                      std::span<std::uint8_t> buffer) override;
  // Adds the offset without a bound check (saturating); a position beyond the
  // end reads as the end.
  kelvra_tasks::Poll<IoResult<std::uint64_t>> poll_seek_forward(kelvra_tasks::Context& cx,
                                                               std::uint64_t offset) override;
  ReadToEndFuture read_to_end(std::vector<std::uint8_t>& buffer) override;
  ReadToEndFuture read_at_most(std::vector<std::uint8_t>& buffer, std::uint64_t limit) override;
  // The bytes after the position.
  std::optional<std::uint64_t> remaining_length() override;

  [[nodiscard]] std::uint64_t position() const noexcept { return position_; }
  // Appends what remains, but no more than `limit` bytes, and moves past them: the count appended.
  std::size_t read_rest(std::vector<std::uint8_t>& buffer, std::uint64_t limit = UINT64_MAX);

 private:
  Data data_;
  std::uint64_t position_ = 0;
};

// A folder listing: every subfolder first, then every file, each in the maps'
// order; never pending. The paths are taken under one hold of the folder's
// lock when the listing is made, so it yields the folder as it was then, each
// entry once, whatever is inserted while it is read.
class DirStream final : public PathStream {
 public:
  explicit DirStream(const Dir& dir);
  kelvra_tasks::Poll<std::optional<std::string>> poll_next(kelvra_tasks::Context& cx) override;

 private:
  std::vector<std::string> paths_;
  std::size_t next_ = 0;
};

// Serves a folder tree as an asset source. Every operation is ready at once;
// a missing file, meta data or folder is `NotFound` with the path given.
class MemoryAssetReader {
 public:
  explicit MemoryAssetReader(Dir root) noexcept : root_(std::move(root)) {}

  [[nodiscard]] kelvra_tasks::Ready<ReaderResult<DataReader>> read(std::string_view path) const;
  [[nodiscard]] kelvra_tasks::Ready<ReaderResult<DataReader>> read_meta(std::string_view path) const;
  [[nodiscard]] kelvra_tasks::Ready<ReaderResult<DirStream>> read_directory(std::string_view path) const;
  // Whether `path` names a folder; never an error.
  [[nodiscard]] kelvra_tasks::Ready<ReaderResult<bool>> is_directory(std::string_view path) const;
  [[nodiscard]] kelvra_tasks::Ready<ReaderResult<std::vector<std::uint8_t>>> read_meta_bytes(
      std::string_view path) const;

  [[nodiscard]] const Dir& root() const noexcept { return root_; }

 private:
  Dir root_;
};

}  // namespace kelvra_asset::io::memory
