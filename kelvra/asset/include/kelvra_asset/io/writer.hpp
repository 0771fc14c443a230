#pragma once

// How asset files could be written: the byte sink `Writer`, the typed
// `AssetWriter` interface a writer type implements and its pointer-held form
// `ErasedAssetWriter`, with the one adapter between them. Every operation
// answers a future whose error is `AssetWriteError`; the writer, the paths and
// the bytes given must outlive it.

#include "kelvra_asset/io/reader.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace kelvra_asset::io {

// An asynchronous byte sink over one file.
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = default;
  Writer(Writer&&) = default;
  Writer& operator=(const Writer&) = default;
  Writer& operator=(Writer&&) = default;
  virtual ~Writer() = default;

  // Writes from `bytes`: ready with the count accepted.
  virtual kelvra_tasks::Poll<IoResult<std::size_t>> poll_write(kelvra_tasks::Context& cx,
                                                               std::span<const std::uint8_t> bytes) = 0;
  // Writes from the first non-empty buffer (an empty write when all are empty).
  virtual kelvra_tasks::Poll<IoResult<std::size_t>> poll_write_vectored(
      kelvra_tasks::Context& cx, std::span<const std::span<const std::uint8_t>> buffers);
  virtual kelvra_tasks::Poll<IoResult<void>> poll_flush(kelvra_tasks::Context& cx) = 0;
  virtual kelvra_tasks::Poll<IoResult<void>> poll_close(kelvra_tasks::Context& cx) = 0;
};

using BoxedWriter = std::unique_ptr<Writer>;

template <class T>
using WriteResult = platform::base::Expected<T, AssetWriteError>;

namespace writer_detail {
template <class F>
concept UnitFuture = reader_detail::FutureOf<F, WriteResult<void>>;
template <class F>
concept SinkFuture = reader_detail::FutureOfBoxable<F, Writer, AssetWriteError>;
}  // namespace writer_detail

// The typed interface of a writer of one source. `write_bytes` and
// `write_meta_bytes` are optional: without them the provided forms below serve.
template <class W>
concept AssetWriter = requires(const W& w, std::string_view path) {
  { w.write(path) } -> writer_detail::SinkFuture;
  { w.write_meta(path) } -> writer_detail::SinkFuture;
  { w.remove(path) } -> writer_detail::UnitFuture;
  { w.remove_meta(path) } -> writer_detail::UnitFuture;
  { w.rename(path, path) } -> writer_detail::UnitFuture;
  { w.rename_meta(path, path) } -> writer_detail::UnitFuture;
  { w.create_directory(path) } -> writer_detail::UnitFuture;
  { w.remove_directory(path) } -> writer_detail::UnitFuture;
  { w.remove_empty_directory(path) } -> writer_detail::UnitFuture;
  { w.remove_assets_in_directory(path) } -> writer_detail::UnitFuture;
};

template <class W>
concept HasOwnWriteBytes = requires(const W& w, std::string_view path, std::span<const std::uint8_t> bytes) {
  { w.write_bytes(path, bytes) } -> writer_detail::UnitFuture;
  { w.write_meta_bytes(path, bytes) } -> writer_detail::UnitFuture;
};

// The error of a write that accepted no byte while bytes remained.
[[nodiscard]] IoError write_zero_error();

// The provided `write_bytes`/`write_meta_bytes`: awaits the sink (its error
// comes back unchanged), writes every byte, flushes, then releases the sink;
// an I/O failure comes back as `AssetWriteError`.
template <writer_detail::SinkFuture Open>
class WriteBytesFuture {
 public:
  using Output = WriteResult<void>;
  using Sink = typename reader_detail::ExpectedParts<typename Open::Output>::Value;

  WriteBytesFuture(Open open, std::span<const std::uint8_t> bytes) : open_(std::move(open)), bytes_(bytes) {}

  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx) {
    using platform::base::Unexpected;
    if (!sink_) {
      auto opened = open_->poll(cx);
      if (opened.is_pending()) return kelvra_tasks::PENDING;
      auto result = opened.take();
      open_.reset();
      if (!result.has_value()) return Output(Unexpected(std::move(result).error()));
      sink_.emplace(*std::move(result));
    }
    while (!bytes_.empty()) {
      auto written = target().poll_write(cx, bytes_);
      if (written.is_pending()) return kelvra_tasks::PENDING;
      auto count = written.take();
      if (!count.has_value()) return fail(std::move(count).error());
      if (*count == 0) return fail(write_zero_error());
      bytes_ = bytes_.subspan(std::min(*count, bytes_.size()));
    }
    auto flushed = target().poll_flush(cx);
    if (flushed.is_pending()) return kelvra_tasks::PENDING;
    auto done = flushed.take();
    sink_.reset();
    if (!done.has_value()) return Output(Unexpected(AssetWriteError(std::move(done).error())));
    return Output();
  }

 private:
  Output fail(IoError error) {
    sink_.reset();
    return Output(platform::base::Unexpected(AssetWriteError(std::move(error))));
  }
  Writer& target() {
    if constexpr (std::same_as<Sink, BoxedWriter>) {
      return **sink_;
    } else {
      return *sink_;
    }
  }

  std::optional<Open> open_;
  std::optional<Sink> sink_;
  std::span<const std::uint8_t> bytes_;
};

