#pragma once

// How the asset server reads asset bytes: the byte stream `Reader` handed to
// loaders, the stream of paths of a folder listing, the typed `AssetReader`
// interface a reader type implements and its pointer-held form
// `ErasedAssetReader`, with the one adapter from the first to the second.
//
// Every operation answers a future. Paths are relative to the source's root,
// '/'-separated text; a future borrows the reader and the path it was given,
// so both must outlive it. A future that has been polled is not moved again
// (the erased forms keep theirs in a heap block).

#include "kelvra_asset/io_errors.hpp"
#include "kelvra_tasks/async.hpp"
#include "kelvra_tasks/future.hpp"
#include "platform/base/expected.hpp"

#include <cassert>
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

namespace kelvra_asset::io {

template <class T>
using IoResult = platform::base::Expected<T, IoError>;

// The future of `Reader::read_to_end`: the number of bytes appended. It lives
// in an 80-byte inline buffer, never on the heap.
using ReadToEndFuture = kelvra_tasks::InlineFuture<IoResult<std::size_t>, 80>;

// A byte stream over one asset file. Not shared between threads while in use;
// it may be sent to another thread between operations.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = default;
  Reader(Reader&&) = default;
  Reader& operator=(const Reader&) = default;
  Reader& operator=(Reader&&) = default;
  virtual ~Reader() = default;

  // Reads into `buffer`: ready with the count read, 0 at the end.
  virtual kelvra_tasks::Poll<IoResult<std::size_t>> poll_read(kelvra_tasks::Context& cx,
                                                              std::span<std::uint8_t> buffer) = 0;
  // Reads into the first non-empty buffer (an empty read when all are empty).
  virtual kelvra_tasks::Poll<IoResult<std::size_t>> poll_read_vectored(
      kelvra_tasks::Context& cx, std::span<const std::span<std::uint8_t>> buffers);
  // Moves the position forward by `offset`: ready with the new absolute position.
  virtual kelvra_tasks::Poll<IoResult<std::uint64_t>> poll_seek_forward(kelvra_tasks::Context& cx,
                                                                       std::uint64_t offset) = 0;
  // Appends every remaining byte to `buffer`; the future answers how many. The
  // reader and the buffer must outlive the future. The provided form loops over
  // `poll_read`.
  virtual ReadToEndFuture read_to_end(std::vector<std::uint8_t>& buffer);
  // As `read_to_end`, but appends no more than `limit` bytes (see `io::read_at_most`). The
  // provided form loops over `poll_read`.
  virtual ReadToEndFuture read_at_most(std::vector<std::uint8_t>& buffer, std::uint64_t limit);
  // How many bytes are left to read, when the stream can tell without reading them (a regular
  // file's size); none otherwise. A reader that sizes what it reads asks this first.
  virtual std::optional<std::uint64_t> remaining_length() { return std::nullopt; }
};

// Appends what `reader` has left to `buffer`, but no more than `limit` bytes;
// the future answers how many. For a stream that cannot tell its length, so
// that a bound is kept without reading all of it. The reader and the buffer
// must outlive the future.
ReadToEndFuture read_at_most(Reader& reader, std::vector<std::uint8_t>& buffer, std::uint64_t limit);

// What `read_within` read: the whole stream, or a stream longer than the bound.
struct BoundedRead {
  // The stream's length: what was read when `whole`; else a length past the bound, as far as it is
  // known (the length the stream told, or the bytes seen).
  std::uint64_t length = 0;
  bool whole = false;
};

// Appends what `reader` has left to `buffer` when that is no more than `max_bytes`. A stream that
// tells its length (`Reader::remaining_length`) and is longer is refused before a byte is read;
// one that does not is cut off one byte past the bound; one that grows past the length it told
// while it is read is refused once its new length or its bytes pass the bound. So the read holds
// no more than `max_bytes` + 1 bytes of the stream, whatever its length said, and never moves what
// it holds to make room on the way to a refusal: a stream that tells its length is read into room
// made once for it, and what comes past that length (or past the first `READ_WITHIN_CHUNK` bytes of
// a stream without a length) is read in chunks of that size, put together with what came first once
// the stream has ended within the bound (the pages of what is copied handed back as it goes, so the
// resident bytes stay near the stream's length). A refused read leaves `buffer` as it was. The
// reader and the buffer must outlive the future.
inline constexpr std::uint64_t READ_WITHIN_CHUNK = std::uint64_t{1} << 20;
kelvra_tasks::Async<IoResult<BoundedRead>> read_within(Reader& reader, std::vector<std::uint8_t>& buffer,
                                                       std::uint64_t max_bytes);

// A boxed reader; each operation goes to the boxed value.
using BoxedReader = std::unique_ptr<Reader>;

// What `size_hint` answers: at least `lower` items, at most `upper` (none: no bound).
struct SizeHint {
  std::size_t lower = 0;
  std::optional<std::size_t> upper;
};

