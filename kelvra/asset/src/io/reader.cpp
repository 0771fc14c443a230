#include "kelvra_asset/io/reader.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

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

// Hands the whole pages of `bytes` back to the system: their contents are not read again, only the
// room is freed later. Resident memory drops at once rather than when the room is freed.
void release_pages(std::uint8_t* bytes, std::size_t count) noexcept {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + count) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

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
  using Result = IoResult<BoundedRead>;
  const std::size_t start = buffer.size();
  const std::uint64_t past_bound = max_bytes < UINT64_MAX ? max_bytes + 1 : max_bytes;
  const std::optional<std::uint64_t> length = reader.remaining_length();
  if (length && *length > max_bytes) co_return refuse_read(buffer, start, *length);
  // A told length is read with one byte more, which only a stream that grew gives, into room made
  // once for both. A stream without a length is read so far straight into the buffer, by doubling:
  // one that ends there is held once.
  std::uint64_t first = std::min(past_bound, READ_WITHIN_CHUNK);
  if (length) {
    first = *length < UINT64_MAX ? *length + 1 : *length;
    if (first <= buffer.max_size() - start) buffer.reserve(start + static_cast<std::size_t>(first));
  }
  auto reading = read_at_most(reader, buffer, first);
  auto read = co_await std::move(reading);
  if (!read) co_return Result(platform::base::Unexpected(std::move(read).error()));
  std::uint64_t got = buffer.size() - start;
  if (got < first) co_return Result(BoundedRead{got, true});  // the whole stream, within the bound
  if (got > max_bytes) co_return refuse_read(buffer, start, got + reader.remaining_length().value_or(0));

  // A stream that grew after its length was asked, or one without a length that goes on: the rest
  // comes in chunks of their own, so what is held is never moved to make room while more comes,
  // and the read is refused the moment the stream's length (what it holds now, asked before each
  // chunk) or its bytes pass the bound. Held at most: the bound, one byte and one chunk's room.
  std::vector<std::vector<std::uint8_t>> chunks;
  for (;;) {
    if (const std::optional<std::uint64_t> left = reader.remaining_length(); left && *left > max_bytes - got)
      co_return refuse_read(buffer, start, got + *left);
    const std::uint64_t want = std::min(READ_WITHIN_CHUNK, past_bound - got);
    std::vector<std::uint8_t> chunk;
    chunk.reserve(static_cast<std::size_t>(want));
    auto more = read_at_most(reader, chunk, want);
    auto count = co_await std::move(more);
    if (!count) co_return Result(platform::base::Unexpected(std::move(count).error()));
    got += chunk.size();
    if (got > max_bytes) co_return refuse_read(buffer, start, got);
    const bool ended = chunk.size() < want;
    if (!chunk.empty()) chunks.push_back(std::move(chunk));
    if (ended) break;
  }
  // The whole stream within the bound, put together once in room made for it: what was read first
  // is copied a chunk at a time, each copied chunk's pages handed back to the system at once, and
  // each later chunk is freed once appended, so that the resident bytes stay near the stream's own
  // length while both rooms exist.
  std::vector<std::uint8_t> whole;
  whole.reserve(start + static_cast<std::size_t>(got));
  for (std::size_t at = 0; at < buffer.size(); at += static_cast<std::size_t>(READ_WITHIN_CHUNK)) {
    const std::size_t slice = std::min(buffer.size() - at, static_cast<std::size_t>(READ_WITHIN_CHUNK));
    whole.insert(whole.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at),
                 buffer.begin() + static_cast<std::ptrdiff_t>(at + slice));
    release_pages(buffer.data() + at, slice);
  }
  std::vector<std::uint8_t>().swap(buffer);
  for (std::vector<std::uint8_t>& chunk : chunks) {
    whole.insert(whole.end(), chunk.begin(), chunk.end());
    std::vector<std::uint8_t>().swap(chunk);
  }
  buffer = std::move(whole);
  co_return Result(BoundedRead{got, true});
}

}  // namespace kelvra_asset::io
