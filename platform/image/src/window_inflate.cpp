// An inflate of our own for the streams whose header names a window smaller than their data,
// where neither library inflate bounds a copy by the declared window (each takes any distance back
// to the start of its output). Codes of up to FAST_BITS bits are found in one table look-up, longer
// ones bit by bit; each copy's distance is compared with the window before it is made. The stream
// is read as a state machine that can stop between symbols (or inside a stored block) when its
// buffer is full and go on in the next, so a reader can take the data a buffer at a time.
#include "window_inflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstddef>
#include <cstring>

namespace platform::image::detail {

// Named rather than anonymous: the stream state of `WindowInflater`, a class with linkage, is
// made of them.
namespace window_parts {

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
      // The word's bytes past those taken land above the bits held: they are the bytes the next
      // refill puts there again, so they need no masking.
      buffer_ |= word << held_;
      offset_ += static_cast<std::size_t>((63 - held_) / 8);
      held_ |= 56;
      return;
    }
    while (held_ <= 56) {
      std::uint8_t byte = 0;
      if (!next_byte(byte)) return;
      buffer_ |= std::uint64_t{byte} << held_;
      held_ += 8;
    }
  }

  // The next bits without taking them (past those held, the stream's next bits or zeros), and how
  // many are held.
  [[nodiscard]] std::uint32_t peek() const { return static_cast<std::uint32_t>(buffer_); }
  [[nodiscard]] int held() const { return held_; }
  // The next `count` bits, when at least that many are held.
  [[nodiscard]] std::uint32_t take(int count) {
    const auto value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
    consume(count);
    return value;
  }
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
    // The bytes are read from the piece from here on: what a refill left above the bits held
    // would be stale.
    if (count > 0) buffer_ = 0;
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

