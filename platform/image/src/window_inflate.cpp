// An inflate of our own for the streams whose header names a window smaller than their data,
// where neither library inflate bounds a copy by the declared window (each takes any distance back
// to the start of its output). Codes of up to FAST_BITS bits are found in one table look-up, longer
// ones bit by bit; each copy's distance is compared with the window before it is made.
#include "window_inflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace platform::image::detail {

namespace {

constexpr int MAX_BITS = 15;
constexpr int FAST_BITS = 10;

// The stream's bits, least significant first, across the pieces.
class BitReader {
 public:
  explicit BitReader(std::span<const std::span<const std::uint8_t>> pieces)
      : pieces_(pieces), current_(pieces.empty() ? std::span<const std::uint8_t>() : pieces[0]) {}

  // The next `count` bits (at most 32), or false when the data runs out.
  bool bits(int count, std::uint32_t& value) {
    if (held_ < count) refill();
    if (held_ < count) return false;
    value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
    buffer_ >>= count;
    held_ -= count;
    return true;
  }

  // Holds at least 56 bits unless the data ends first.
  [[gnu::always_inline]] void refill() {
    if (current_.size() - offset_ >= 8) {
      // Whole bytes from the piece, as many as fit beside the bits held.
      std::uint64_t word = 0;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, current_.data() + offset_, 8);
      } else {
        for (int i = 0; i < 8; ++i) word |= std::uint64_t{current_[offset_ + static_cast<std::size_t>(i)]} << (8 * i);
      }
      const int bytes = (63 - held_) / 8;
      const int bits = bytes * 8;
      buffer_ |= (word & ((std::uint64_t{1} << bits) - 1)) << held_;
      held_ += bits;
      offset_ += static_cast<std::size_t>(bytes);
      return;
    }
    while (held_ <= 56) {
      std::uint8_t byte = 0;
      if (!next_byte(byte)) return;
      buffer_ |= std::uint64_t{byte} << held_;
      held_ += 8;
    }
  }

  // The next bits without taking them (zeros past the data's end), and how many there are.
  [[nodiscard]] std::uint32_t peek() const { return static_cast<std::uint32_t>(buffer_); }
  [[nodiscard]] int held() const { return held_; }
  void consume(int count) {
    buffer_ >>= count;
    held_ -= count;
  }

  // Drops the bits up to the next byte boundary.
  void align() {
    const int drop = held_ % 8;
    buffer_ >>= drop;
    held_ -= drop;
  }

  // Copies the next `count` whole bytes to `to` (after `align`).
  bool copy(std::uint8_t* to, std::size_t count) {
    while (count > 0 && held_ >= 8) {
      *to++ = static_cast<std::uint8_t>(buffer_);
      buffer_ >>= 8;
      held_ -= 8;
      --count;
    }
    while (count > 0) {
      while (offset_ == current_.size()) {
        if (piece_ + 1 >= pieces_.size()) return false;
        current_ = pieces_[++piece_];
        offset_ = 0;
      }
      const std::size_t left = current_.size() - offset_;
      const std::size_t take = count < left ? count : left;
      std::memcpy(to, current_.data() + offset_, take);
      to += take;
      offset_ += take;
      count -= take;
    }
    return true;
  }

 private:
  bool next_byte(std::uint8_t& byte) {
    while (offset_ == current_.size()) {
      if (piece_ + 1 >= pieces_.size()) return false;
      current_ = pieces_[++piece_];
      offset_ = 0;
    }
    byte = current_[offset_++];
    return true;
  }

  std::span<const std::span<const std::uint8_t>> pieces_;
  std::span<const std::uint8_t> current_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
  std::uint64_t buffer_ = 0;
  int held_ = 0;
};

// A canonical code: how many codes of each length, and the symbols in code order.
struct Code {
  std::array<std::uint16_t, MAX_BITS + 1> count{};
  std::array<std::uint16_t, 288> symbol{};
  // Indexed by the next FAST_BITS bits: the symbol whose code they start with in the low 12 bits
  // and the code's length above them, or 0 where the code is longer.
  std::array<std::uint16_t, 1U << FAST_BITS> fast{};
};

// Which codes that leave some bit patterns unused a block may have, as the library inflates
// judge them: none for the code of the code lengths; for the literal and distance codes one of a
// single symbol of one bit; any for the fixed codes (whose distance code lists 30 of 32).
enum class Incomplete : std::uint8_t { Refused, OneBitCode, Kept };

