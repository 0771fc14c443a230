#include "kelvra_asset/io/reader.hpp"

#include <algorithm>

namespace kelvra_asset::io {

namespace {

// The provided read-to-end: reads into the vector's spare room, growing it as
// the stream goes on, and gives back the room left unused.
class ReaderReadToEndFuture {
 public:
  using Output = IoResult<std::size_t>;

  ReaderReadToEndFuture(Reader& reader, std::vector<std::uint8_t>& buffer) noexcept
      : reader_(&reader), buffer_(&buffer), start_(buffer.size()) {}

  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx) {
    static constexpr std::size_t MIN_CHUNK = 4096;
    for (;;) {
      const std::size_t filled = buffer_->size();
      const std::size_t room = std::max(MIN_CHUNK, buffer_->capacity() - filled);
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
};

}  // namespace

kelvra_tasks::Poll<IoResult<std::size_t>> Reader::poll_read_vectored(
    kelvra_tasks::Context& cx, std::span<const std::span<std::uint8_t>> buffers) {
  for (const auto& buffer : buffers) {
    if (!buffer.empty()) return poll_read(cx, buffer);
  }
  return poll_read(cx, std::span<std::uint8_t>());
}

ReadToEndFuture Reader::read_to_end(std::vector<std::uint8_t>& buffer) {
  return ReaderReadToEndFuture(*this, buffer);
}

}  // namespace kelvra_asset::io