template <AssetWriter W>
auto write_bytes(const W& writer, std::string_view path, std::span<const std::uint8_t> bytes) {
  if constexpr (HasOwnWriteBytes<W>) {
    return writer.write_bytes(path, bytes);
  } else {
    return WriteBytesFuture<decltype(writer.write(path))>(writer.write(path), bytes);
  }
}

template <AssetWriter W>
auto write_meta_bytes(const W& writer, std::string_view path, std::span<const std::uint8_t> bytes) {
  if constexpr (HasOwnWriteBytes<W>) {
    return writer.write_meta_bytes(path, bytes);
  } else {
    return WriteBytesFuture<decltype(writer.write_meta(path))>(writer.write_meta(path), bytes);
  }
}

// A writer held behind a pointer; each call answers a future in one heap
// block, and `write`/`write_meta` a boxed sink.
class ErasedAssetWriter {
 public:
  ErasedAssetWriter() = default;
  ErasedAssetWriter(const ErasedAssetWriter&) = delete;
  ErasedAssetWriter& operator=(const ErasedAssetWriter&) = delete;
  virtual ~ErasedAssetWriter() = default;

  using Unit = kelvra_tasks::BoxFuture<WriteResult<void>>;
  using Sink = kelvra_tasks::BoxFuture<WriteResult<BoxedWriter>>;

  virtual Sink write(std::string_view path) const = 0;
  virtual Sink write_meta(std::string_view path) const = 0;
  virtual Unit remove(std::string_view path) const = 0;
  virtual Unit remove_meta(std::string_view path) const = 0;
  virtual Unit rename(std::string_view old_path, std::string_view new_path) const = 0;
  virtual Unit rename_meta(std::string_view old_path, std::string_view new_path) const = 0;
  virtual Unit create_directory(std::string_view path) const = 0;
  virtual Unit remove_directory(std::string_view path) const = 0;
  virtual Unit remove_empty_directory(std::string_view path) const = 0;
  virtual Unit remove_assets_in_directory(std::string_view path) const = 0;
  virtual Unit write_bytes(std::string_view path, std::span<const std::uint8_t> bytes) const = 0;
  virtual Unit write_meta_bytes(std::string_view path, std::span<const std::uint8_t> bytes) const = 0;
};

using BoxedAssetWriter = std::unique_ptr<ErasedAssetWriter>;

// The one adapter from a typed writer to the erased form.
template <AssetWriter W>
class ErasedAssetWriterOf final : public ErasedAssetWriter {
 public:
  explicit ErasedAssetWriterOf(W writer) : writer_(std::move(writer)) {}

  [[nodiscard]] const W& get() const noexcept { return writer_; }

  Sink write(std::string_view path) const override { return reader_detail::boxing<Writer>(writer_.write(path)); }
  Sink write_meta(std::string_view path) const override {
    return reader_detail::boxing<Writer>(writer_.write_meta(path));
  }
  Unit remove(std::string_view path) const override { return writer_.remove(path); }
  Unit remove_meta(std::string_view path) const override { return writer_.remove_meta(path); }
  Unit rename(std::string_view old_path, std::string_view new_path) const override {
    return writer_.rename(old_path, new_path);
  }
  Unit rename_meta(std::string_view old_path, std::string_view new_path) const override {
    return writer_.rename_meta(old_path, new_path);
  }
  Unit create_directory(std::string_view path) const override { return writer_.create_directory(path); }
  Unit remove_directory(std::string_view path) const override { return writer_.remove_directory(path); }
  Unit remove_empty_directory(std::string_view path) const override {
    return writer_.remove_empty_directory(path);
  }
  Unit remove_assets_in_directory(std::string_view path) const override {
    return writer_.remove_assets_in_directory(path);
  }
  Unit write_bytes(std::string_view path, std::span<const std::uint8_t> bytes) const override {
    return io::write_bytes(writer_, path, bytes);
  }
  Unit write_meta_bytes(std::string_view path, std::span<const std::uint8_t> bytes) const override {
    return io::write_meta_bytes(writer_, path, bytes);
  }

 private:
  W writer_;
};

template <AssetWriter W>
[[nodiscard]] BoxedAssetWriter erase_writer(W writer) {
  return std::make_unique<ErasedAssetWriterOf<W>>(std::move(writer));
}

}  // namespace kelvra_asset::io