// Builds the code of `n` lengths; false when it is over-subscribed, or incomplete beyond `rule`.
// A code with no symbols at all is kept: a block that uses it is refused when it does.
bool build(Code& code, const std::uint8_t* lengths, int n, Incomplete rule) {
  code.count.fill(0);
  for (int i = 0; i < n; ++i) ++code.count[lengths[i]];
  int left = 1;
  int longest = 0;
  for (int len = 1; len <= MAX_BITS; ++len) {
    left = left * 2 - code.count[len];
    if (left < 0) return false;
    if (code.count[len] != 0) longest = len;
  }
  if (left > 0 && longest != 0 && rule != Incomplete::Kept && !(rule == Incomplete::OneBitCode && longest == 1))
    return false;
  std::array<std::uint16_t, MAX_BITS + 1> offsets{};
  for (int len = 1; len < MAX_BITS; ++len) offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + code.count[len]);
  for (int i = 0; i < n; ++i) {
    if (lengths[i] != 0) code.symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
  }
  // The canonical codes, first code of each length on, stored bit-reversed as the stream sends
  // them (first bit lowest).
  code.fast.fill(0);
  std::array<std::uint32_t, MAX_BITS + 2> next{};
  for (int len = 1; len <= MAX_BITS; ++len) next[len + 1] = (next[len] + code.count[len]) << 1;
  for (int i = 0; i < n; ++i) {
    const int len = lengths[i];
    if (len == 0) continue;
    const std::uint32_t value = next[len]++;
    if (len > FAST_BITS) continue;
    std::uint32_t reversed = 0;
    for (int b = 0; b < len; ++b) reversed |= ((value >> b) & 1U) << (len - 1 - b);
    for (std::uint32_t fill = reversed; fill < (1U << FAST_BITS); fill += 1U << len)
      code.fast[fill] = static_cast<std::uint16_t>(len << 12 | i);
  }
  return true;
}

