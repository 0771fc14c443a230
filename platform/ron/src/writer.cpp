/*
 * Turns values into RON text, either compact or pretty, by appending to a string the caller owns.
 * A value drives the writer: scalars are appended directly, while a compound is opened, filled
 * entry by entry and closed with end(). One object plays the sequence, map and struct writer at
 * once, so the stack of open frames tells which compound the next entry belongs to, and an inner
 * compound must be ended before the outer one goes on. Separators, line breaks and indentation
 * follow from the top frame and the pretty option. Errors are returned at once and can leave
 * partial text behind, which to_text discards.
 */
#include "platform/ron/writer.hpp"

#include "platform/base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace platform::ron {

using serial::Error;
using serial::fail;
using serial::Result;
using serial::Serialize;
using serial::Status;
using serial::usize;

namespace {

// Characters written as \u{...}: controls, invisible format and separator
// characters, and the combining marks that would join the character before.
bool needs_unicode_escape(char32_t c) {
  // NUL, tab, line feed and carriage return are in this range too, but escape_into gives them
  // their short forms before asking here.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0xAD || c == 0xFEFF || c == 0x034F) return true;
  if (c >= 0x0300 && c <= 0x036F) return true;
  if (c >= 0x0483 && c <= 0x0489) return true;
  if (c >= 0x0591 && c <= 0x05BD) return true;
  if (c >= 0x0610 && c <= 0x061A) return true;
  if (c >= 0x064B && c <= 0x065F) return true;
  if (c >= 0x1AB0 && c <= 0x1AFF) return true;
  if (c >= 0x1DC0 && c <= 0x1DFF) return true;
  if (c >= 0x200B && c <= 0x200F) return true;
  if (c >= 0x2028 && c <= 0x202E) return true;
  if (c >= 0x2060 && c <= 0x2064) return true;
  if (c >= 0x20D0 && c <= 0x20FF) return true;
  if (c >= 0x302A && c <= 0x302F) return true;
  if (c >= 0x3099 && c <= 0x309A) return true;
  if (c >= 0xFE00 && c <= 0xFE0F) return true;
  if (c >= 0xFE20 && c <= 0xFE2F) return true;
  if (c >= 0xE0000 && c <= 0xE0FFF) return true;
  return false;
}

// One UTF-8 code point of well-formed text at `i`; `length` gets its size.
char32_t decode(std::string_view s, usize i, usize& length) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
  const usize left = s.size() - i;
  // The checks on `left` keep the reads inside the view even if a sequence is cut short; the lead
  // byte then comes back alone with length 1.
  if (p[0] < 0x80 || left < 2) {
    length = 1;
    return p[0];
  }
  if ((p[0] & 0xE0) == 0xC0) {
    length = 2;
    return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  }
  if ((p[0] & 0xF0) == 0xE0 && left >= 3) {
    length = 3;
    // The lead byte gives the top 4 bits and each following byte 6 more: E2 82 AC becomes 0x2000 |
    // 0x80 | 0x2C, which is 0x20AC.
    return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  }
  if (left >= 4) {
    length = 4;
    return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
  }
  length = 1;
  return p[0];
}

// Appends `s` with escapes, one code point at a time. The text must be well-formed UTF-8:
// write_str checks that beforehand, and write_char encodes its own character. Both kinds of quote
// are escaped whichever one surrounds the text.
void escape_into(std::string& out, std::string_view s, char quote) {
  usize i = 0;
  while (i < s.size()) {
    const char c = s[i];
    switch (c) {
      case '\0':
        out += "\\0";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\'':
        out += "\\'";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      default:
        break;
    }
    usize length = 1;
    const char32_t cp = decode(s, i, length);
    if (needs_unicode_escape(cp)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(cp));
    } else {
      out.append(s.substr(i, length));
    }
    // Moving on by the whole code point keeps the next round from starting on a continuation byte.
    i += length;
  }
  (void)quote;
}