// The symbol of `code` whose code, longer than FAST_BITS, starts the bits `bits` (first bit
// lowest): the symbol with its code's length above bit 16, or -1 when they name none. It takes
// the bits by value, so that the caller's reader can stay in registers.
[[gnu::noinline]] int decode_long(std::uint32_t bits, const Code& code) {
  int value = 0;
  int first = 0;
  int index = 0;
  for (int len = 1; len <= MAX_BITS; ++len) {
    value |= static_cast<int>((bits >> (len - 1)) & 1U);
    const int count = code.count[len];
    if (value - count < first) return len << 16 | code.symbol[index + (value - first)];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

// The next symbol of `code` when at least MAX_BITS bits are held, or -1.
[[gnu::always_inline]] inline int decode_held(BitReader& in, const Code& code) {
  const std::uint16_t entry = code.fast[in.peek() & ((1U << FAST_BITS) - 1)];
  const int length = entry >> 12;
  if (length != 0) {
    in.consume(length);
    return entry & 0xfff;
  }
  const int found = decode_long(in.peek(), code);
  if (found < 0) return -1;
  in.consume(found >> 16);
  return found & 0xffff;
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

// Where the output goes: the buffer, the bytes in it so far and the window they may be copied
// from. `earlier` bytes were given before the buffer's start; a symbol that starts past `stop`
// leaves the rest of the block for the next buffer.
struct Walk {
  BitReader in;
  std::uint8_t* out = nullptr;
  std::size_t size = 0;
  std::size_t produced = 0;
  std::size_t earlier = 0;
  std::size_t window = 0;
  std::size_t stop = SIZE_MAX;
};

// Room a symbol may need past the buffer's fill point: the longest copy and the block the fast
// copies write past its end.
constexpr std::size_t COPY_BLOCK = 16;
constexpr std::size_t SYMBOL_ROOM = 258 + 2 * COPY_BLOCK;

enum class Step : std::uint8_t { Go, TooFar, Unread, TooLong, Full };

// `length` bytes copied from `distance` back, which may overlap the bytes being written. With
// `room_for_blocks` the copy is made in blocks of COPY_BLOCK bytes (two at a time where they do
// not overlap), the last running up to 2 * COPY_BLOCK bytes past the copy into room still to be
// written.
[[gnu::always_inline]] inline void copy_back(std::uint8_t* to, std::uint32_t distance, std::uint32_t length,
                                             bool room_for_blocks) {
  const std::uint8_t* from = to - distance;
  if (!room_for_blocks) {
    for (std::uint32_t i = 0; i < length; ++i) to[i] = from[i];
    return;
  }
  if (distance >= 2 * COPY_BLOCK) {
    // Two blocks at a time, each block's source already written.
    for (std::uint32_t i = 0; i < length; i += 2 * COPY_BLOCK) std::memcpy(to + i, from + i, 2 * COPY_BLOCK);
    return;
  }
  if (distance >= COPY_BLOCK) {
    for (std::uint32_t i = 0; i < length; i += COPY_BLOCK) std::memcpy(to + i, from + i, COPY_BLOCK);
    return;
  }
  if (distance == 1) {
    // A run of one byte.
    std::uint8_t run[COPY_BLOCK];
    std::memset(run, *from, COPY_BLOCK);
    for (std::uint32_t i = 0; i < length; i += 2 * COPY_BLOCK) {
      std::memcpy(to + i, run, COPY_BLOCK);
      std::memcpy(to + i + COPY_BLOCK, run, COPY_BLOCK);
    }
    return;
  }
  // A shorter distance repeats the last `distance` bytes: the first block is made a byte at a
  // time, and then that block of whole periods (and the start of the next) is written a whole
  // number of periods apart, so a run of a 3-byte pixel takes a store per 15 bytes.
  for (std::uint32_t i = 0; i < COPY_BLOCK; ++i) to[i] = from[i];
  std::uint8_t period[COPY_BLOCK];
  std::memcpy(period, to, COPY_BLOCK);
  const std::uint32_t step = COPY_BLOCK - COPY_BLOCK % distance;
  for (std::uint32_t i = step; i < length; i += step) std::memcpy(to + i, period, COPY_BLOCK);
}

// A literal (0 to 255), the end of the block (256) or a copy (257, with its length and distance),
// or -1 where the bits name no symbol or the data runs out.
struct Symbol {
  int symbol = -1;
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
};

// The next symbol read with every check, for the end of the data, where fewer bits than a copy's
// may be held.
[[gnu::noinline]] Symbol read_checked(BitReader& in, const Code& lengths, const Code& distances) {
  const int symbol = decode(in, lengths);
  if (symbol < 0 || symbol > 285) return {};
  if (symbol < 257) return {symbol};
  const int l = symbol - 257;
  std::uint32_t extra = 0;
  if (!in.bits(LENGTH_EXTRA[l], extra)) return {};
  const std::uint32_t length = LENGTH_BASE[l] + extra;
  const int d = decode(in, distances);
  if (d < 0 || d > 29 || !in.bits(DISTANCE_EXTRA[d], extra)) return {};
  return {257, length, DISTANCE_BASE[d] + extra};
}

// The symbols of one coded block, up to its end, or up to a symbol that starts past `stop`. The
// reader and the fill point are kept in locals for the loop: stores of output bytes may alias
// anything in memory, and would make the compiler reload them after every byte.
Step walk_block(Walk& walk, const Code& lengths, const Code& distances) {
  BitReader in = walk.in;
  std::size_t produced = walk.produced;
  std::uint8_t* const out = walk.out;
  const std::size_t size = walk.size;
  const std::size_t stop = walk.stop;
  const std::size_t earlier = walk.earlier;
  const std::size_t window = walk.window;
  const auto leave = [&](Step step) {
    walk.in = in;
    walk.produced = produced;
    return step;
  };
  for (;;) {
    if (produced > stop) return leave(Step::Full);
    // A length code, its extra bits, a distance code and its extra bits take at most 48 bits:
    // with that many held the symbol is read without looking for the data's end.
    in.refill();
    Symbol next;
    if (in.held() >= 48) {
      next.symbol = decode_held(in, lengths);
      if (next.symbol > 256 && next.symbol <= 285) {
        const int l = next.symbol - 257;
        next.length = LENGTH_BASE[l] + in.take(LENGTH_EXTRA[l]);
        const int d = decode_held(in, distances);
        if (d < 0 || d > 29) return leave(Step::Unread);
        next.distance = DISTANCE_BASE[d] + in.take(DISTANCE_EXTRA[d]);
        next.symbol = 257;
      }
    } else {
      walk.in = in;
      next = read_checked(walk.in, lengths, distances);
      in = walk.in;
    }
    if (next.symbol < 0 || next.symbol > 257) return leave(Step::Unread);
    if (next.symbol < 256) {
      if (produced == size) return leave(Step::TooLong);
      out[produced++] = static_cast<std::uint8_t>(next.symbol);
    } else if (next.symbol == 256) {
      return leave(Step::Go);
    } else {
      // The window bounds the copy, and so do the bytes given so far.
      if (next.distance > std::min(window, earlier + produced)) return leave(Step::TooFar);
      if (next.length > size - produced) return leave(Step::TooLong);
      copy_back(out + produced, next.distance, next.length, size - produced >= std::size_t{next.length} + 2 * COPY_BLOCK);
      produced += next.length;
    }
  }
}

const std::array<Code, 2>& fixed_codes() {
  static const auto codes = [] {
    std::array<Code, 2> built{};
    std::array<std::uint8_t, 288> lengths{};
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    build(built[0], lengths.data(), 288, Incomplete::Kept);
    lengths.fill(5);
    build(built[1], lengths.data(), 30, Incomplete::Kept);
    return built;
  }();
  return codes;
}

// The code tables of a dynamic block, read from its header.
Step read_dynamic(BitReader& in, Code& literal_code, Code& distance_code) {
  std::uint32_t hlit = 0;
  std::uint32_t hdist = 0;
  std::uint32_t hclen = 0;
  if (!in.bits(5, hlit) || !in.bits(5, hdist) || !in.bits(4, hclen)) return Step::Unread;
  const int lit_count = static_cast<int>(hlit) + 257;
  const int dist_count = static_cast<int>(hdist) + 1;
  if (lit_count > 286 || dist_count > 30) return Step::Unread;
  static constexpr std::uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> code_lengths{};
  for (std::uint32_t i = 0; i < hclen + 4; ++i) {
    std::uint32_t value = 0;
    if (!in.bits(3, value)) return Step::Unread;
    code_lengths[ORDER[i]] = static_cast<std::uint8_t>(value);
  }
  Code lengths_code;
  if (!build(lengths_code, code_lengths.data(), 19, Incomplete::Refused)) return Step::Unread;
  std::array<std::uint8_t, 286 + 30> lengths{};
  for (int i = 0; i < lit_count + dist_count;) {
    const int symbol = decode(in, lengths_code);
    if (symbol < 0) return Step::Unread;
    if (symbol < 16) {
      lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint32_t repeat = 0;
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0 || !in.bits(2, repeat)) return Step::Unread;
      value = lengths[static_cast<std::size_t>(i - 1)];
      repeat += 3;
    } else if (symbol == 17) {
      if (!in.bits(3, repeat)) return Step::Unread;
      repeat += 3;
    } else {
      if (!in.bits(7, repeat)) return Step::Unread;
      repeat += 11;
    }
    if (i + static_cast<int>(repeat) > lit_count + dist_count) return Step::Unread;
    for (std::uint32_t r = 0; r < repeat; ++r) lengths[static_cast<std::size_t>(i++)] = value;
  }
  if (lengths[256] == 0) return Step::Unread;  // no end of block
  if (!build(literal_code, lengths.data(), lit_count, Incomplete::OneBitCode) ||
      !build(distance_code, lengths.data() + lit_count, dist_count, Incomplete::OneBitCode))
    return Step::Unread;
  return Step::Go;
}

// The stream's progress between buffers: where in the stream the reading stands (the header,
// between blocks, inside a coded or a stored block, the check value), and the block's codes.
struct Stream {
  enum class Phase : std::uint8_t { Header, Block, Coded, Stored, Check, Ended, Failed };

  Stream(std::span<const std::span<const std::uint8_t>> pieces, std::size_t limit) : walk{BitReader(pieces)}, limit(limit) {}

  WindowInflate run(std::uint8_t* out, std::size_t size, std::size_t kept);
  WindowInflate fail(WindowInflate why) {
    phase = Phase::Failed;
    failure = why;
    return why;
  }

  Walk walk;
  std::size_t limit;
  std::size_t given = 0;  // bytes given by the calls before this one
  Phase phase = Phase::Header;
  WindowInflate failure = WindowInflate::Damaged;
  bool last = false;
  const Code* literals = nullptr;
  const Code* distances = nullptr;
  std::uint32_t stored_left = 0;
  std::uint32_t adler = 1;
  Code literal_code;
  Code distance_code;
};

WindowInflate Stream::run(std::uint8_t* out, std::size_t size, std::size_t kept) {
  if (phase == Phase::Failed) return failure;
  if (phase == Phase::Ended) return WindowInflate::Done;
  walk.out = out;
  walk.produced = kept;
  walk.earlier = given - kept;
  // Where the stream must end when it ends in this buffer; otherwise the buffer is filled to
  // within a symbol's room of its end and the block goes on in the next one.
  const std::size_t left = limit - given;
  const bool limit_inside = left <= size - kept;
  walk.size = limit_inside ? kept + left : size;
  walk.stop = limit_inside ? SIZE_MAX : size - SYMBOL_ROOM;
  const auto account = [&] {
    adler = libdeflate_adler32(adler, out + kept, walk.produced - kept);
    given = walk.earlier + walk.produced;
  };
  for (;;) {
    switch (phase) {
      case Phase::Header: {
        std::uint32_t cmf = 0;
        std::uint32_t flg = 0;
        if (!walk.in.bits(8, cmf) || !walk.in.bits(8, flg)) return fail(WindowInflate::Damaged);
        if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (cmf << 8 | flg) % 31 != 0 || (flg & 0x20) != 0)
          return fail(WindowInflate::Damaged);
        walk.window = std::size_t{1} << ((cmf >> 4) + 8);
        phase = Phase::Block;
        break;
      }
      case Phase::Block: {
        if (last) {
          phase = Phase::Check;
          break;
        }
        std::uint32_t is_last = 0;
        std::uint32_t type = 0;
        if (!walk.in.bits(1, is_last) || !walk.in.bits(2, type)) return fail(WindowInflate::Damaged);
        last = is_last != 0;
        if (type == 0) {
          walk.in.align();
          std::uint32_t length = 0;
          std::uint32_t complement = 0;
          if (!walk.in.bits(16, length) || !walk.in.bits(16, complement) || (length ^ 0xffffU) != complement)
            return fail(WindowInflate::Damaged);
          stored_left = length;
          phase = Phase::Stored;
        } else if (type == 1) {
          literals = &fixed_codes()[0];
          distances = &fixed_codes()[1];
          phase = Phase::Coded;
        } else if (type == 2) {
          if (read_dynamic(walk.in, literal_code, distance_code) != Step::Go) return fail(WindowInflate::Damaged);
          literals = &literal_code;
          distances = &distance_code;
          phase = Phase::Coded;
        } else {
          return fail(WindowInflate::Damaged);
        }
        break;
      }
      case Phase::Coded:
        switch (walk_block(walk, *literals, *distances)) {
          case Step::Go:
            phase = Phase::Block;
            break;
          case Step::Full:
            account();
            return WindowInflate::More;
          case Step::TooFar:
            return fail(WindowInflate::TooFar);
          case Step::TooLong:
            return fail(WindowInflate::TooLong);
          case Step::Unread:
          default:
            return fail(WindowInflate::Damaged);
        }
        break;
      case Phase::Stored: {
        const std::size_t room = walk.size - walk.produced;
        if (stored_left > room && limit_inside) return fail(WindowInflate::TooLong);
        const std::size_t take = std::min<std::size_t>(stored_left, room);
        if (!walk.in.copy(walk.out + walk.produced, take)) return fail(WindowInflate::Damaged);
        walk.produced += take;
        stored_left -= static_cast<std::uint32_t>(take);
        if (stored_left > 0) {
          account();
          return WindowInflate::More;
        }
        phase = Phase::Block;
        break;
      }
      case Phase::Check: {
        // The Adler-32 of the data, most significant byte first, after the last block.
        account();
        walk.in.align();
        std::uint32_t check = 0;
        for (int i = 0; i < 4; ++i) {
          std::uint32_t byte = 0;
          if (!walk.in.bits(8, byte)) return fail(WindowInflate::Damaged);
          check = check << 8 | byte;
        }
        if (adler != check) return fail(WindowInflate::Damaged);
        phase = Phase::Ended;
        return WindowInflate::Done;
      }
      case Phase::Ended:
        return WindowInflate::Done;
      case Phase::Failed:
      default:
        return failure;
    }
  }
}

}  // namespace window_parts