// The next symbol of `code` whose code is longer than FAST_BITS (or runs past the data's end), bit
// by bit, or -1 when the data runs out or the bits name no symbol.
[[gnu::noinline]] int decode_slowly(BitReader& in, const Code& code) {
  int value = 0;
  int first = 0;
  int index = 0;
  for (int len = 1; len <= MAX_BITS; ++len) {
    std::uint32_t bit = 0;
    if (!in.bits(1, bit)) return -1;
    value |= static_cast<int>(bit);
    const int count = code.count[len];
    if (value - count < first) return code.symbol[index + (value - first)];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

// The next symbol of `code`, or -1 when the data runs out or the bits name no symbol.
[[gnu::always_inline]] inline int decode(BitReader& in, const Code& code) {
  if (in.held() < MAX_BITS) in.refill();
  const std::uint16_t entry = code.fast[in.peek() & ((1U << FAST_BITS) - 1)];
  const int length = entry >> 12;
  if (length != 0 && length <= in.held()) {
    in.consume(length);
    return entry & 0xfff;
  }
  return decode_slowly(in, code);
}

constexpr std::uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DISTANCE_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The inflate's state: the output, the bytes produced so far and the window they may be copied
// from.
struct Walk {
  BitReader in;
  std::uint8_t* out = nullptr;
  std::size_t size = 0;
  std::size_t produced = 0;
  std::size_t window = 0;
};

enum class Step : std::uint8_t { Go, TooFar, Unread, TooLong };

// The symbols of one coded block, up to its end.
Step walk_block(Walk& walk, const Code& lengths, const Code& distances) {
  for (;;) {
    const int symbol = decode(walk.in, lengths);
    if (symbol < 0 || symbol > 285) return Step::Unread;
    if (symbol < 256) {
      if (walk.produced == walk.size) return Step::TooLong;
      walk.out[walk.produced++] = static_cast<std::uint8_t>(symbol);
    } else if (symbol == 256) {
      return Step::Go;
    } else {
      const int l = symbol - 257;
      std::uint32_t extra = 0;
      if (!walk.in.bits(LENGTH_EXTRA[l], extra)) return Step::Unread;
      const std::uint32_t length = LENGTH_BASE[l] + extra;
      const int d = decode(walk.in, distances);
      if (d < 0 || d > 29) return Step::Unread;
      if (!walk.in.bits(DISTANCE_EXTRA[d], extra)) return Step::Unread;
      const std::uint32_t distance = DISTANCE_BASE[d] + extra;
      if (distance > walk.produced || distance > walk.window) return Step::TooFar;
      if (length > walk.size - walk.produced) return Step::TooLong;
      std::uint8_t* to = walk.out + walk.produced;
      const std::uint8_t* from = to - distance;
      if (distance >= 8 && walk.size - walk.produced >= std::size_t{length} + 8) {
        // Eight bytes at a time, the last word running past the copy into room still to be
        // written; a distance of 8 or more keeps each word's source already written.
        for (std::uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
      } else {
        for (std::uint32_t i = 0; i < length; ++i) to[i] = from[i];  // the copy may overlap itself
      }
      walk.produced += length;
    }
  }
}

Step walk_stored(Walk& walk) {
  walk.in.align();
  std::uint32_t length = 0;
  std::uint32_t complement = 0;
  if (!walk.in.bits(16, length) || !walk.in.bits(16, complement) || (length ^ 0xffffU) != complement)
    return Step::Unread;
  if (length > walk.size - walk.produced) return Step::TooLong;
  if (!walk.in.copy(walk.out + walk.produced, length)) return Step::Unread;
  walk.produced += length;
  return Step::Go;
}

Step walk_fixed(Walk& walk) {
  static const auto codes = [] {
    std::array<Code, 2> built{};
    std::array<std::uint8_t, 288> lengths{};
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    build(built[0], lengths.data(), 288, Incomplete::Kept);
    lengths.fill(5);
    build(built[1], lengths.data(), 30, Incomplete::Kept);
    return built;
  }();
  return walk_block(walk, codes[0], codes[1]);
}

Step walk_dynamic(Walk& walk) {
  std::uint32_t hlit = 0;
  std::uint32_t hdist = 0;
  std::uint32_t hclen = 0;
  if (!walk.in.bits(5, hlit) || !walk.in.bits(5, hdist) || !walk.in.bits(4, hclen)) return Step::Unread;
  const int lit_count = static_cast<int>(hlit) + 257;
  const int dist_count = static_cast<int>(hdist) + 1;
  if (lit_count > 286 || dist_count > 30) return Step::Unread;
  static constexpr std::uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> code_lengths{};
  for (std::uint32_t i = 0; i < hclen + 4; ++i) {
    std::uint32_t value = 0;
    if (!walk.in.bits(3, value)) return Step::Unread;
    code_lengths[ORDER[i]] = static_cast<std::uint8_t>(value);
  }
  Code lengths_code;
  if (!build(lengths_code, code_lengths.data(), 19, Incomplete::Refused)) return Step::Unread;
  std::array<std::uint8_t, 286 + 30> lengths{};
  for (int i = 0; i < lit_count + dist_count;) {
    const int symbol = decode(walk.in, lengths_code);
    if (symbol < 0) return Step::Unread;
    if (symbol < 16) {
      lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint32_t repeat = 0;
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0 || !walk.in.bits(2, repeat)) return Step::Unread;
      value = lengths[static_cast<std::size_t>(i - 1)];
      repeat += 3;
    } else if (symbol == 17) {
      if (!walk.in.bits(3, repeat)) return Step::Unread;
      repeat += 3;
    } else {
      if (!walk.in.bits(7, repeat)) return Step::Unread;
      repeat += 11;
    }
    if (i + static_cast<int>(repeat) > lit_count + dist_count) return Step::Unread;
    for (std::uint32_t r = 0; r < repeat; ++r) lengths[static_cast<std::size_t>(i++)] = value;
  }
  if (lengths[256] == 0) return Step::Unread;  // no end of block
  Code literal_code;
  Code distance_code;
  if (!build(literal_code, lengths.data(), lit_count, Incomplete::OneBitCode) ||
      !build(distance_code, lengths.data() + lit_count, dist_count, Incomplete::OneBitCode))
    return Step::Unread;
  return walk_block(walk, literal_code, distance_code);
}

}  // namespace

WindowInflate inflate_within_window(std::span<const std::span<const std::uint8_t>> pieces, std::uint8_t* out,
                                    std::size_t size) {
  Walk walk{BitReader(pieces)};
  walk.out = out;
  walk.size = size;
  std::uint32_t cmf = 0;
  std::uint32_t flg = 0;
  if (!walk.in.bits(8, cmf) || !walk.in.bits(8, flg)) return WindowInflate::Damaged;
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (cmf << 8 | flg) % 31 != 0 || (flg & 0x20) != 0)
    return WindowInflate::Damaged;
  walk.window = std::size_t{1} << ((cmf >> 4) + 8);
  for (std::uint32_t last = 0; last == 0;) {
    std::uint32_t type = 0;
    if (!walk.in.bits(1, last) || !walk.in.bits(2, type)) return WindowInflate::Damaged;
    Step step = Step::Unread;
    if (type == 0) {
      step = walk_stored(walk);
    } else if (type == 1) {
      step = walk_fixed(walk);
    } else if (type == 2) {
      step = walk_dynamic(walk);
    }
    switch (step) {
      case Step::Go:
        break;
      case Step::TooFar:
        return WindowInflate::TooFar;
      case Step::TooLong:
        return WindowInflate::TooLong;
      case Step::Unread:
        return WindowInflate::Damaged;
    }
  }
  // The check value: the Adler-32 of the data, most significant byte first, after the last block.
  walk.in.align();
  std::uint32_t check = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t byte = 0;
    if (!walk.in.bits(8, byte)) return WindowInflate::Damaged;
    check = check << 8 | byte;
  }
  if (libdeflate_adler32(1, out, walk.produced) != check) return WindowInflate::Damaged;
  return walk.produced == size ? WindowInflate::Done : WindowInflate::Short;
}

}  // namespace platform::image::detail
