// Our own windowed inflate against zlib's deflate: data full of short and long repeats, runs and
// stored stretches, compressed with every small window, comes back byte for byte, whole into one
// buffer and a buffer at a time through the smallest buffer the reader may use.
#include "window_inflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace window_inflate_test {

using platform::image::detail::inflate_within_window;
using platform::image::detail::WindowInflate;
using platform::image::detail::WindowInflater;
using Bytes = std::vector<std::uint8_t>;

Bytes deflate(const Bytes& raw, int window_bits, int level, int strategy) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, strategy), Z_OK);
  Bytes out(deflateBound(&stream, static_cast<uLong>(raw.size())));
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // zlib writes a smaller window into the header when the data fits one.
  EXPECT_EQ(out[0] >> 4, window_bits - 8) << "the stream names another window";
  return out;
}

// Repeats of every period from 1 to 20 bytes, of lengths from 3 to past 258, between stretches
// of noise, then a long flat run and one of a 3-byte pixel.
Bytes repeats(std::size_t size) {
  Bytes raw;
  std::uint32_t state = 7;
  const auto next = [&] {
    state = state * 1103515245U + 12345U;
    return state >> 16;
  };
  while (raw.size() < size) {
    for (int i = 0; i < 5; ++i) raw.push_back(static_cast<std::uint8_t>(next()));
    const std::size_t period = 1 + next() % 20;
    const std::size_t length = 3 + next() % 600;
    const std::size_t from = raw.size() >= period ? raw.size() - period : 0;
    for (std::size_t i = 0; i < length && raw.size() >= period; ++i) raw.push_back(raw[from + i]);
  }
  raw.insert(raw.end(), 5000, 0x7f);
  for (int i = 0; i < 3000; ++i) raw.push_back(static_cast<std::uint8_t>(i % 3 * 60));
  return raw;
}

// The stream through the reader of a buffer at a time: each run's buffer keeps the window's last
// bytes (or all there are) at its start.
WindowInflate inflate_in_stretches(std::span<const std::span<const std::uint8_t>> pieces, std::size_t limit, Bytes& out) {
  WindowInflater inflater(pieces, limit);
  Bytes buffer((1U << 14) + WindowInflater::MIN_ROOM);
  std::size_t end = 0;
  for (;;) {
    const std::size_t keep = std::min(inflater.window(), end);
    std::memmove(buffer.data(), buffer.data() + end - keep, keep);
    // The smallest buffer allowed past what is kept.
    const WindowInflate result = inflater.run(buffer.data(), keep + WindowInflater::MIN_ROOM, keep);
    end = inflater.end();
    out.insert(out.end(), buffer.begin() + static_cast<std::ptrdiff_t>(keep), buffer.begin() + static_cast<std::ptrdiff_t>(end));
    if (result != WindowInflate::More) return result;
  }
}

TEST(WindowInflate, GivesBackWhatDeflateWroteWholeAndInStretches) {
  const Bytes raw = repeats(60000);
  struct Coding {
    int level;
    int strategy;
  };
  for (const int window_bits : {9, 10, 12, 14}) {
    for (const Coding coding : {Coding{0, Z_DEFAULT_STRATEGY}, Coding{1, Z_DEFAULT_STRATEGY}, Coding{9, Z_DEFAULT_STRATEGY},
                                Coding{6, Z_RLE}, Coding{6, Z_FIXED}}) {
      SCOPED_TRACE(testing::Message() << "window bits " << window_bits << ", level " << coding.level << ", strategy "
                                      << coding.strategy);
      const Bytes packed = deflate(raw, window_bits, coding.level, coding.strategy);
      // Whole, and split into pieces of 7 bytes.
      std::vector<std::span<const std::uint8_t>> pieces;
      for (std::size_t at = 0; at < packed.size(); at += 7)
        pieces.emplace_back(packed.data() + at, std::min<std::size_t>(7, packed.size() - at));
      const std::span<const std::uint8_t> whole_piece[] = {packed};
      for (const auto split : {std::span<const std::span<const std::uint8_t>>(whole_piece),
                               std::span<const std::span<const std::uint8_t>>(pieces)}) {
        Bytes whole(raw.size());
        ASSERT_EQ(inflate_within_window(split, whole.data(), whole.size()), WindowInflate::Done);
        EXPECT_TRUE(whole == raw) << "the whole inflate differs";
        Bytes stretches;
        ASSERT_EQ(inflate_in_stretches(split, raw.size(), stretches), WindowInflate::Done);
        EXPECT_TRUE(stretches == raw) << "the inflate in stretches differs";
      }
      // A limit under the data, or over it, as the whole inflate judges the same buffer.
      Bytes out;
      EXPECT_EQ(inflate_in_stretches(whole_piece, raw.size() - 1, out), WindowInflate::TooLong);
      Bytes shorter(raw.size() - 1);
      EXPECT_EQ(inflate_within_window(whole_piece, shorter.data(), shorter.size()), WindowInflate::TooLong);
      out.clear();
      EXPECT_EQ(inflate_in_stretches(whole_piece, raw.size() + 1, out), WindowInflate::Done);
      EXPECT_EQ(out.size(), raw.size());
      // Damage the reader meets in a later stretch: the check value, and the data cut short.
      Bytes damaged = packed;
      damaged.back() ^= 1;
      const std::span<const std::uint8_t> damaged_piece[] = {damaged};
      out.clear();
      EXPECT_EQ(inflate_in_stretches(damaged_piece, raw.size(), out), WindowInflate::Damaged);
      const std::span<const std::uint8_t> cut_piece[] = {std::span<const std::uint8_t>(packed).first(packed.size() / 2)};
      out.clear();
      EXPECT_EQ(inflate_in_stretches(cut_piece, raw.size(), out), WindowInflate::Damaged);
    }
  }
}

}  // namespace window_inflate_test