// ASCII letters, digits and underscore, not starting with a digit: `a1` passes, `1a` and `a-b` do
// not.
bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!start(s[0])) return false;
  for (char c : s) {
    if (!start(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// What a raw identifier `r#name` may hold: identifier characters, `.`, `+` and `-`.
bool is_raw_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string decimal(serial::u128 value) {
  // The loop below adds no digit for zero, so without this line the result would be empty.
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    // The remainder is the last digit, so digits arrive in reverse and each goes to the front: 42
    // gives "2", then "42".
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return out;
}

// The shortest round-trip digits of a finite value, laid out without an exponent.
template <class F>
std::string positional(F value) {
  // NaN and infinity have no digits or exponent to take apart, so they must leave before the
  // parsing below.
  if (std::isnan(value)) return std::signbit(value) ? "-NaN" : "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // With no precision given, to_chars yields the shortest digits that read back to the same value
  // of type F. The buffer has ample room, as a double needs at most 24 characters in this form.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buffer, static_cast<usize>(end - buffer));
  std::string out;
  usize i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  const usize e = sci.find('e');
  std::string digits;
  for (usize k = i; k < e; ++k) {
    // Dropping the point leaves bare digits, and the exponent alone then says where the point
    // goes: 12.5 arrives as 1.25e+01 and gives "125" with exponent 1.
    if (sci[k] != '.') digits += sci[k];
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus has to be skipped.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  if (exponent >= 0) {
    const auto int_digits = static_cast<usize>(exponent) + 1;
    // All digits lie before the point, so zeros fill the gap: 1500 is 1.5e+03, so "15" is padded
    // to 4 digits and becomes "1500.0". The ".0" keeps it readable as a float rather than an
    // integer.
    if (digits.size() <= int_digits) {
      out += digits;
      out.append(int_digits - digits.size(), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: "125" with exponent 1 has 2 integer digits and becomes
      // "12.5".
      out += digits.substr(0, int_digits);
      out += '.';
      out += digits.substr(int_digits);
    }
  } else {
    out += "0.";
    // The first digit sits at place -exponent after the point, so one zero fewer is needed:
    // 1.25e-03 takes two and becomes "0.00125".
    out.append(static_cast<usize>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace

std::string float_text(float value) { return positional(value); }
std::string float_text(double value) { return positional(value); }

TextWriter::TextWriter(std::string& out, WriteOptions options) : out_(out), options_(std::move(options)) {
  // Callers may lower the recursion limit but cannot raise it above the maximum.
  options_.recursion_limit = std::min(options_.recursion_limit, MAX_RECURSION_LIMIT);
}

void TextWriter::text(std::string_view value) { out_.append(value); }

// Writes a name bare if possible and with the `r#` prefix if needed; `what` is used just for the
// error message. The plain test must come first, since plain identifiers also pass the raw one. So
// `ab` stays as it is, `a-b` becomes `r#a-b`, and `a b` fails with nothing written.
Status TextWriter::name(std::string_view value, std::string_view what) {
  if (is_identifier(value)) {
    out_ += value;
  } else if (is_raw_identifier(value)) {
    out_ += "r#";
    out_ += value;
  } else {
    return fail(Error::custom(fmt::format("{} `{}` is not an identifier", what, value)));
  }
  return {};
}

Status TextWriter::record_name(std::string_view value) {
  // Leaving the name out is not an error: the struct then starts directly with its parenthesis.
  if (!options_.struct_names || value.empty()) return {};
  return name(value, "struct name");
}

void TextWriter::indent(usize levels) {
  for (usize i = 0; i < levels; ++i) out_ += options_.indent;
}

// Starts a compound and pushes its frame; end() must undo all three changes. The limit is checked
// first, so a refusal leaves depth, frames and text as they were. `depth_` counts every nesting
// level, including those from wrapped(), while `line_levels_` counts just the frames laid out on
// lines and sets the indentation.
Status TextWriter::open(char opening, char closing, Layout layout) {
  if (depth_ >= options_.recursion_limit) return fail(Error::custom("recursion limit exceeded"));
  ++depth_;
  out_ += opening;
  frames_.push_back(Frame{layout, closing});
  if (layout == Layout::Lines) ++line_levels_;
  return {};
}

// Writes what must come before an entry. Compact text and inline frames put a comma between
// entries. Pretty line frames need none here, because each entry there has already ended with its
// own comma and line break.
Status TextWriter::begin_entry() {
  if (frames_.empty()) return fail(Error::custom("no open compound to write into"));
  Frame& f = frames_.back();
  if (!options_.pretty) {
    if (!f.empty) out_ += ',';
  } else if (f.layout == Layout::Lines) {
    // The line break after the opening bracket waits for the first entry, so an empty list stays
    // `[]`.
    if (f.empty) out_ += options_.new_line;
    indent(line_levels_);
  } else if (!f.empty) {
    out_ += ", ";
  }
  f.empty = false;
  return {};
}

Status TextWriter::nested(const Serialize& value) { return value.write(*this); }

// Puts parentheses around a single value without pushing a frame, since there are no entries to
// separate. The nesting still counts against the recursion limit, so a long chain of
// Some(Some(...)) is stopped as well.
Status TextWriter::wrapped(const Serialize& value) {
  if (depth_ >= options_.recursion_limit) return fail(Error::custom("recursion limit exceeded"));
  ++depth_;
  out_ += '(';
  auto r = value.write(*this);
  --depth_;
  if (r) out_ += ')';
  return r;
}

Status TextWriter::element(const Serialize& value) {
  if (auto r = begin_entry(); !r) return r;
  if (auto r = nested(value); !r) return r;
  // Compounds inside the value have popped their frames by now, so the top frame is again the one
  // this element belongs to.
  if (options_.pretty && !frames_.empty() && frames_.back().layout == Layout::Lines) {
    out_ += ',';
    out_ += options_.new_line;
  }
  return {};
}

// Opens the entry for the whole pair. value() must follow, and it does not call begin_entry, or a
// separator would land between key and value.
Status TextWriter::key(const Serialize& key) {
  if (auto r = begin_entry(); !r) return r;
  if (auto r = nested(key); !r) return r;
  out_ += options_.pretty ? ": " : ":";
  return {};
}

Status TextWriter::value(const Serialize& value) {
  if (frames_.empty()) return fail(Error::custom("no open compound to write into"));
  if (auto r = nested(value); !r) return r;
  if (options_.pretty && !frames_.empty() && frames_.back().layout == Layout::Lines) {
    out_ += ',';
    out_ += options_.new_line;
  }
  return {};
}

Status TextWriter::field(std::string_view name, const Serialize& value) {
  if (auto r = begin_entry(); !r) return r;
  // The parameter hides the method of the same name, hence `this->`.
  if (auto r = this->name(name, "field name"); !r) return r;
  out_ += options_.pretty ? ": " : ":";
  if (auto r = nested(value); !r) return r;
  if (options_.pretty && !frames_.empty() && frames_.back().layout == Layout::Lines) {
    out_ += ',';
    out_ += options_.new_line;
  }
  return {};
}

Status TextWriter::end() {
  if (frames_.empty()) return fail(Error::custom("no open compound to end"));
  // Copied because pop_back destroys the frame, while its layout and closing character are still
  // needed.
  const Frame f = frames_.back();
  frames_.pop_back();
  --depth_;
  if (f.layout == Layout::Lines) {
    --line_levels_;
    // The level is lowered first, so the closing bracket lines up with the line that opened it. An
    // empty compound has no line break and gets no indentation.
    if (options_.pretty && !f.empty) indent(line_levels_);
  }
  out_ += f.closing;
  return {};
}

Status TextWriter::write_bool(bool value) {
  text(value ? "true" : "false");
  return {};
}
Status TextWriter::write_i64(serial::i64 value) {
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return {};
}
Status TextWriter::write_i128(serial::i128 value) {
  if (value < 0) {
    out_ += '-';
    // Negating the smallest value directly would overflow. Adding 1 first keeps it in range, and
    // the 1 is put back in unsigned arithmetic: -5 becomes 4, then 5.
    out_ += decimal(static_cast<serial::u128>(-(value + 1)) + 1);
  } else {
    out_ += decimal(static_cast<serial::u128>(value));
  }
  return {};
}
Status TextWriter::write_u64(serial::u64 value) {
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return {};
}
Status TextWriter::write_u128(serial::u128 value) {
  out_ += decimal(value);
  return {};
}
Status TextWriter::write_f32(float value) {
  out_ += positional(value);
  return {};
}
Status TextWriter::write_f64(double value) {
  out_ += positional(value);
  return {};
}
Status TextWriter::write_char(char32_t value) {
  // Surrogates and numbers past the last code point have no valid UTF-8 form, so they are refused
  // before the opening quote is written.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return fail(Error::custom("a character must be a Unicode scalar value"));
  }
  out_ += '\'';
  std::string character;
  platform::base::append_utf8(character, value);
  escape_into(out_, character, '\'');
  out_ += '\'';
  return {};
}
Status TextWriter::write_str(std::string_view value) {
  if (!base::is_utf8(value)) return fail(Error::custom("a string must be UTF-8"));
  out_ += '"';
  escape_into(out_, value, '"');
  out_ += '"';
  return {};
}
// Printable ASCII stays readable and other bytes become two-digit hex: the bytes 61 0A FF give
// b"a\x0a\xff". Unlike in strings, a single quote is left alone.
Status TextWriter::write_bytes(std::span<const std::byte> value) {
  out_ += "b\"";
  for (std::byte b : value) {
    const auto c = static_cast<unsigned char>(b);
    if (c == '"' || c == '\\') {
      out_ += '\\';
      out_ += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out_ += static_cast<char>(c);
    } else {
      fmt::format_to(std::back_inserter(out_), "\\x{:02x}", static_cast<unsigned>(c));
    }
  }
  out_ += '"';
  return {};
}
Status TextWriter::write_none() {
  text("None");
  return {};
}
Status TextWriter::write_some(const Serialize& value) {
  text("Some");
  return wrapped(value);
}
Status TextWriter::write_unit() {
  text("()");
  return {};
}
Status TextWriter::write_unit_struct(std::string_view name) {
  // A unit struct without a written name still needs some text, so it falls back to `()`.
  if (options_.struct_names && !name.empty()) return record_name(name);
  text("()");
  return {};
}
// Variant names are written even with `struct_names` off, because nothing else tells the variants
// apart. The enum's name and the variant index are left out.
Status TextWriter::write_unit_variant(std::string_view, serial::u32, std::string_view variant) {
  return name(variant, "variant name");
}
Status TextWriter::write_newtype_struct(std::string_view name, const Serialize& value) {
  if (auto r = record_name(name); !r) return r;
  return wrapped(value);
}
Status TextWriter::write_newtype_variant(std::string_view, serial::u32, std::string_view variant,
                                         const Serialize& value) {
  if (auto r = name(variant, "variant name"); !r) return r;
  return wrapped(value);
}
// The size hint is not needed, as the closing bracket comes from end(). The returned pointer is
// this writer itself, so the caller does not own it.
Result<serial::SeqWriter*> TextWriter::write_seq(std::optional<usize>) {
  if (auto r = open('[', ']', Layout::Lines); !r) return fail(std::move(r).error());
  return static_cast<serial::SeqWriter*>(this);
}
Result<serial::SeqWriter*> TextWriter::write_tuple(usize) {
  // Tuples stay on one line even in pretty mode, as in `(1, 2)`, whereas structs use the same
  // parentheses with one field per line.
  if (auto r = open('(', ')', Layout::Inline); !r) return fail(std::move(r).error());
  return static_cast<serial::SeqWriter*>(this);
}
Result<serial::SeqWriter*> TextWriter::write_tuple_struct(std::string_view name, usize) {
  if (auto r = record_name(name); !r) return fail(std::move(r).error());
  if (auto r = open('(', ')', Layout::Inline); !r) return fail(std::move(r).error());
  return static_cast<serial::SeqWriter*>(this);
}
Result<serial::SeqWriter*> TextWriter::write_tuple_variant(std::string_view, serial::u32,
                                                           std::string_view variant, usize) {
  if (auto r = name(variant, "variant name"); !r) return fail(std::move(r).error());
  if (auto r = open('(', ')', Layout::Inline); !r) return fail(std::move(r).error());
  return static_cast<serial::SeqWriter*>(this);
}
Result<serial::MapWriter*> TextWriter::write_map(std::optional<usize>) {
  if (auto r = open('{', '}', Layout::Lines); !r) return fail(std::move(r).error());
  return static_cast<serial::MapWriter*>(this);
}
Result<serial::StructWriter*> TextWriter::write_struct(std::string_view name, usize) {
  if (auto r = record_name(name); !r) return fail(std::move(r).error());
  if (auto r = open('(', ')', Layout::Lines); !r) return fail(std::move(r).error());
  return static_cast<serial::StructWriter*>(this);
}
Result<serial::StructWriter*> TextWriter::write_struct_variant(std::string_view, serial::u32,
                                                               std::string_view variant, usize) {
  if (auto r = name(variant, "variant name"); !r) return fail(std::move(r).error());
  if (auto r = open('(', ')', Layout::Lines); !r) return fail(std::move(r).error());
  return static_cast<serial::StructWriter*>(this);
}

// On failure the partly written string is dropped and the caller gets just the error.
Result<std::string> to_text(const Serialize& value, WriteOptions options) {
  std::string out;
  TextWriter writer(out, std::move(options));
  if (auto r = value.write(writer); !r) return fail(std::move(r).error());
  return out;
}

}  // namespace platform::ron
