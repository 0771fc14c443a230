#include "encoding.hpp"

#include "platform/base/utf8.hpp"

#include <array>
#include <initializer_list>

namespace platform::url::detail {
namespace {

// One bit per set; a byte is in a set when its mask holds that set's bit.
constexpr std::uint8_t bit(EncodeSet set) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set));
}

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  // Each set includes the ones before it except that the special query set is not part of the path
  // set: the path set holds the query set and its own extra bytes.
  auto add = [&table](unsigned char c, std::initializer_list<EncodeSet> sets) {
    for (EncodeSet set : sets) table[c] |= bit(set);
  };
  const std::initializer_list<EncodeSet> ALL = {EncodeSet::C0Control, EncodeSet::Fragment,
                                                EncodeSet::Query,     EncodeSet::SpecialQuery,
                                                EncodeSet::Path,      EncodeSet::Userinfo};
  for (unsigned c = 0; c < 0x20; ++c) add(static_cast<unsigned char>(c), ALL);
  for (unsigned c = 0x7F; c < 0x100; ++c) add(static_cast<unsigned char>(c), ALL);
  // Fragment: space " < > `
  for (unsigned char c : {' ', '"', '<', '>'}) {
    add(c, {EncodeSet::Fragment, EncodeSet::Query, EncodeSet::SpecialQuery, EncodeSet::Path,
            EncodeSet::Userinfo});
  }
  add('`', {EncodeSet::Fragment, EncodeSet::Path, EncodeSet::Userinfo});
  // Query: space " # < >
  add('#', {EncodeSet::Query, EncodeSet::SpecialQuery, EncodeSet::Path, EncodeSet::Userinfo});
  add('\'', {EncodeSet::SpecialQuery});
  // Path: the query set and ? ^ ` { }
  for (unsigned char c : {'?', '^', '{', '}'}) add(c, {EncodeSet::Path, EncodeSet::Userinfo});
  // Userinfo: the path set and / : ; = @ [ \ ] |
  for (unsigned char c : {'/', ':', ';', '=', '@', '[', '\\', ']', '|'}) add(c, {EncodeSet::Userinfo});
  return table;
}

constexpr std::array<std::uint8_t, 256> TABLE = make_table();

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) { return (TABLE[c] & bit(set)) != 0; }

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are ill formed.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const base::Utf8Sequence sequence = base::read_utf8_sequence(s, i);
  return sequence.whole ? sequence.taken : 0;
}

// Length of the maximal prefix of an ill-formed sequence at `i`, replaced by one U+FFFD.
std::size_t bad_prefix_length(std::string_view s, std::size_t i) {
  return base::read_utf8_sequence(s, i).taken;
}

}  // namespace

bool repair_utf8(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = sequence_length(text, i);
    if (len == 0) break;
    i += len;
  }
  if (i == text.size()) return false;
  out.reserve(text.size() + 8);
  out.append(text.substr(0, i));
  while (i < text.size()) {
    const std::size_t len = sequence_length(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad_prefix_length(text, i);
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return true;
}

}  // namespace platform::url::detail

namespace platform::url {

std::string percent_decode(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && detail::is_ascii_hex(text[i + 1]) &&
        detail::is_ascii_hex(text[i + 2])) {
      out += static_cast<char>(detail::hex_value(text[i + 1]) * 16 + detail::hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace platform::url