// The entries of a folder, as paths relative to the source's root.
class PathStream {
 public:
  PathStream() = default;
  PathStream(const PathStream&) = default;
  PathStream(PathStream&&) = default;
  PathStream& operator=(const PathStream&) = default;
  PathStream& operator=(PathStream&&) = default;
  virtual ~PathStream() = default;

  // Ready with the next path, ready with nothing at the end, or pending.
  virtual kelvra_tasks::Poll<std::optional<std::string>> poll_next(kelvra_tasks::Context& cx) = 0;
  // At least 0 paths, no upper bound, unless a stream knows better.
  [[nodiscard]] virtual SizeHint size_hint() const { return {}; }
};

using BoxedPathStream = std::unique_ptr<PathStream>;

template <class T>
using ReaderResult = platform::base::Expected<T, AssetReaderError>;

namespace reader_detail {
template <class T>
struct ExpectedParts : std::false_type {};
template <class V, class E>
struct ExpectedParts<platform::base::Expected<V, E>> : std::true_type {
  using Value = V;
  using Error = E;
};

// A concrete stream of Base, or an already boxed one.
template <class V, class Base>
concept BoxableAs = std::same_as<V, std::unique_ptr<Base>> ||
                    (std::derived_from<V, Base> && std::move_constructible<V> && !std::is_abstract_v<V>);

template <class F, class Base, class E>
concept FutureOfBoxable = kelvra_tasks::Future<F> && ExpectedParts<typename F::Output>::value &&
                          std::same_as<typename ExpectedParts<typename F::Output>::Error, E> &&
                          BoxableAs<typename ExpectedParts<typename F::Output>::Value, Base>;

template <class F, class T>
concept FutureOf = kelvra_tasks::Future<F> && std::same_as<typename F::Output, T>;

template <class Base, class V>
std::unique_ptr<Base> box(V&& value) {
  if constexpr (std::same_as<std::remove_cvref_t<V>, std::unique_ptr<Base>>) {
    return std::forward<V>(value);
  } else {
    return std::make_unique<std::remove_cvref_t<V>>(std::forward<V>(value));
  }
}

// A future that turns the output of `F` with `Map`.
template <class F, class Out, class Map>
class MapFuture {
 public:
  using Output = Out;
  MapFuture(F future, Map map) : future_(std::move(future)), map_(std::move(map)) {}
  kelvra_tasks::Poll<Out> poll(kelvra_tasks::Context& cx) {
    auto inner = future_.poll(cx);
    if (inner.is_pending()) return kelvra_tasks::PENDING;
    return map_(inner.take());
  }

 private:
  F future_;
  Map map_;
};

// The future of `F` with its value boxed as a `Base`.
template <class Base, class F>
auto boxing(F future) {
  using Parts = ExpectedParts<typename F::Output>;
  using Out = platform::base::Expected<std::unique_ptr<Base>, typename Parts::Error>;
  auto map = [](typename F::Output result) -> Out {
    if (!result.has_value()) return platform::base::Unexpected(std::move(result).error());
    return box<Base>(*std::move(result));
  };
  return MapFuture<F, Out, decltype(map)>(std::move(future), map);
}
}  // namespace reader_detail

// The typed interface of a reader of one source: each operation takes the
// reader by shared reference and a relative path and answers a future.
// `read`/`read_meta` yield a concrete `Reader` (or a `BoxedReader`),
// `read_directory` a concrete `PathStream` (or a `BoxedPathStream`),
// `is_directory` a boolean. `read_meta_bytes` is optional: without it the
// provided form below serves. Readers are shared by every load task at once and
// keep no per-call state.
template <class R>
concept AssetReader = requires(const R& r, std::string_view path) {
  { r.read(path) } -> reader_detail::FutureOfBoxable<Reader, AssetReaderError>;
  { r.read_meta(path) } -> reader_detail::FutureOfBoxable<Reader, AssetReaderError>;
  { r.read_directory(path) } -> reader_detail::FutureOfBoxable<PathStream, AssetReaderError>;
  { r.is_directory(path) } -> reader_detail::FutureOf<ReaderResult<bool>>;
};

template <class R>
concept HasOwnReadMetaBytes = requires(const R& r, std::string_view path) {
  { r.read_meta_bytes(path) } -> reader_detail::FutureOf<ReaderResult<std::vector<std::uint8_t>>>;
};

// The provided `read_meta_bytes`: awaits `read_meta` (its error comes back
// unchanged), then reads the whole meta file into a new vector; an I/O error
// of that read becomes `AssetReaderError::Io`.
template <AssetReader R>
class ReadMetaBytesFuture {
 public:
  using Output = ReaderResult<std::vector<std::uint8_t>>;
  using MetaFuture = decltype(std::declval<const R&>().read_meta(std::string_view()));
  using MetaReader = typename reader_detail::ExpectedParts<typename MetaFuture::Output>::Value;

