#include "platform/base/escape.hpp"

#include "platform/base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace platform::base {

namespace {

constexpr char HEX_LOWER[] = "0123456789abcdef";
constexpr char HEX_UPPER[] = "0123456789ABCDEF";

// Whether `byte` may stand as it is without a closer look: printable ASCII, or a line feed or tab
// that the mode keeps. Everything else (controls, DEL, the quote and backslash of the quoted
// form, the lead byte of any non-ASCII sequence) is looked at.
bool plain(unsigned char byte, Escape escape) noexcept {
  if (byte >= 0x20 && byte < 0x7F) return escape != Escape::Quoted || (byte != '"' && byte != '\\');
  return escape == Escape::KeepLines && (byte == '\n' || byte == '\t');
}

void append_code(std::string& out, unsigned code) {
  out += "\\u{";
  if (code >= 0x10) out += HEX_LOWER[code >> 4];
  out += HEX_LOWER[code & 0xF];
  out += '}';
}

// Appends the escape of the character at `i` (which `plain` turned away) and returns the bytes
// it took.
std::size_t append_one(std::string& out, std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte >= 0x80) {
    const Utf8Sequence sequence = read_utf8_sequence(text, i);
    if (!sequence.whole) {
      for (std::size_t k = 0; k < sequence.taken; ++k) {
        const auto bad = static_cast<unsigned char>(text[i + k]);
        out += "\\x";
        out += HEX_UPPER[bad >> 4];
        out += HEX_UPPER[bad & 0xF];
      }
      return sequence.taken;
    }
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (byte == 0xC2 && second < 0xA0) {
      append_code(out, second);
    } else {
      out.append(text.data() + i, sequence.taken);
    }
    return sequence.taken;
  }
  switch (byte) {
    case '\0':
      out += "\\0";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '"':
    case '\\':
      out += '\\';
      out += static_cast<char>(byte);
      break;
    default:
      append_code(out, byte);
  }
  return 1;
}

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Whether one of the eight bytes of `word` is below 0x20 or above 0x7E: a control character, DEL,
// or a byte of a non-ASCII sequence. (The two classic word-at-a-time tests, for "a byte less than
// n" and "a byte more than n"; each is exact for whether any byte qualifies.)
bool word_may_need_escape(std::uint64_t word) noexcept {
  const std::uint64_t below = (word - ONES * 0x20) & ~word & HIGHS;
  const std::uint64_t above = ((word + ONES * (127 - 0x7E)) | word) & HIGHS;
  return (below | above) != 0;
}

// The first byte of `text` from `i` on that `plain` turns away, or the text's size. Eight bytes at
// a time while they are all printable ASCII.
std::size_t plain_run_end(std::string_view text, std::size_t i, Escape escape) noexcept {
  const std::size_t size = text.size();
  if (escape != Escape::Quoted) {
    while (i + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      if (word_may_need_escape(word)) break;
      i += 8;
    }
  }
  while (i < size && plain(static_cast<unsigned char>(text[i]), escape)) ++i;
  return i;
}

}  // namespace

bool needs_escape(std::string_view text, Escape escape) noexcept {
  for (std::size_t i = plain_run_end(text, 0, escape); i < text.size(); i = plain_run_end(text, i, escape)) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) return true;
    const Utf8Sequence sequence = read_utf8_sequence(text, i);
    if (!sequence.whole) return true;
    if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
    i += sequence.taken;
  }
  return false;
}

void append_escaped(std::string& out, std::string_view text, Escape escape) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = plain_run_end(text, i, escape);
    out.append(text.data() + i, run - i);
    if (run == text.size()) return;
    i = run + append_one(out, text, run);
  }
}

std::string escaped(std::string_view text, Escape escape) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, escape);
  return out;
}

}  // namespace platform::base
