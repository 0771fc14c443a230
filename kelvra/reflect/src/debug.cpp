#include <kelvra_reflect/debug.hpp>

#include <platform/base/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <utility>

namespace kelvra_reflect {

namespace {

// Byte length of the first `count` code points of `text` (all of it when it
// has fewer), and the number of code points counted.
std::pair<std::size_t, std::size_t> prefix_of(std::string_view text, std::size_t count) {
  std::size_t bytes = 0;
  std::size_t points = 0;
  while (bytes < text.size() && points < count) {
    // The first byte is taken unconditionally, so a stray continuation byte still counts as a
    // point and the loop always advances. For the bytes C3 A9 21 and a count of 1, the inner loop
    // also takes A9, giving 2 bytes and 1 point.
    ++bytes;
    while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
    ++points;
  }
  return {bytes, points};
}

// Both ends of a range are inclusive, so a single character is written as a pair of equal values.
bool in_ranges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  for (const auto& [first, last] : ranges) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

// Characters written as \u{..} in quoted text: controls, invisible format
// characters, private-use and non-characters, and the common combining marks
// (which would otherwise join the quote or the character before them).
bool is_escaped_code_point(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // Shortcut for common text: between the controls and U+0300 only the soft hyphen is escaped, so
  // most Latin characters never reach the range search.
  if (c < 0x300) return c == 0xAD;
  return in_ranges(
      c, {
             {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x0610, 0x061A},   {0x064B, 0x065F},
             {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},   {0x1AB0, 0x1AFF},
             {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},   {0x2060, 0x206F},   {0x20D0, 0x20FF},
             {0xD800, 0xDFFF}, {0xE000, 0xF8FF}, {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},
             {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF}, {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
         });
}

void append_escaped(std::string& out, char32_t c, char32_t quote) {
  switch (c) {
    case U'\\':
      out += "\\\\";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\0':
      out += "\\0";
      return;
    default:
      break;
  }
  // Only the quote that encloses the text gets a backslash: an apostrophe inside a string and a
  // double quote inside a character literal stay as they are.
  if (c == quote) {
    out.push_back('\\');
    out.push_back(static_cast<char>(c));
  } else if (is_escaped_code_point(c)) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    out += buffer;
  } else {
    platform::base::append_utf8(out, c);
  }
}

// Decodes one code point of UTF-8 at `i`; invalid bytes come out as U+FFFD.
char32_t decode(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The lead byte's high bits give the sequence length; 0 marks a continuation byte or a value
  // that cannot start a sequence.
  std::size_t length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
  if (length == 0 || i + length > text.size()) {
    // Failure skips a single byte, so decoding resumes at the next one and callers looping on the
    // index always make progress.
    ++i;
    return lead < 0x80 ? lead : 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For E2 82 AC the value goes 0x2, then 0x82, then 0x20AC.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return c;
}

template <class F>
std::string float_text_of(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const F magnitude = std::fabs(value);
  // Very small and very large magnitudes switch to exponent form, which also keeps the fixed form
  // short enough for the buffer. Zero is excluded so that it prints as 0.0.
  const bool scientific = magnitude != 0 && (magnitude < F(1e-4) || magnitude >= F(1e16));
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 scientific ? std::chars_format::scientific : std::chars_format::fixed);
  (void)ec;
  std::string text(buffer, end);
  if (scientific) {
    // "1e-07" -> "1e-7", "1.5e+20" -> "1.5e20".
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return mantissa + "e" + (negative ? "-" : "") + exponent;
  }
  // The shortest fixed form of a whole number has no point, so 3 would read like an integer; it
  // becomes 3.0.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

FmtResult Formatter::write_str(std::string_view text) {
  for (char c : text) {
    // Indentation is held back until a line gets its first character. Blank lines therefore carry
    // no trailing spaces, and the indent level that counts is the one in force when that character
    // is written.
    if (at_line_start_ && c != '\n') {
      out_->append(static_cast<std::size_t>(indent_) * 4, ' ');
      at_line_start_ = false;
    }
    out_->push_back(c);
    if (c == '\n') at_line_start_ = true;
  }
  return {};
}

FmtResult Formatter::pad(std::string_view text) {
  // Precision cuts the text to that many code points, not bytes, and does so before the width is
  // measured.
  if (options_.precision) text = text.substr(0, prefix_of(text, *options_.precision).first);
  const std::size_t points = prefix_of(text, std::numeric_limits<std::size_t>::max()).second;
  const std::size_t width = options_.width.value_or(0);
  if (points >= width) return write_str(text);
  const std::size_t padding = width - points;
  std::size_t before = 0;
  switch (options_.align.value_or(Align::Left)) {
    case Align::Left:
      before = 0;
      break;
    case Align::Right:
      before = padding;
      break;
    case Align::Center:
      // An odd remainder goes to the right: "abc" centered in width 6 has padding 3, so 1 fill
      // goes before and 2 after.
      before = padding / 2;
      break;
  }
  std::string fill;
  platform::base::append_utf8(fill, options_.fill);
  for (std::size_t i = 0; i < before; ++i) (void)write_str(fill);
  (void)write_str(text);
  for (std::size_t i = before; i < padding; ++i) (void)write_str(fill);
  return {};
}

// Like pad, but the caller chooses the default alignment and precision is ignored, because cutting
// the text here would drop digits.
FmtResult Formatter::pad_number(std::string_view text, Align default_align) {
  const std::size_t points = prefix_of(text, std::numeric_limits<std::size_t>::max()).second;
  const std::size_t width = options_.width.value_or(0);
  if (points >= width) return write_str(text);
  const std::size_t padding = width - points;
  std::size_t before = padding;
  switch (options_.align.value_or(default_align)) {
    case Align::Left:
      before = 0;
      break;
    case Align::Right:
      before = padding;
      break;
    case Align::Center:
      before = padding / 2;
      break;
  }
  std::string fill;
  platform::base::append_utf8(fill, options_.fill);
  for (std::size_t i = 0; i < before; ++i) (void)write_str(fill);
  (void)write_str(text);
  for (std::size_t i = before; i < padding; ++i) (void)write_str(fill);
  return {};
}

DebugStruct Formatter::debug_struct(std::string_view name) { return DebugStruct(*this, name); }
DebugTuple Formatter::debug_tuple(std::string_view name) { return DebugTuple(*this, name); }
DebugList Formatter::debug_list() { return DebugList(*this, '[', ']'); }
DebugList Formatter::debug_set() { return DebugList(*this, '{', '}'); }
DebugMap Formatter::debug_map() { return DebugMap(*this); }

DebugStruct::DebugStruct(Formatter& f, std::string_view name) : f_(f), result_(f.write_str(name)) {}

FmtResult DebugStruct::begin_entry(std::string_view name) {
  FmtResult r;
  // In the alternate form an entry must end its own line before the next begin_entry or finish,
  // since neither writes that newline.
  if (f_.alternate()) {
    if (!has_fields_) r = f_.write_str(" {\n");
    if (r) {
      // The deeper indent covers just the field name and ends with this block, so a value spanning
      // several lines needs its own scope.
      IndentScope indent(f_);
      r = f_.write_str(name);
      if (r) r = f_.write_str(": ");
    }
  } else {
    r = f_.write_str(has_fields_ ? ", " : " { ");
    if (r) r = f_.write_str(name);
    if (r) r = f_.write_str(": ");
  }
  has_fields_ = true;
  return r;
}

FmtResult DebugStruct::finish() {
  // Without fields no brace was ever opened, so the bare name is the whole output. An earlier
  // error is passed on instead of closing the text.
  if (!result_ || !has_fields_) return result_;
  return f_.write_str(f_.alternate() ? "}" : " }");
}

DebugTuple::DebugTuple(Formatter& f, std::string_view name)
    : f_(f), result_(f.write_str(name)), empty_name_(name.empty()) {}

FmtResult DebugTuple::begin_entry() {
  FmtResult r;
  if (f_.alternate()) {
    if (fields_ == 0) r = f_.write_str("(\n");
  } else {
    r = f_.write_str(fields_ == 0 ? "(" : ", ");
  }
  ++fields_;
  return r;
}

FmtResult DebugTuple::finish() {
  if (!result_ || fields_ == 0) return result_;
  // A lone field in an unnamed tuple gets a trailing comma, as in (1,), to tell it from a
  // parenthesized value.
  if (!f_.alternate() && fields_ == 1 && empty_name_) {
    FmtResult r = f_.write_str(",");
    if (!r) return r;
  }
  return f_.write_str(")");
}

// The bracket is written at once, so an empty list or set still comes out as a complete pair.
DebugList::DebugList(Formatter& f, char open, char close) : f_(f), close_(close) {
  const char text[2] = {open, '\0'};
  result_ = f_.write_str(text);
}

FmtResult DebugList::begin_entry() {
  FmtResult r;
  if (f_.alternate()) {
    if (!has_entries_) r = f_.write_str("\n");
  } else if (has_entries_) {
    r = f_.write_str(", ");
  }
  has_entries_ = true;
  return r;
}

FmtResult DebugList::finish() {
  if (!result_) return result_;
  const char text[2] = {close_, '\0'};
  return f_.write_str(text);
}

DebugMap::DebugMap(Formatter& f) : f_(f), result_(f.write_str("{")) {}

FmtResult DebugMap::begin_entry() {
  FmtResult r;
  if (f_.alternate()) {
    if (!has_entries_) r = f_.write_str("\n");
  } else if (has_entries_) {
    r = f_.write_str(", ");
  }
  has_entries_ = true;
  return r;
}

FmtResult DebugMap::finish() {
  if (!result_) return result_;
  return f_.write_str("}");
}

FmtResult write_debug_str(Formatter& f, std::string_view text) {
  std::string out = "\"";
  // The loop has no step of its own because decode moves the index.
  for (std::size_t i = 0; i < text.size();) append_escaped(out, decode(text, i), U'"');
  out.push_back('"');
  return f.write_str(out);
}

FmtResult write_debug_char(Formatter& f, char32_t c) {
  std::string out = "'";
  append_escaped(out, c, U'\'');
  out.push_back('\'');
  return f.write_str(out);
}

FmtResult write_debug_bytes(Formatter& f, std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    // Whole UTF-8 sequences are shown as characters and other bytes as \xNN, so byte FF appears as
    // \xFF. The loop relies on taken being at least 1.
    const platform::base::Utf8Sequence seq = platform::base::read_utf8_sequence(bytes, i);
    if (seq.whole) {
      // Decoding works on a copy of the index, so both branches advance by seq.taken alone.
      std::size_t at = i;
      append_escaped(out, decode(bytes, at), U'"');
    } else {
      char buffer[8];
      for (std::size_t k = 0; k < seq.taken; ++k) {
        std::snprintf(buffer, sizeof buffer, "\\x%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(bytes[i + k])));
        out += buffer;
      }
    }
    i += seq.taken;
  }
  out.push_back('"');
  return f.write_str(out);
}

namespace {

// A float under the options: fixed with `precision` fraction digits when one
// is given, else the shortest round-trip text; "+" on request; padded.
template <class F>
FmtResult write_float(Formatter& f, F value) {
  std::string text;
  const FormatOptions& options = f.options();
  if (options.precision && std::isfinite(value)) {
    // The largest f64 has 309 integer digits; with a sign, a point and the cap of 100 fraction
    // digits that makes 411 characters, which fits.
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                   static_cast<int>(std::min<std::size_t>(*options.precision, 100)));
    (void)ec;
    text.assign(buffer, end);
  } else {
    text = float_text(value);
  }
  // The sign bit is tested rather than the value, so negative zero keeps its minus and gets no
  // plus; NaN never takes a sign here.
  if (options.sign_plus && !std::signbit(value) && !std::isnan(value)) text.insert(0, "+");
  return f.pad_number(text);
}

}  // namespace

FmtResult write_debug_f32(Formatter& f, f32 value) { return write_float(f, value); }
FmtResult write_debug_f64(Formatter& f, f64 value) { return write_float(f, value); }

namespace {

std::string digits_of(u128 value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits are filled in from the end backwards. Even base 2 needs at most 128 of them, and the
  // do-while form makes zero print as a single 0.
  char buffer[136];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = digits[static_cast<int>(value % base)];
    value /= base;
  } while (value != 0);
  return std::string(p, static_cast<std::size_t>(end - p));
}

// Decimal with "-" (or "+" on request), or the bits in hexadecimal.
FmtResult write_integer(Formatter& f, bool negative, u128 magnitude, u128 bits) {
  const FormatOptions& options = f.options();
  std::string text;
  // Hexadecimal shows the bit pattern with no prefix, and both the sign and the plus option are
  // ignored.
  if (options.hex != HexDebug::No) {
    text = digits_of(bits, 16, options.hex == HexDebug::Upper);
  } else {
    text = digits_of(magnitude, 10, false);
    if (negative) {
      text.insert(0, "-");
    } else if (options.sign_plus) {
      text.insert(0, "+");
    }
  }
  return f.pad_number(text);
}

}  // namespace

FmtResult write_debug_unsigned(Formatter& f, u128 value) { return write_integer(f, false, value, value); }

FmtResult write_debug_integer(Formatter& f, i128 value, unsigned bits) {
  u128 pattern = static_cast<u128>(value);
  // Cuts the sign-extended value to its own width, so -5 with 8 bits gives fb in hexadecimal. The
  // test is needed because shifting a 128-bit value by 128 is undefined.
  if (bits < 128) pattern &= (u128(1) << bits) - 1;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest i128, whose magnitude does not fit
  // in the signed type.
  const u128 magnitude = negative ? u128(0) - static_cast<u128>(value) : static_cast<u128>(value);
  return write_integer(f, negative, magnitude, pattern);
}

// Writes plain decimal and ignores width, sign and hexadecimal options, unlike
// write_debug_unsigned. At most 39 digits are needed.
FmtResult write_debug_u128(Formatter& f, u128 value) {
  char buffer[48];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return f.write_str(std::string_view(p, static_cast<std::size_t>(end - p)));
}

FmtResult write_debug_i128(Formatter& f, i128 value) {
  if (value >= 0) return write_debug_u128(f, static_cast<u128>(value));
  FmtResult r = f.write_str("-");
  if (!r) return r;
  return write_debug_u128(f, u128(0) - static_cast<u128>(value));
}

FmtResult write_debug_address(Formatter& f, const void* address) {
  char buffer[32];
  // Formatted through an integer because the output of %p differs between C libraries; a null
  // pointer prints as 0x0.
  std::snprintf(buffer, sizeof buffer, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  return f.write_str(buffer);
}

std::string float_text(f64 value) { return float_text_of(value); }
std::string float_text(f32 value) { return float_text_of(value); }

}  // namespace kelvra_reflect
