#include "kelvra_asset/io/reader.hpp"

#include <algorithm>
#include <cstdint>

namespace kelvra_asset::io {

namespace {

// Reads into the vector's spare room until the end, or until `limit` bytes
// came, growing it as the stream goes on, and gives back the room left unused.
class ReaderReadToEndFuture {
 public:
  using Output = IoResult<std::size_t>;

  ReaderReadToEndFuture(Reader& reader, std::vector<std::uint8_t>& buffer, std::uint64_t limit) noexcept
      : reader_(&reader), buffer_(&buffer), start_(buffer.size()), limit_(limit) {}

  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx) {
    static constexpr std::size_t MIN_CHUNK = 4096;
    for (;;) {
      const std::size_t filled = buffer_->size();
      const std::size_t appended = filled - start_;
      if (appended >= limit_) return Output(appended);
      const std::size_t spare = std::max(MIN_CHUNK, buffer_->capacity() - filled);
      const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(limit_ - appended, spare));
      buffer_->resize(filled + room);
      auto read = reader_->poll_read(cx, std::span<std::uint8_t>(buffer_->data() + filled, room));
      if (read.is_pending()) {
        buffer_->resize(filled);
        return kelvra_tasks::PENDING;
      }
      auto count = read.take();
      if (!count.has_value()) {
        buffer_->resize(filled);
        return Output(platform::base::Unexpected(std::move(count).error()));
      }
      buffer_->resize(filled + std::min(*count, room));
      if (*count == 0) return Output(buffer_->size() - start_);
    }
  }

 private:
  Reader* reader_;
  std::vector<std::uint8_t>* buffer_;
  std::size_t start_;
  std::uint64_t limit_;
};

// A refused bounded read: `buffer` as it was before the read from `start` on, and the length seen.
IoResult<BoundedRead> refuse_read(std::vector<std::uint8_t>& buffer, std::size_t start, std::uint64_t length) {
  buffer.resize(start);
  if (start == 0) std::vector<std::uint8_t>().swap(buffer);
  return BoundedRead{length, false};
}

}  // namespace

kelvra_tasks::Poll<IoResult<std::size_t>> Reader::poll_read_vectored(
    kelvra_tasks::Context& cx, std::span<const std::span<std::uint8_t>> buffers) {
  for (const auto& buffer : buffers) {
    if (!buffer.empty()) return poll_read(cx, buffer);
  }
  return poll_read(cx, std::span<std::uint8_t>());
}

ReadToEndFuture Reader::read_to_end(std::vector<std::uint8_t>& buffer) {
  return ReaderReadToEndFuture(*this, buffer, UINT64_MAX);
}

ReadToEndFuture Reader::read_at_most(std::vector<std::uint8_t>& buffer, std::uint64_t limit) {
  return ReaderReadToEndFuture(*this, buffer, limit);
}

ReadToEndFuture read_at_most(Reader& reader, std::vector<std::uint8_t>& buffer, std::uint64_t limit) {
  return reader.read_at_most(buffer, limit);
}

kelvra_tasks::Async<IoResult<BoundedRead>> read_within(Reader& reader, std::vector<std::uint8_t>& buffer,
                                                       std::uint64_t max_bytes) {
  const std::size_t start = buffer.size();
  const std::uint64_t past_bound = max_bytes < UINT64_MAX ? max_bytes + 1 : max_bytes;
  const std::optional<std::uint64_t> length = reader.remaining_length();
  if (length && *length > max_bytes) co_return refuse_read(buffer, start, *length);
  // A told length is read with one byte more, which only a stream that grew gives.
  auto reading = read_at_most(reader, buffer, length ? *length + 1 : past_bound);
  auto read = co_await std::move(reading);
  if (!read) co_return IoResult<BoundedRead>(platform::base::Unexpected(std::move(read).error()));
  std::uint64_t got = buffer.size() - start;
  if (length && got > *length) {
    // It grew after its length was asked: what it holds now decides, before more of it is read.
    const std::uint64_t now = got + reader.remaining_length().value_or(0);
    if (now > max_bytes) co_return refuse_read(buffer, start, now);
    auto rest = read_at_most(reader, buffer, past_bound - got);
    auto more = co_await std::move(rest);
    if (!more) co_return IoResult<BoundedRead>(platform::base::Unexpected(std::move(more).error()));
    got = buffer.size() - start;
  }
  if (got > max_bytes) co_return refuse_read(buffer, start, got);
  co_return IoResult<BoundedRead>(BoundedRead{got, true});
}

}  // namespace kelvra_asset::io