struct WindowInflater::State : window_parts::Stream {
  using Stream::Stream;
};

WindowInflate inflate_within_window(std::span<const std::span<const std::uint8_t>> pieces, std::uint8_t* out,
                                    std::size_t size) {
  // The whole output in one buffer: the stream must end in it, so the run never stops for room.
  WindowInflater::State state(pieces, size);
  const WindowInflate result = state.run(out, size, 0);
  if (result != WindowInflate::Done) return result;
  return state.walk.produced == size ? WindowInflate::Done : WindowInflate::Short;
}

WindowInflater::WindowInflater(std::span<const std::span<const std::uint8_t>> pieces, std::size_t limit)
    : state_(std::make_unique<State>(pieces, limit)) {}

WindowInflater::~WindowInflater() = default;

std::size_t WindowInflater::window() const { return state_->walk.window; }

WindowInflate WindowInflater::run(std::uint8_t* out, std::size_t size, std::size_t kept) {
  // A buffer that does not keep the window could let a copy read before its start.
  const bool keeps_the_window =
      kept <= state_->given && kept >= std::min(state_->walk.window, state_->given) && size >= kept && size - kept >= MIN_ROOM;
  assert(keeps_the_window);
  if (!keeps_the_window) return WindowInflate::Damaged;
  return state_->run(out, size, kept);
}

std::size_t WindowInflater::end() const { return state_->walk.produced; }

}  // namespace platform::image::detail