  explicit ReadMetaBytesFuture(MetaFuture meta) : meta_(std::move(meta)) {}
  // Only before the first poll: the read points into this future.
  ReadMetaBytesFuture(ReadMetaBytesFuture&& other) noexcept(std::is_nothrow_move_constructible_v<MetaFuture>)
      : meta_(std::move(other.meta_)) {
    assert(!other.reader_ && "a polled future was moved");
  }
  ReadMetaBytesFuture(const ReadMetaBytesFuture&) = delete;
  ReadMetaBytesFuture& operator=(const ReadMetaBytesFuture&) = delete;
  ReadMetaBytesFuture& operator=(ReadMetaBytesFuture&&) = delete;
  ~ReadMetaBytesFuture() = default;

  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx) {
    if (!reader_) {
      auto opened = meta_->poll(cx);
      if (opened.is_pending()) return kelvra_tasks::PENDING;
      auto result = opened.take();
      meta_.reset();
      if (!result.has_value()) return Output(platform::base::Unexpected(std::move(result).error()));
      reader_.emplace(*std::move(result));
      read_.emplace(target().read_to_end(bytes_));
    }
    auto read = read_->poll(cx);
    if (read.is_pending()) return kelvra_tasks::PENDING;
    auto count = read.take();
    if (!count.has_value()) return Output(platform::base::Unexpected(AssetReaderError(std::move(count).error())));
    return Output(std::move(bytes_));
  }

 private:
  Reader& target() {
    if constexpr (std::same_as<MetaReader, BoxedReader>) {
      return **reader_;
    } else {
      return *reader_;
    }
  }

  std::optional<MetaFuture> meta_;
  std::optional<MetaReader> reader_;
  std::vector<std::uint8_t> bytes_;
  std::optional<ReadToEndFuture> read_;
};

// `read_meta_bytes` of any reader: its own when it has one, else the provided form.
template <AssetReader R>
auto read_meta_bytes(const R& reader, std::string_view path) {
  if constexpr (HasOwnReadMetaBytes<R>) {
    return reader.read_meta_bytes(path);
  } else {
    return ReadMetaBytesFuture<R>(reader.read_meta(path));
  }
}

// A reader held behind a pointer whose concrete type the holder does not know.
// Each call answers a future in one heap block; `read`/`read_meta` yield a
// boxed reader and `read_directory` a boxed stream. Thread-safe like the
// reader it wraps.
class ErasedAssetReader {
 public:
  ErasedAssetReader() = default;
  ErasedAssetReader(const ErasedAssetReader&) = delete;
  ErasedAssetReader& operator=(const ErasedAssetReader&) = delete;
  virtual ~ErasedAssetReader() = default;

  virtual kelvra_tasks::BoxFuture<ReaderResult<BoxedReader>> read(std::string_view path) const = 0;
  virtual kelvra_tasks::BoxFuture<ReaderResult<BoxedReader>> read_meta(std::string_view path) const = 0;
  virtual kelvra_tasks::BoxFuture<ReaderResult<BoxedPathStream>> read_directory(std::string_view path) const = 0;
  virtual kelvra_tasks::BoxFuture<ReaderResult<bool>> is_directory(std::string_view path) const = 0;
  virtual kelvra_tasks::BoxFuture<ReaderResult<std::vector<std::uint8_t>>> read_meta_bytes(
      std::string_view path) const = 0;
};

using BoxedAssetReader = std::unique_ptr<ErasedAssetReader>;

// The one adapter from a typed reader to the erased form.
template <AssetReader R>
class ErasedAssetReaderOf final : public ErasedAssetReader {
 public:
  explicit ErasedAssetReaderOf(R reader) : reader_(std::move(reader)) {}

  [[nodiscard]] const R& get() const noexcept { return reader_; }

  kelvra_tasks::BoxFuture<ReaderResult<BoxedReader>> read(std::string_view path) const override {
    return reader_detail::boxing<Reader>(reader_.read(path));
  }
  kelvra_tasks::BoxFuture<ReaderResult<BoxedReader>> read_meta(std::string_view path) const override {
    return reader_detail::boxing<Reader>(reader_.read_meta(path));
  }
  kelvra_tasks::BoxFuture<ReaderResult<BoxedPathStream>> read_directory(std::string_view path) const override {
    return reader_detail::boxing<PathStream>(reader_.read_directory(path));
  }
  kelvra_tasks::BoxFuture<ReaderResult<bool>> is_directory(std::string_view path) const override {
    return reader_.is_directory(path);
  }
  kelvra_tasks::BoxFuture<ReaderResult<std::vector<std::uint8_t>>> read_meta_bytes(
      std::string_view path) const override {
    return io::read_meta_bytes(reader_, path);
  }

 private:
  R reader_;
};

// Boxes a typed reader as an `ErasedAssetReader`.
template <AssetReader R>
[[nodiscard]] BoxedAssetReader erase_reader(R reader) {
  return std::make_unique<ErasedAssetReaderOf<R>>(std::move(reader));
}

}  // namespace kelvra_asset::io
