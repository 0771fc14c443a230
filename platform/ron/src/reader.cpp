/*
 * Walks one UTF-8 text by recursive descent and hands what it finds to serial visitors. Every read
 * call first answers a fault the constructor kept, then skips blanks, builds a short-lived Parser
 * over the reader's own state and runs one grammar method, whose error Parser::place gives a
 * position. Compound values pass access objects to the visitor; their seeds call the reader again,
 * so a nested read makes a new Parser that goes on at the same offset and depth. Two flags in the
 * reader, identifier_key_ and unwrapped_struct_, carry context from an enclosing value into the
 * next read and must not outlive it.
 */
#include "platform/ron/reader.hpp"

#include "platform/base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace platform::ron {

using serial::i128;
using serial::i64;
using serial::u128;
using serial::u64;
using serial::Unexpected;
using serial::usize;
using serial::Visitor;

namespace {

// ASCII only: a byte of a multi-byte UTF-8 character matches none of the ranges, so an identifier
// ends in front of it.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
// For names written `r#name`. peek_identifier tests their first character with this too, so they
// may begin with a digit or a sign: `r#my-key.2` spells the name `my-key.2`.
bool is_raw_ident_char(char c) { return is_ident_char(c) || c == '.' || c == '+' || c == '-'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 99 lies above every base in use, so a single test such as `d >= base` or `d > 15` rejects both
// non-digits and digits too high for the base.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// A number as the text spells it.
struct Number {
  // Offset of the first character of the token, which is the sign when there is one.
  usize start = 0;
  bool negative = false;
  bool is_float = false;
  bool decimal = true;     // base 10 (so the digits can go to the float conversion as they are)
  bool too_large = false;  // an integer beyond 128 bits
  bool special = false;    // inf or NaN
  // Absolute value of an integer; the sign is in `negative`. Not to be used when too_large is set.
  // For a float it holds just the digits before the point, so `1.5` leaves 1 here.
  u128 magnitude = 0;
  std::string_view text;  // the whole token, sign included
};

// The value of a decimal float text (underscores and a leading '+' allowed);
// beyond the range it is an infinity, below it zero.
template <class F>
F to_float(std::string_view token) {
  // Plain decimal texts (the usual case) convert in place.
  if (token.find_first_of("_+iN") == std::string_view::npos) {
    F value{};
    auto [ptr, ec] =
        std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::general);
    // Any failure, a value out of range included, falls through to the slower path, which chooses
    // between infinity and zero.
    if (ec == std::errc()) return value;
    (void)ptr;
  }
  // from_chars accepts neither `_` nor a leading `+`, so both are dropped wherever they stand:
  // `+1_000e+3` becomes `1000e3`.
  std::string clean;
  clean.reserve(token.size());
  for (char c : token) {
    if (c != '_' && c != '+') clean += c;
  }
  if (clean == "inf") return std::numeric_limits<F>::infinity();
  if (clean == "-inf") return -std::numeric_limits<F>::infinity();
  if (clean == "NaN") return std::numeric_limits<F>::quiet_NaN();
  if (clean == "-NaN") return -std::numeric_limits<F>::quiet_NaN();
  F value{};
  const char* first = clean.data();
  const char* last = clean.data() + clean.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars gives the same code for too large and too small and leaves `value` as it was, so
  // the direction has to be worked out from the digits.
  if (ec == std::errc::result_out_of_range) {
    // The decimal exponent of the first significant digit tells the direction.
    const bool negative = !clean.empty() && clean[0] == '-';
    long long exponent = 0;
    usize e = clean.find_first_of("eE");
    std::string_view mantissa(clean.data(), e == std::string::npos ? clean.size() : e);
    if (e != std::string::npos) {
      long long x = 0;
      bool neg = false;
      usize i = e + 1;
      if (i < clean.size() && (clean[i] == '-' || clean[i] == '+')) neg = clean[i++] == '-';
      for (; i < clean.size(); ++i) {
        // Once x reaches 1,000,000,000 further digits are ignored. That keeps it below
        // 10,000,000,000, so an exponent with very many digits cannot overflow it.
        if (x < 1'000'000'000) x = x * 10 + (clean[i] - '0');
      }
      exponent = neg ? -x : x;
    }
    usize dot = mantissa.find('.');
    usize int_end = dot == std::string_view::npos ? mantissa.size() : dot;
    // For `1e400` position is 1 and the sum with the exponent is 401, above zero, so the result is
    // infinity. For `0.0005e-400` three zeros stand between the point and the 5, so position is
    // -3, the sum is -403 and the result is zero.
    long long position = 0;  // exponent of the first non-zero digit, + 1
    bool found = false;
    usize sign = negative ? 1 : 0;
    for (usize i = sign; i < int_end; ++i) {
      if (mantissa[i] != '0') {
        position = static_cast<long long>(int_end - i);
        found = true;
        break;
      }
    }
    if (!found && dot != std::string_view::npos) {
      for (usize i = dot + 1; i < mantissa.size(); ++i) {
        if (mantissa[i] != '0') {
          position = -static_cast<long long>(i - dot - 1);
          found = true;
          break;
        }
      }
    }
    const bool overflow = found && position + exponent > 0;
    value = overflow ? std::numeric_limits<F>::infinity() : F(0);
    // Negating after the choice keeps the sign of a vanished value: `-1e-400` gives -0.0 and
    // `-1e400` gives minus infinity.
    if (negative) value = -value;
    return value;
  }
  (void)ptr;
  return value;
}

// Line and column (from 1, columns in code points) of a byte offset.
serial::Position position_of(std::string_view text, usize pos) {
  if (pos > text.size()) pos = text.size();
  usize line = 1;
  usize line_start = 0;
  for (usize i = 0; i < pos; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  usize column = 1;
  for (usize i = line_start; i < pos; ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
    // letter takes up one column.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

// What a value found in place of the one asked for was, for invalid_type texts.
class DescribeVisitor final : public Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "anything"; }
  Status visit_bool(bool v) override { return found(Unexpected::boolean(v)); }
  Status visit_i64(i64 v) override { return found(Unexpected::signed_integer(v)); }
  Status visit_u64(u64 v) override { return found(Unexpected::unsigned_integer(v)); }
  Status visit_i128(i128 v) override { return found(Unexpected::signed_integer(v)); }
  Status visit_u128(u128 v) override { return found(Unexpected::unsigned_integer(v)); }
  Status visit_f64(double v) override { return found(Unexpected::floating(v)); }
  Status visit_char(char32_t v) override { return found(Unexpected::character(v)); }
  Status visit_str(std::string_view v) override { return found(Unexpected::string(v)); }
  Status visit_bytes(std::span<const std::byte>) override { return found(Unexpected::bytes()); }
  Status visit_none() override { return found(Unexpected::option()); }
  Status visit_some(serial::Reader&) override { return stop(Unexpected::option()); }
  Status visit_unit() override { return found(Unexpected::unit()); }
  Status visit_seq(serial::SeqAccess&) override { return stop(Unexpected::sequence()); }
  Status visit_map(serial::MapAccess&) override { return stop(Unexpected::map()); }
  // Empty until a visit is made. wrong_shape() takes an empty `what` to mean that the text failed
  // before any value could be recognised.
  std::optional<Unexpected> what;

 private:
  // Succeeds because a scalar has been read in full by the time it is visited; there is nothing
  // left to stop.
  Status found(Unexpected u) {
    what.emplace(std::move(u));
    return {};
  }
  // Compound values are not read on: the visit fails and the failure is replaced.
  Status stop(Unexpected u) {
    what.emplace(std::move(u));
    return serial::fail(Error::custom("stop"));
  }
};

}  // namespace

// The grammar, over the state a TextReader keeps.
class Parser {
 public:
  explicit Parser(TextReader& r) : r_(r), text_(r.text_), pos_(r.pos_) {}

  // ---- positions and errors ----

  Error at(usize pos, std::string message) const {
    // position_of() scans from the start of the text, so this costs time in proportion to `pos`.
    // It belongs on failing paths, not in the normal course of a read.
    Error e = Error::syntax(std::move(message));
    e.set_position(position_of(text_, pos));
    return e;
  }
  Error here(std::string message) const { return at(pos_, std::move(message)); }
  // An error a visitor made about the value read from `start` (which no
  // inner read has placed): a short sequence or a missing field where the
  // reader stopped, every other one at the start of the value. Positions are
  // counted once per error, never again on the way out.
  Status place(Status s, usize start) const {
    if (s) return s;
    // Comes before the position test, so an error already placed by an inner read is given the
    // wording as well.
    s.error().set_wording(r_.wording_);
    if (s.error().position()) return s;
    const auto kind = s.error().kind();
    const bool at_stop = kind == serial::ErrorKind::InvalidLength || kind == serial::ErrorKind::MissingField;
    // If a struct that also needs `b` is read from `(a: 1)` and its visitor misses `b` after the
    // last key, pos_ stands at the `)` and the error points there. An invalid value points back at
    // its own first character.
    s.error().set_position(position_of(text_, at_stop ? pos_ : start));
    return s;
  }

  // The short error texts of settings files.
  bool short_words() const { return r_.wording_ == serial::Wording::Short; }
  // A shape error in the short wording: `message` at the reader.
  Status short_shape(std::string message) const {
    Error e = Error::with_text(serial::ErrorKind::InvalidType, std::move(message));
    e.set_position(position_of(text_, pos_));
    return serial::fail(std::move(e));
  }

  // ---- characters ----

  bool at_end() const { return pos_ >= text_.size(); }
  // Gives '\0' beyond the end, which a text may also contain as a real character. Only at_end()
  // tells the two apart.
  char peek(usize ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  // substr throws for an offset beyond the size, so pos_ must never pass text_.size(); being equal
  // to it is fine. Near the end the shorter piece simply compares unequal.
  bool starts(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  // Takes any run of white space and comments. It fails only on a block comment that is never
  // closed. A line comment stops in front of its line break, which the next turn of the loop takes
  // as white space.
  Status skip_blank() {
    for (;;) {
      if (at_end()) return {};
      char c = text_[pos_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && peek(1) == '/') {
        while (!at_end() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && peek(1) == '*') {
        const usize start = pos_;
        pos_ += 2;
        usize level = 1;
        while (level > 0) {
          if (at_end())
            return serial::fail(
                at(start, short_words() ? "Unclosed block comment" : "unterminated block comment"));
          if (text_[pos_] == '*' && peek(1) == '/') {
            --level;
            pos_ += 2;
          } else if (text_[pos_] == '/' && peek(1) == '*') {
            ++level;
            pos_ += 2;
          } else {
            ++pos_;
          }
        }
      } else {
        return {};
      }
    }
  }

  // Blanks before `c` are skipped first and stay consumed on failure, so the error points at the
  // first character that could have been `c`.
  Status expect(char c) {
    if (auto s = skip_blank(); !s) return s;
    if (peek() == c && !at_end()) {
      ++pos_;
      return {};
    }
    if (short_words()) return serial::fail(here(short_expected(c)));
    return serial::fail(here(at_end() ? fmt::format("unexpected end of text, expected `{}`", c)
                                      : fmt::format("expected `{}`", c)));
  }

  // "Expected opening `(`", "Expected closing `]`", "Expected colon", "Expected comma".
  static std::string short_expected(char c) {
    switch (c) {
      case '(':
      case '[':
      case '{':
        return fmt::format("Expected opening `{}`", c);
      case ')':
      case ']':
      case '}':
        return fmt::format("Expected closing `{}`", c);
      case ':':
        return "Expected colon";
      case ',':
        return "Expected comma";
      default:
        return fmt::format("Expected `{}`", c);
    }
  }

  // After the last element: an optional comma, then the closing character.
  Status close(char c) {
    // When the visitor read until next_item() said there was no more, a trailing comma is already
    // gone. The comma is looked for here because a visitor may stop by count, leaving `,)` unread
    // after the 2 in `(1, 2,)`.
    if (auto s = skip_blank(); !s) return s;
    if (peek() == ',' && !at_end()) {
      ++pos_;
      if (auto s = skip_blank(); !s) return s;
    }
    return expect(c);
  }

  // The step before an element of a list closed by `closing`: the `,` after the previous element
  // unless this is the first, then the blank. False at the closing character, which stays unread;
  // a trailing `,` before it is taken.
  Result<bool> next_item(bool first, char closing) {
    if (auto s = skip_blank(); !s) return serial::fail(std::move(s).error());
    if (!first) {
      if (peek() == closing && !at_end()) return false;
      // The short wording asks for a comma when some other character follows the element, but for
      // the closing character when the text has ended.
      if (short_words() && (peek() != ',' || at_end()))
        return serial::fail(here(short_expected(at_end() ? closing : ',')));
      if (peek() != ',' || at_end()) {
        return serial::fail(here(at_end()
                                     ? fmt::format("unexpected end of text, expected `,` or `{}`", closing)
                                     : fmt::format("expected `,` or `{}`", closing)));
      }
      ++pos_;
      if (auto s = skip_blank(); !s) return serial::fail(std::move(s).error());
    }
    // Reached for the first element, where it makes `[]` an empty list, and after a comma, where
    // it allows a trailing one. In `[1, 2,]` the comma after 2 is taken above, then `]` is seen
    // here and left for close().
    if (peek() == closing && !at_end()) return false;
    if (at_end()) {
      return serial::fail(here(short_words()
                                   ? short_expected(closing)
                                   : fmt::format("unexpected end of text, expected `{}`", closing)));
    }
    return true;
  }

  // ---- depth ----

  // One level deeper, for the bracket (or bare value) at `bracket`.
  Status enter(usize bracket) {
    // Refuses before counting, so a failed enter() needs no leave(). With a limit of 128, 128 open
    // levels are allowed and the next one fails at its own bracket.
    if (r_.depth_ >= r_.limit_) return serial::fail(at(bracket, "recursion limit exceeded"));
    ++r_.depth_;
    return {};
  }
  // Must follow every successful enter(), also when the value in between failed. The depth lives
  // in the reader, so a missed call would shrink the limit for all later reads.
  void leave() { --r_.depth_; }

  // ---- identifiers ----

  // An identifier at the reader (after blanks), not consumed; empty if none.
  std::string_view peek_identifier(usize* length = nullptr) const {
    usize p = pos_;
    if (p < text_.size() && text_[p] == 'r' && p + 1 < text_.size() && text_[p + 1] == '#' &&
        p + 2 < text_.size() && is_raw_ident_char(text_[p + 2])) {
      usize q = p + 2;
      while (q < text_.size() && is_raw_ident_char(text_[q])) ++q;
      // The length covers the `r#` while the returned name does not: for `r#type` it is 6 and the
      // name has 4 characters. Callers have to advance by this length, not by the size of the
      // name.
      if (length != nullptr) *length = q - p;
      return text_.substr(p + 2, q - p - 2);
    }
    if (p >= text_.size() || !is_ident_start(text_[p])) return {};
    // r"...", r#"..."# and b"..." are strings, not identifiers.
    const char next = p + 1 < text_.size() ? text_[p + 1] : '\0';
    if (text_[p] == 'r' && (next == '"' || next == '#')) return {};
    if (text_[p] == 'b' && next == '"') return {};
    usize q = p + 1;
    while (q < text_.size() && is_ident_char(text_[q])) ++q;
    if (length != nullptr) *length = q - p;
    return text_.substr(p, q - p);
  }

  std::string_view take_identifier() {
    // peek_identifier() does not touch the length when it finds nothing, so starting from 0 means
    // that nothing is consumed in that case.
    usize length = 0;
    auto id = peek_identifier(&length);
    pos_ += length;
    return id;
  }

  // Whether `name` followed by `(` stands at the reader (nothing consumed).
  bool identifier_then(char c) {
    const usize save = pos_;
    // A failing skip_blank() counts as "no" here. The fault is not lost, since the offset is put
    // back and the actual read meets it again.
    bool ok = !take_identifier().empty() && skip_blank() && peek() == c && !at_end();
    pos_ = save;
    return ok;
  }

  // `(` then an identifier and `:`: a record's fields (nothing consumed).
  bool fields_follow() {
    const usize save = pos_;
    // The second character is tested so that a path such as `a::b` is not taken for a field `a`.
    bool ok = !take_identifier().empty() && skip_blank() && peek() == ':' && peek(1) != ':' && !at_end();
    pos_ = save;
    return ok;
  }

  // ---- numbers ----

  Result<Number> number() {
    // Scans with the local `p` and moves pos_ only when a whole number has been read, so a failure
    // leaves the reader at the start of the token.
    Number n;
    n.start = pos_;
    usize p = pos_;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
      n.negative = text_[p] == '-';
      ++p;
    }
    // The word must end there: `inf` matches in `inf,` but not in `infinity`.
    auto word = [&](std::string_view w) {
      return text_.substr(p, w.size()) == w &&
             (p + w.size() >= text_.size() || !is_ident_char(text_[p + w.size()]));
    };
    if (word("inf") || word("NaN")) {
      p += 3;
      n.is_float = true;
      n.special = true;
      n.text = text_.substr(pos_, p - pos_);
      pos_ = p;
      return n;
    }
    if (p >= text_.size() || !is_digit(text_[p])) return serial::fail(here("expected a number"));
    int base = 10;
    // Only lower-case prefixes select a base. `0X1` is read as the digit 0 followed by `X` and is
    // refused by the check at the end.
    if (text_[p] == '0' && p + 1 < text_.size() &&
        (text_[p + 1] == 'x' || text_[p + 1] == 'o' || text_[p + 1] == 'b')) {
      base = text_[p + 1] == 'x' ? 16 : text_[p + 1] == 'o' ? 8 : 2;
      p += 2;
      n.decimal = false;
    }
    bool any = false;
    const u128 max = ~u128(0);
    while (p < text_.size()) {
      char c = text_[p];
      if (c == '_') {
        if (!any && base == 10) break;
        ++p;
        continue;
      }
      int d = digit_value(c);
      if (d >= base) break;
      any = true;
      // Rearranged from `magnitude * base + d > max` so that the test cannot itself overflow. At
      // base 10, 34028236692093846346337460743176821145 may still be followed by a 5 but not by a
      // 6. After an overflow the scan goes on, so the token is still consumed whole.
      if (n.magnitude > (max - static_cast<u128>(d)) / static_cast<u128>(base)) {
        n.too_large = true;
      } else {
        n.magnitude = n.magnitude * static_cast<u128>(base) + static_cast<u128>(d);
      }
      ++p;
    }
    // Catches a prefix without digits, such as `0x` or `0x_`.
    if (!any) return serial::fail(at(p, "expected digits"));
    if (base == 10) {
      // The point belongs to the number only when a digit follows. `5.` yields the integer 5 and
      // leaves the point unread.
      if (p + 1 < text_.size() && text_[p] == '.' && is_digit(text_[p + 1])) {
        n.is_float = true;
        ++p;
        while (p < text_.size() && (is_digit(text_[p]) || text_[p] == '_')) ++p;
      }
      if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
        usize q = p + 1;
        if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) ++q;
        // Once `e` follows the digits an exponent is required: `1e` and `1e+` are errors, not the
        // integer 1 with something after it.
        if (q < text_.size() && is_digit(text_[q])) {
          n.is_float = true;
          p = q;
          while (p < text_.size() && (is_digit(text_[p]) || text_[p] == '_')) ++p;
        } else {
          return serial::fail(at(q, "expected the digits of an exponent"));
        }
      }
    }
    // Without this, `12ab` would pass as 12 and `0b12` as 1, with the rest misread as the next
    // token.
    if (p < text_.size() && is_ident_char(text_[p]))
      return serial::fail(at(p, "invalid character in a number"));
    n.text = text_.substr(pos_, p - pos_);
    pos_ = p;
    return n;
  }

  // A quick look, not a full check: `-infx` passes here and is refused by number(). Unsigned `inf`
  // and `NaN` give false because they look like identifiers, so floating() and any() test for them
  // separately.
  bool number_starts() const {
    char c = peek();
    if (at_end()) return false;
    if (is_digit(c)) return true;
    if (c == '+' || c == '-') {
      char d = peek(1);
      return is_digit(d) || starts(c == '+' ? "+inf" : "-inf") || starts(c == '+' ? "+NaN" : "-NaN");
    }
    return false;
  }

  // ---- strings ----

  // Reads one escape after the backslash into `out` (bytes allows \x of any value).
  Status escape(std::string& out, bool bytes) {
    // The caller has already consumed the backslash, so this is its offset. Every error of an
    // escape points there.
    const usize start = pos_ - 1;
    if (at_end()) return serial::fail(at(start, "unterminated escape"));
    char c = text_[pos_++];
    switch (c) {
      case 'n':
        out += '\n';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'r':
        out += '\r';
        return {};
      case '0':
        out += '\0';
        return {};
      case '\\':
        out += '\\';
        return {};
      case '"':
        out += '"';
        return {};
      case '\'':
        out += '\'';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case '/':
        out += '/';
        return {};
      case 'x': {
        if (pos_ + 2 > text_.size()) return serial::fail(at(start, "invalid escape"));
        int hi = digit_value(text_[pos_]);
        int lo = digit_value(text_[pos_ + 1]);
        // Exactly two hex digits are taken: `\x41` gives 4 * 16 + 1 = 65, the letter A, and a
        // digit after them is ordinary text.
        if (hi > 15 || lo > 15) return serial::fail(at(start, "invalid escape"));
        int v = hi * 16 + lo;
        // In a string a byte above 7F would stand alone and break its UTF-8. Byte strings may hold
        // any byte, so `b"\xFF"` is accepted.
        if (!bytes && v > 0x7F) return serial::fail(at(start, "invalid escape: \\x above 7F in a string"));
        pos_ += 2;
        out += static_cast<char>(v);
        return {};
      }
      case 'u': {
        if (peek() != '{' || at_end()) return serial::fail(at(start, "invalid unicode escape"));
        ++pos_;
        u64 v = 0;
        int digits = 0;
        while (!at_end() && text_[pos_] != '}') {
          int d = digit_value(text_[pos_]);
          // A seventh digit is refused even if the leading ones are zeros. This also bounds v to
          // 24 bits.
          if (d > 15 || digits == 6) return serial::fail(at(start, "invalid unicode escape"));
          v = v * 16 + static_cast<u64>(d);
          ++digits;
          ++pos_;
        }
        if (at_end() || digits == 0) return serial::fail(at(start, "invalid unicode escape"));
        ++pos_;
        // Surrogates have no UTF-8 encoding and Unicode ends at 10FFFF, so neither may reach
        // append_utf8.
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
          return serial::fail(at(start, "invalid unicode escape"));
        platform::base::append_utf8(out, static_cast<char32_t>(v));
        return {};
      }
      default:
        return serial::fail(at(start, "invalid escape"));
    }
  }

  // A string at the reader: "..." with escapes, r"..." / r#"..."# raw, and
  // with `bytes` b"...". Borrowed when it holds no escape.
  struct Text {
    // A view into the reader's text, valid for as long as that text is. It stays empty when
    // is_owned is set.
    std::string_view borrowed;
    std::string owned;
    bool is_owned = false;
  };

  bool string_starts() const {
    char c = peek();
    if (at_end()) return false;
    if (c == '"') return true;
    // Separates raw strings from raw identifiers: `r#"` and `r##` begin a string, while `r#n` does
    // not.
    if (c == 'r' && (peek(1) == '"' || (peek(1) == '#' && (peek(2) == '"' || peek(2) == '#')))) return true;
    return false;
  }
  bool bytes_start() const { return !at_end() && peek() == 'b' && peek(1) == '"'; }

  // The caller must have checked string_starts() or, with `bytes`, bytes_start(): the opening
  // quote of an ordinary string is stepped over without a look.
  Result<Text> string(bool bytes = false) {
    const usize start = pos_;
    Text t;
    if (bytes) ++pos_;  // the b
    if (peek() == 'r' && !bytes) {
      ++pos_;
      usize hashes = 0;
      while (peek() == '#' && !at_end()) {
        ++hashes;
        ++pos_;
      }
      if (peek() != '"' || at_end()) return serial::fail(at(start, "expected `\"` of a raw string"));
      ++pos_;
      // Stays at the first character of the contents while pos_ moves past quotes that do not end
      // the string.
      const usize body = pos_;
      for (;;) {
        usize q = text_.find('"', pos_);
        if (q == std::string_view::npos) return serial::fail(at(start, "unterminated string"));
        // Counts at most `hashes` signs after the quote. In `r#"a"b"#` the quote after `a` has
        // none and is part of the contents; the one after `b` has the one needed, so the string is
        // `a"b`.
        usize h = 0;
        while (h < hashes && q + 1 + h < text_.size() && text_[q + 1 + h] == '#') ++h;
        if (h == hashes) {
          t.borrowed = text_.substr(body, q - body);
          pos_ = q + 1 + hashes;
          return t;
        }
        pos_ = q + 1;
      }
    }
    ++pos_;  // the opening quote
    const usize body = pos_;
    // Fast path: no escape before the closing quote.
    for (usize q = pos_; q < text_.size(); ++q) {
      char c = text_[q];
      if (c == '"') {
        t.borrowed = text_.substr(body, q - body);
        pos_ = q + 1;
        return t;
      }
      // pos_ has not moved yet, so the loop below starts again at the first character of the
      // contents and copies all of it, including the part scanned here.
      if (c == '\\') break;
    }
    // Also reached when no closing quote exists at all; the loop then runs to the end and reports
    // the string as unterminated from its start.
    t.is_owned = true;
    for (;;) {
      if (at_end()) return serial::fail(at(start, "unterminated string"));
      char c = text_[pos_++];
      if (c == '"') return t;
      if (c == '\\') {
        if (auto s = escape(t.owned, bytes); !s) return serial::fail(std::move(s).error());
      } else {
        // Copying byte by byte keeps multi-byte characters whole, because none of their bytes can
        // equal a quote or a backslash in UTF-8.
        t.owned += c;
      }
    }
  }

  // The caller has seen the opening `'` at the reader. Exactly one code point or one escape may
  // stand between the quotes.
  Result<char32_t> character() {
    const usize start = pos_;
    ++pos_;  // '
    char32_t value = 0;
    if (at_end()) return serial::fail(at(start, "unterminated character"));
    if (text_[pos_] == '\\') {
      ++pos_;
      std::string out;
      if (auto s = escape(out, false); !s) return serial::fail(std::move(s).error());
      const auto* p = reinterpret_cast<const unsigned char*>(out.data());
      if (out.size() == 1)
        value = p[0];
      else if (out.size() == 2)
        value = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      else if (out.size() == 3)
        value = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      else
        value = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    } else {
      // The constructor refused any text that is not UTF-8, so a complete sequence of one to four
      // bytes stands here. The two bytes C3 A9 give 3 << 6 | 29, which is E9.
      auto seq = base::read_utf8_sequence(text_, pos_);
      const auto* p = reinterpret_cast<const unsigned char*>(text_.data() + pos_);
      if (seq.taken == 1)
        value = p[0];
      else if (seq.taken == 2)
        value = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      else if (seq.taken == 3)
        value = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      else
        value = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      pos_ += seq.taken;
    }
    // More than one character between the quotes, as in `'ab'`, fails here with the error at the
    // opening quote.
    if (peek() != '\'' || at_end()) return serial::fail(at(start, "expected `'` to end the character"));
    ++pos_;
    return value;
  }

  // ---- value shapes ----

  // The invalid-type error for what stands at the reader, against `visitor`; in the short
  // wording `short_text` ("Expected boolean").
  Status wrong_shape(const Visitor& visitor, std::string short_text) {
    // The short wording names only what was expected, so the value standing there is not examined.
    if (short_words()) return short_shape(std::move(short_text));
    const usize start = pos_;
    if (at_end()) return serial::fail(here("unexpected end of text, expected " + visitor.expecting()));
    auto id = peek_identifier();
    // A bare word is reported by name, such as "identifier `Red`". Words with a meaning of their
    // own, and a name followed by `(`, go on to be described as the value they form.
    if (!id.empty() && id != "true" && id != "false" && id != "None" && id != "Some" && id != "inf" &&
        id != "NaN" && !identifier_then('(')) {
      Error e =
          Error::invalid_type(Unexpected::other(fmt::format("identifier `{}`", id)), visitor.expecting());
      e.set_position(position_of(text_, start));
      return serial::fail(std::move(e));
    }
    // Reads the unwanted value with a visitor that notes its type. This moves pos_, which is why
    // the start was saved for the error.
    DescribeVisitor what;
    auto s = any(what);
    if (!what.what) {
      // The value found was malformed itself, for example an unterminated string, and that more
      // basic fault is the one returned.
      if (!s) return s;
      return serial::fail(at(start, "expected " + visitor.expecting()));
    }
    Error e = Error::invalid_type(*what.what, visitor.expecting());
    e.set_position(position_of(text_, start));
    return serial::fail(std::move(e));
  }

  // Serves every integer width. The range is checked here against `bits`, because the visitor is
  // handed an i64 or a u64 whatever width was asked for.
  Status integer(Visitor& visitor, bool is_signed, unsigned bits) {
    if (auto s = skip_blank(); !s) return s;
    if (!number_starts()) return wrong_shape(visitor, "Expected integer");
    const usize start = pos_;
    auto n = number();
    if (!n) return serial::fail(std::move(n).error());
    auto out_of_range = [&](Unexpected u) {
      Error e = short_words() ? Error::with_text(serial::ErrorKind::InvalidValue, "Integer is out of bounds")
                              : Error::invalid_value(u, visitor.expecting());
      e.set_position(position_of(text_, start));
      return serial::fail(std::move(e));
    };
    // Spelling decides, not value: `1.0` is refused as an integer although it is whole. Tested
    // before too_large, which for a float would speak only of the digits before the point.
    if (n->is_float) {
      Error e = short_words() ? Error::with_text(serial::ErrorKind::InvalidType, "Expected integer")
                              : Error::invalid_type(Unexpected::floating(to_float<double>(n->text)),
                                                    visitor.expecting());
      e.set_position(position_of(text_, start));
      return serial::fail(std::move(e));
    }
    if (n->too_large) {
      if (short_words()) return out_of_range(Unexpected::other({}));
      return serial::fail(at(start, "integer is too large"));
    }
    const u128 m = n->magnitude;
    if (is_signed) {
      // Negative numbers reach one further than positive ones. For 8 bits the limit is 128, so
      // `-128` is accepted while `128` and `-129` are not.
      const u128 limit = u128(1) << (bits - 1);  // |min|
      if (n->negative ? m > limit : m >= limit) {
        return out_of_range(n->negative ? Unexpected::other(fmt::format("integer `{}`", n->text))
                                        : Unexpected::unsigned_integer(m));
      }
      // Negating in 128 bits makes the lowest i64 possible: its magnitude, 2 to the power 63, has
      // no positive i64 to negate.
      const i64 v = n->negative ? static_cast<i64>(-static_cast<i128>(m)) : static_cast<i64>(m);
      return visitor.visit_i64(v);
    }
    // `-0` is let through and read as 0; any other negative number is out of range for an unsigned
    // type.
    if (n->negative && m != 0) return out_of_range(Unexpected::other(fmt::format("integer `{}`", n->text)));
    // For 8 bits this is 256 - 1, so 255 passes and 256 fails.
    if (bits < 128 && m > (u128(1) << bits) - 1) return out_of_range(Unexpected::unsigned_integer(m));
    return visitor.visit_u64(static_cast<u64>(m));
  }

  template <class F>
  Status floating(Visitor& visitor) {
    if (auto s = skip_blank(); !s) return s;
    // Whole numbers are welcome as floats: `3` reads as 3.0. Bare `inf` and `NaN` have to be named
    // because number_starts() does not report them.
    if (!number_starts() && peek_identifier() != "inf" && peek_identifier() != "NaN")
      return wrong_shape(visitor, "Expected float");
    auto n = number();
    if (!n) return serial::fail(std::move(n).error());
    F value;
    if (n->decimal || n->special) {
      // Converts straight to F. Going through double for a 32-bit float could round twice and give
      // a different last bit.
      value = to_float<F>(n->text);
    } else {
      // Matters just for integers with a base prefix. Decimal ones, however long, were converted
      // from their text above.
      if (n->too_large) return serial::fail(at(n->start, "integer is too large"));
      value = static_cast<F>(n->magnitude);
      if (n->negative) value = -value;
    }
    if constexpr (sizeof(F) == 4) {
      return visitor.visit_f32(value);
    } else {
      return visitor.visit_f64(value);
    }
  }

  Status text_value(Visitor& visitor, bool identifier_ok) {
    if (auto s = skip_blank(); !s) return s;
    if (string_starts()) {
      auto t = string();
      if (!t) return serial::fail(std::move(t).error());
      // Unescaped text exists only in `t`, so it is moved to the visitor. Text without escapes is
      // passed as a view of the input instead, with no copy made.
      if (t->is_owned) return visitor.visit_string(std::move(t->owned));
      return visitor.visit_str(t->borrowed);
    }
    if (identifier_ok) {
      // A string is tried first, so a field name may be quoted where the caller allows that, and a
      // bare name is taken only when `identifier_ok` is set.
      auto id = take_identifier();
      if (!id.empty()) return visitor.visit_str(id);
    }
    return wrong_shape(visitor, "Expected string");
  }

  // Elements up to `closing`, as a SeqAccess.
  class Seq final : public serial::SeqAccess {
   public:
    Seq(Parser& p, char closing) : p_(p), closing_(closing) {}
    Result<bool> next_element_seed(serial::Seed& seed) override {
      auto more = p_.next_item(first_, closing_);
      if (!more || !*more) return more;
      // From here on next_item() demands a comma before the next element.
      first_ = false;
      if (auto s = seed.read(p_.r_); !s) return serial::fail(std::move(s).error());
      // Counts completed elements only; tuple_body() compares this with the length of the tuple.
      ++count_;
      return true;
    }
    // The elements read so far.
    [[nodiscard]] usize count() const { return count_; }

   private:
    Parser& p_;
    char closing_;
    bool first_ = true;
    usize count_ = 0;
  };

  // Entries `key: value` up to `closing`, as a MapAccess.
  class Map final : public serial::MapAccess {
   public:
    // `identifier_keys`: keys are field names, bare; `quoted_keys` lets them be quoted as well.
    Map(Parser& p, char closing, bool identifier_keys, bool quoted_keys = false)
        : p_(p), closing_(closing), identifier_keys_(identifier_keys), quoted_keys_(quoted_keys) {}
    Result<bool> next_key_seed(serial::Seed& seed) override {
      auto more = p_.next_item(first_, closing_);
      if (!more || !*more) return more;
      first_ = false;
      // With quoted_keys_ a key that opens with a quote is read as an ordinary string; the others
      // still have to be identifiers.
      const bool bare = identifier_keys_ && !(quoted_keys_ && p_.peek() == '"');
      if (bare && p_.peek_identifier().empty()) {
        return serial::fail(p_.here(p_.short_words() ? "Expected identifier" : "expected a field name"));
      }
      // Tells the nested read, through the reader, that the coming text may stand without quotes.
      p_.r_.identifier_key_ = bare;
      // An unknown or duplicate name is noticed after it has been consumed, when pos_ has moved
      // on, so its start is kept for that error.
      p_.r_.name_pos_ = p_.pos_;
      auto s = seed.read(p_.r_);
      // Cleared before the result is looked at. Left set, it would let the value after the colon
      // be read as a bare name.
      p_.r_.identifier_key_ = false;
      if (!s) return serial::fail(std::move(s).error());
      if (auto c = p_.expect(':'); !c) return serial::fail(std::move(c).error());
      return true;
    }
    // To be called after next_key_seed() has given true, since that call consumes the colon.
    Status next_value_seed(serial::Seed& seed) override { return seed.read(p_.r_); }

   private:
    Parser& p_;
    char closing_;
    bool identifier_keys_;
    bool quoted_keys_;
    bool first_ = true;
  };

  // The fields of a record after its `(`, up to and with the `)`.
  Status struct_body(std::string_view name, Visitor& visitor) {
    Map access(*this, ')', true);
    auto s = visitor.visit_map(access);
    // On success the `)` is consumed here, so callers of struct_body() must not close the record
    // again.
    if (s) s = close(')');
    if (!s) {
      const auto kind = s.error().kind();
      if ((kind == serial::ErrorKind::DuplicateField || kind == serial::ErrorKind::UnknownField) &&
          !s.error().position()) {
        // Has to happen before the error reaches place(), which would put it at the start of the
        // whole record and not at the offending field.
        s.error().set_position(position_of(text_, r_.name_pos_));
      }
      s.error().set_record(name);
    }
    return s;
  }

  // The elements of a tuple of `length` after its `(`, up to and with the
  // `)`. Elements beyond those the visitor took are counted for the
  // invalid-length error, which points at the first of them.
  Status tuple_body(Visitor& visitor, usize length) {
    Seq access(*this, ')');
    auto s = visitor.visit_seq(access);
    if (!s) return s;
    // `after` is where the visitor stopped and `extra` is the first character of a further
    // element, if there is one. The offset goes back to `after` because close() and
    // next_element_seed() want to take the comma themselves.
    const usize after = pos_;
    if (auto b = skip_blank(); !b) return b;
    if (peek() == ',' && !at_end()) {
      ++pos_;
      if (auto b = skip_blank(); !b) return b;
    }
    const usize extra = pos_;
    pos_ = after;
    // The short wording reads no element past the visitor's.
    if (extra >= text_.size() || text_[extra] == ')' || access.count() < length || short_words())
      return close(')');
    // Reading `(1, 2, 3, 4)` as a tuple of two, the visitor took 2 and the loop adds two more. The
    // error then gives length 4 and points at the 3. The same access object is used on, so its
    // comma rule still holds.
    usize count = access.count();
    for (;;) {
      serial::IgnoredSeed ignored;
      auto more = access.next_element_seed(ignored);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) break;
      ++count;
    }
    Error e = Error::invalid_length(count, visitor.expecting());
    e.set_position(position_of(text_, extra));
    return serial::fail(std::move(e));
  }

  // An optional leading name, which must be `name` when given.
  Status record_name(std::string_view name) {
    if (auto s = skip_blank(); !s) return s;
    const usize start = pos_;
    auto id = take_identifier();
    // Both sides are optional: no name in the text is accepted, and an empty `name` accepts
    // whatever name the text gives.
    if (!id.empty() && !name.empty() && id != name) {
      return serial::fail(at(start, fmt::format("Expected struct `{}` but found `{}`", name, id)));
    }
    return skip_blank();
  }

  // "Expected opening `(` for struct `Name`", or without the name for a variant's payload (and, in
  // the short wording, for a record read without one).
  static std::string opening_text(std::string_view name) {
    if (name.empty()) return short_expected('(');
    return fmt::format("Expected opening `(` for struct `{}`", name);
  }

  Status open_record(std::string_view name, bool variant = false) {
    if (auto s = skip_blank(); !s) return s;
    if (peek() != '(' || at_end()) {
      if (variant && short_words()) return serial::fail(here(short_expected('(')));
      return serial::fail(here(fmt::format("Expected opening `(` for struct `{}`", name)));
    }
    // The offset is now one past the `(`, which is why callers pass `pos_ - 1` to enter().
    ++pos_;
    return {};
  }

  Status structure(std::string_view name, Visitor& visitor) {
    // Set by newtype_variant_seed() for `Variant(a: 1)`, which has already consumed the `(` and
    // entered its level. The flag is cleared before the fields are read, so structs inside them
    // look for their own parentheses.
    if (r_.unwrapped_struct_) {
      r_.unwrapped_struct_ = false;
      return struct_body(name, visitor);
    }
    if (auto s = skip_blank(); !s) return s;
    // Only a different kind of value is described as a wrong shape. A name, or the end of the
    // text, goes on to open_record(), which reports the missing `(`.
    if (!at_end() && peek() != '(' && peek_identifier().empty())
      return wrong_shape(visitor, opening_text(name));
    if (auto s = record_name(name); !s) return s;
    if (auto s = open_record(name); !s) return s;
    if (auto s = enter(pos_ - 1); !s) return s;
    auto s = struct_body(name, visitor);
    leave();
    return s;
  }

  Status tuple(std::string_view name, bool named, usize length, Visitor& visitor) {
    if (auto s = skip_blank(); !s) return s;
    // A leading name is acceptable only for tuple structs; before a plain tuple it is a shape
    // error.
    if (!at_end() && peek() != '(' && !(named && !peek_identifier().empty()))
      return wrong_shape(visitor, opening_text(name));
    if (named) {
      if (auto s = record_name(name); !s) return s;
    }
    if (auto s = expect('('); !s) return s;
    if (auto s = enter(pos_ - 1); !s) return s;
    auto s = tuple_body(visitor, length);
    leave();
    return s;
  }

  Status bracketed(char open, char closing, Visitor& visitor, bool is_map, bool identifier_keys) {
    if (auto s = skip_blank(); !s) return s;
    if (peek() != open || at_end()) return wrong_shape(visitor, short_expected(open));
    // Called before the bracket is consumed, so a depth error points at the bracket itself.
    if (auto s = enter(pos_); !s) return s;
    ++pos_;
    Status s;
    if (is_map) {
      // A record read as a map has its field names bare, or quoted as a map written from it has
      // them; its field errors name no record.
      Map access(*this, closing, identifier_keys, identifier_keys);
      s = visitor.visit_map(access);
      if (!s && identifier_keys) s.error().set_unnamed_record();
    } else {
      Seq access(*this, closing);
      s = visitor.visit_seq(access);
    }
    // Also catches a visitor that stopped early: if it took only the 1 of `[1, 2]`, close() takes
    // the comma, finds 2 where the bracket should be and fails.
    if (s) s = close(closing);
    leave();
    return s;
  }

  // `Some(` ... `)` after the name, or the bare value with implicit some.
  Status some(Visitor& visitor, bool explicit_some) {
    if (explicit_some) {
      if (auto s = expect('('); !s) return s;
    }
    // An implicit value has no bracket, so the level is charged at its first character.
    if (auto s = enter(explicit_some ? pos_ - 1 : pos_); !s) return s;
    // The visitor reads the inner value from the same reader, so on return pos_ stands right after
    // it.
    Status s = visitor.visit_some(r_);
    if (s && explicit_some) s = close(')');
    leave();
    return s;
  }

  Status option(Visitor& visitor) {
    if (auto s = skip_blank(); !s) return s;
    const usize save = pos_;
    auto id = take_identifier();
    if (id == "None") return visitor.visit_none();
    if (id == "Some") {
      if (auto s = skip_blank(); !s) return s;
      // Blanks may separate `Some` and its parenthesis.
      if (peek() == '(' && !at_end()) return some(visitor, true);
    }
    // Neither `None` nor `Some(` was found, so everything taken is given back. With implicit_some
    // the word, even a lone `Some`, is then read again as the value itself.
    pos_ = save;
    if (has(r_.extensions_, Extension::ImplicitSome)) return some(visitor, false);
    return wrong_shape(visitor, "Expected option");
  }

  Status newtype(std::string_view name, Visitor& visitor) {
    // With this extension the field stands bare: no name and no parenthesis is consumed here, but
    // the level is still counted, so nesting stays bounded.
    if (has(r_.extensions_, Extension::UnwrapNewtypes)) {
      if (auto s = skip_blank(); !s) return s;
      if (auto s = enter(pos_); !s) return s;
      auto s = visitor.visit_newtype_struct(r_);
      leave();
      return s;
    }
    if (auto s = skip_blank(); !s) return s;
    if (!at_end() && peek() != '(' && peek_identifier().empty())
      return wrong_shape(visitor, opening_text(name));
    if (auto s = record_name(name); !s) return s;
    if (auto s = open_record(name); !s) return s;
    if (auto s = enter(pos_ - 1); !s) return s;
    auto s = visitor.visit_newtype_struct(r_);
    if (s) s = close(')');
    leave();
    return s;
  }

  // The payload of the variant just named, as a VariantAccess.
  class Variant final : public serial::VariantAccess {
   public:
    Variant(Parser& p, std::string_view name) : p_(p), name_(name) {}
    void set_name(std::string_view name) { name_ = name; }
    Status unit_variant() override {
      if (auto s = p_.skip_blank(); !s) return s;
      // Even empty parentheses are refused: `Variant()` is not a spelling of the unit variant.
      if (p_.peek() == '(' && !p_.at_end())
        return serial::fail(p_.here(fmt::format("unit variant `{}` takes no payload", name_)));
      return {};
    }
    Status newtype_variant_seed(serial::Seed& seed) override {
      if (auto s = p_.expect('('); !s) return s;
      if (auto s = p_.enter(p_.pos_ - 1); !s) return s;
      Status s;
      if (auto b = p_.skip_blank(); !b) {
        // Stored and not returned, because the level entered above has to be left first.
        s = b;
      } else if (has(p_.r_.extensions_, Extension::UnwrapVariantNewtypes) && p_.fields_follow()) {
        // The struct reads its fields and the closing parenthesis itself.
        p_.r_.unwrapped_struct_ = true;
        s = seed.read(p_.r_);
        // A struct read clears the flag and consumes the `)` itself. If the flag is still set, the
        // seed read something else and the `)` is still to be taken.
        const bool taken = !p_.r_.unwrapped_struct_;
        // Cleared in either case, so that a payload that was not a struct does not change how the
        // next struct is read.
        p_.r_.unwrapped_struct_ = false;
        if (s && !taken) s = p_.close(')');
      } else {
        s = seed.read(p_.r_);
        if (s) s = p_.close(')');
      }
      p_.leave();
      return s;
    }
    Status tuple_variant(usize length, Visitor& visitor) override {
      if (auto s = p_.skip_blank(); !s) return s;
      if (p_.peek() != '(' || p_.at_end()) return p_.wrong_shape(visitor, short_expected('('));
      ++p_.pos_;
      if (auto s = p_.enter(p_.pos_ - 1); !s) return s;
      auto s = p_.tuple_body(visitor, length);
      p_.leave();
      return s;
    }
    Status struct_variant(std::span<const std::string_view>, Visitor& visitor) override {
      if (auto s = p_.open_record(name_, true); !s) return s;
      if (auto s = p_.enter(p_.pos_ - 1); !s) return s;
      auto s = p_.struct_body(name_, visitor);
      p_.leave();
      return s;
    }

   private:
    Parser& p_;
    std::string_view name_;
  };

  class Enum final : public serial::EnumAccess {
   public:
    // The variant has no name until variant_seed() has read one.
    explicit Enum(Parser& p) : p_(p), variant_(p, {}) {}
    Result<serial::VariantAccess*> variant_seed(serial::Seed& seed) override {
      if (auto s = p_.skip_blank(); !s) return serial::fail(std::move(s).error());
      // Peeked before the seed consumes it. The view points into the text, so it remains usable
      // for the error messages of the payload.
      auto name = p_.peek_identifier();
      if (name.empty()) return serial::fail(p_.here("expected the identifier of a variant"));
      p_.r_.name_pos_ = p_.pos_;
      if (auto s = seed.read(p_.r_); !s) return serial::fail(std::move(s).error());
      variant_.set_name(name);
      // Points into this object, so the payload must be read while the Enum is alive, that is,
      // within visit_enum().
      return &variant_;
    }

   private:
    Parser& p_;
    Variant variant_;
  };

  Status enumeration(std::string_view name, Visitor& visitor) {
    if (auto s = skip_blank(); !s) return s;
    if (peek_identifier().empty()) return wrong_shape(visitor, "Expected identifier");
    Enum access(*this);
    auto s = visitor.visit_enum(access);
    if (!s && s.error().kind() == serial::ErrorKind::UnknownVariant) {
      // Placed at the variant's name here, since an error without a position would be put at the
      // start of the value by place().
      if (!s.error().position()) s.error().set_position(position_of(text_, r_.name_pos_));
      s.error().set_record(name, true);
    }
    return s;
  }

  Status identifier(Visitor& visitor) {
    if (auto s = skip_blank(); !s) return s;
    auto id = take_identifier();
    if (!id.empty()) return visitor.visit_str(id);
    // An identifier never matches the beginning of `r"..."`, so raw strings get here along with
    // ordinary ones.
    if (string_starts()) return text_value(visitor, false);
    if (short_words()) return serial::fail(here("Expected identifier"));
    if (at_end()) return serial::fail(here("unexpected end of text, expected an identifier"));
    return serial::fail(here("expected an identifier"));
  }

  Status unit(Visitor& visitor) {
    if (auto s = skip_blank(); !s) return s;
    if (peek() == '(' && !at_end()) {
      const usize save = pos_;
      ++pos_;
      if (auto s = skip_blank(); !s) return s;
      if (peek() == ')' && !at_end()) {
        ++pos_;
        return visitor.visit_unit();
      }
      // Going back to the `(` lets wrong_shape() describe the whole group, for example as a
      // sequence or a map.
      pos_ = save;
    }
    return wrong_shape(visitor, "Expected unit");
  }

  Status unit_struct(std::string_view name, Visitor& visitor) {
    if (auto s = skip_blank(); !s) return s;
    const usize start = pos_;
    auto id = take_identifier();
    // Three spellings are accepted for a unit struct: `()`, `Name` and `Name()`.
    if (id.empty()) return unit(visitor);
    if (!name.empty() && id != name) {
      return serial::fail(at(start, fmt::format("Expected struct `{}` but found `{}`", name, id)));
    }
    if (auto s = skip_blank(); !s) return s;
    if (peek() == '(' && !at_end()) return unit(visitor);
    return visitor.visit_unit();
  }

  // Whatever stands at the reader. A named group gives its contents (the
  // name is not kept); a bare identifier gives its text.
  Status any(Visitor& visitor) {
    if (auto s = skip_blank(); !s) return s;
    // The enclosing variant has already consumed the `(`, so the fields are visited as a map
    // straight away and the `)` is taken here.
    if (r_.unwrapped_struct_) {
      r_.unwrapped_struct_ = false;
      Map access(*this, ')', true);
      auto s = visitor.visit_map(access);
      if (!s) return s;
      return close(')');
    }
    if (at_end())
      return serial::fail(
          here(short_words() ? "Expected value" : "unexpected end of text, expected a value"));
    if (r_.identifier_key_) {
      // A field name is a text even when it spells a keyword (`true`, `None`, `inf`).
      auto id = take_identifier();
      if (!id.empty()) return visitor.visit_str(id);
    }
    const char c = peek();
    if (c == '[') return bracketed('[', ']', visitor, false, false);
    if (c == '{') return bracketed('{', '}', visitor, true, false);
    if (c == '(') return group(visitor);
    if (c == '\'') {
      auto ch = character();
      if (!ch) return serial::fail(std::move(ch).error());
      return visitor.visit_char(*ch);
    }
    if (bytes_start()) return bytes(visitor);
    if (string_starts()) return text_value(visitor, false);
    if (number_starts()) {
      const usize start = pos_;
      auto n = number();
      if (!n) return serial::fail(std::move(n).error());
      // Comes before the size test: a float with forty digits before its point sets too_large but
      // is still a good double.
      if (n->is_float) return visitor.visit_f64(to_float<double>(n->text));
      if (n->too_large) return serial::fail(at(start, "integer is too large"));
      if (n->negative) {
        // The narrowest type that holds the number is visited: down to minus 2 to the power 63
        // that is an i64, below it an i128.
        if (n->magnitude <= (u128(1) << 63))
          return visitor.visit_i64(static_cast<i64>(-static_cast<i128>(n->magnitude)));
        // Taking 1 off before the conversion keeps the magnitude within i128. For the lowest
        // value, 2 to the power 127, the steps give 2^127 - 1, then its negative, then one less,
        // which is exactly minus 2^127.
        if (n->magnitude <= (u128(1) << 127))
          return visitor.visit_i128(-static_cast<i128>(n->magnitude - 1) - 1);
        return serial::fail(at(start, "integer is too large"));
      }
      if (n->magnitude <= std::numeric_limits<u64>::max())
        return visitor.visit_u64(static_cast<u64>(n->magnitude));
      return visitor.visit_u128(n->magnitude);
    }
    auto id = peek_identifier();
    if (id.empty()) return serial::fail(here(short_words() ? "Expected value" : "expected a value"));
    if (id == "true" || id == "false") {
      take_identifier();
      return visitor.visit_bool(id == "true");
    }
    if (id == "inf" || id == "NaN") {
      // number() tests the word again with its sign rules and consumes it.
      auto n = number();
      if (!n) return serial::fail(std::move(n).error());
      return visitor.visit_f64(to_float<double>(n->text));
    }
    if (id == "None") {
      take_identifier();
      return visitor.visit_none();
    }
    // Without a parenthesis `Some` is an ordinary identifier and reaches the visitor as its text.
    if (id == "Some" && identifier_then('(')) {
      take_identifier();
      return some(visitor, true);
    }
    take_identifier();
    if (auto s = skip_blank(); !s) return s;
    if (peek() == '(' && !at_end() && !r_.identifier_key_) return group(visitor);
    return visitor.visit_str(id);
  }

  // `(...)`: the unit value, a record's fields or a tuple's elements.
  Status group(Visitor& visitor) {
    const usize start = pos_;
    ++pos_;
    if (auto s = skip_blank(); !s) return s;
    if (peek() == ')' && !at_end()) {
      // The empty group returns before enter(), so `()` uses no level.
      ++pos_;
      return visitor.visit_unit();
    }
    if (auto s = enter(start); !s) return s;
    Status s;
    // The first entry alone decides: `(a: 1)` is visited as a map and `(a, 1)` as a sequence. A
    // quoted key does not count as a field, so `("a": 1)` is tried as a sequence and fails at the
    // colon.
    if (fields_follow()) {
      Map access(*this, ')', true);
      s = visitor.visit_map(access);
    } else {
      Seq access(*this, ')');
      s = visitor.visit_seq(access);
    }
    if (s) s = close(')');
    leave();
    return s;
  }

  Status bytes(Visitor& visitor) {
    if (auto s = skip_blank(); !s) return s;
    if (bytes_start()) {
      auto t = string(true);
      if (!t) return serial::fail(std::move(t).error());
      // For a string with escapes this view points into `t`, so it is good only until the method
      // returns. A visitor that wants the bytes later has to copy them.
      std::string_view v = t->is_owned ? std::string_view(t->owned) : t->borrowed;
      return visitor.visit_bytes(std::as_bytes(std::span<const char>(v.data(), v.size())));
    }
    // An ordinary string stands for its UTF-8 bytes. Its escapes keep the limits of strings, so
    // bytes above 7F cannot be written with `\x` here.
    if (string_starts()) {
      auto t = string();
      if (!t) return serial::fail(std::move(t).error());
      std::string_view v = t->is_owned ? std::string_view(t->owned) : t->borrowed;
      return visitor.visit_bytes(std::as_bytes(std::span<const char>(v.data(), v.size())));
    }
    return wrong_shape(visitor, "Expected byte string");
  }

  // Reads a value of any form and drops it.
  Status skip() {
    serial::IgnoredVisitor ignored;
    return any(ignored);
  }

  Status extensions() {
    for (;;) {
      if (auto s = skip_blank(); !s) return s;
      // The normal way out: no further attribute follows. Blanks before the value are consumed by
      // then, and several attributes one after another are all applied.
      if (!starts("#![")) return {};
      const usize start = pos_;
      pos_ += 3;
      if (auto s = skip_blank(); !s) return s;
      if (take_identifier() != "enable") return serial::fail(at(start, "expected `#![enable(...)]`"));
      if (auto s = expect('('); !s) return s;
      bool first = true;
      for (;;) {
        if (auto s = skip_blank(); !s) return s;
        if (peek() == ')' && !at_end()) {
          ++pos_;
          break;
        }
        if (!first) {
          if (auto s = expect(','); !s) return s;
          if (auto s = skip_blank(); !s) return s;
          // After the comma a `)` may follow at once, so a trailing comma is allowed in the list.
          if (peek() == ')' && !at_end()) {
            ++pos_;
            break;
          }
        }
        first = false;
        const usize at_name = pos_;
        auto name = take_identifier();
        if (name == "implicit_some") {
          // Adds to the extensions the options already gave; a text can switch an extension on but
          // not off.
          r_.extensions_ = r_.extensions_ | Extension::ImplicitSome;
        } else if (name == "unwrap_newtypes") {
          r_.extensions_ = r_.extensions_ | Extension::UnwrapNewtypes;
        } else if (name == "unwrap_variant_newtypes") {
          r_.extensions_ = r_.extensions_ | Extension::UnwrapVariantNewtypes;
        } else if (name.empty()) {
          return serial::fail(here("expected the name of an extension"));
        } else {
          return serial::fail(at(at_name, fmt::format("unknown extension `{}`", name)));
        }
      }
      if (auto s = expect(']'); !s) return s;
    }
  }

  TextReader& r_;
  std::string_view text_;
  usize& pos_;
};

TextReader::TextReader(std::string_view text, ReadOptions options)
    : text_(text),
      limit_(std::min(options.recursion_limit, MAX_RECURSION_LIMIT)),
      extensions_(options.extensions),
      wording_(options.wording) {
  // Checking the whole text once, before anything is parsed, lets the rest of the reader work on
  // bytes and decode characters without further tests. ASCII bytes take the short way.
  for (usize i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    auto seq = base::read_utf8_sequence(text, i);
    if (!seq.whole) {
      Error e = Error::syntax("invalid UTF-8");
      e.set_position(position_of(text, i));
      // A constructor returns no status, so the fault is kept and answered by the first read. The
      // attributes are not parsed in that case.
      pending_.emplace(std::move(e));
      return;
    }
    i += seq.taken;
  }
  Parser p(*this);
  // Runs after the encoding check, because it parses the text, and leaves the reader in front of
  // the value.
  if (auto s = p.extensions(); !s) pending_.emplace(std::move(s).error());
}

serial::Position TextReader::position() const { return position_of(text_, pos_); }

Status TextReader::finish() {
  // A copy is returned, so the fault remains and is answered again by any later call.
  if (pending_) return serial::fail(*pending_);
  Parser p(*this);
  if (auto s = p.skip_blank(); !s) return s;
  if (pos_ < text_.size()) {
    return serial::fail(p.here(wording_ == serial::Wording::Short ? "Non-whitespace trailing characters"
                                                                  : "trailing characters"));
  }
  return {};
}

// Every read: blanks first, then the value from `start`, where the errors its
// visitor makes are placed (Parser::place).
#define KESTRY_RON_READ(call)                            \
  if (pending_) return serial::fail(*pending_);          \
  Parser p(*this);                                       \
  if (auto blank = p.skip_blank(); !blank) return blank; \
  const usize start = pos_;                              \
  return p.place(call, start)

Status TextReader::read_any(Visitor& v) { KESTRY_RON_READ(p.any(v)); }
Status TextReader::read_bool(Visitor& v) {
  KESTRY_RON_READ([&]() -> Status {
    if (auto s = p.skip_blank(); !s) return s;
    auto id = p.peek_identifier();
    if (id == "true" || id == "false") {
      p.take_identifier();
      return v.visit_bool(id == "true");
    }
    return p.wrong_shape(v, "Expected boolean");
  }());
}
Status TextReader::read_i8(Visitor& v) { KESTRY_RON_READ(p.integer(v, true, 8)); }
Status TextReader::read_i16(Visitor& v) { KESTRY_RON_READ(p.integer(v, true, 16)); }
Status TextReader::read_i32(Visitor& v) { KESTRY_RON_READ(p.integer(v, true, 32)); }
Status TextReader::read_i64(Visitor& v) { KESTRY_RON_READ(p.integer(v, true, 64)); }
Status TextReader::read_i128(Visitor&) {
  KESTRY_RON_READ(serial::Status(serial::fail(Error::custom("i128 is not supported"))));
}
Status TextReader::read_u8(Visitor& v) { KESTRY_RON_READ(p.integer(v, false, 8)); }
Status TextReader::read_u16(Visitor& v) { KESTRY_RON_READ(p.integer(v, false, 16)); }
Status TextReader::read_u32(Visitor& v) { KESTRY_RON_READ(p.integer(v, false, 32)); }
Status TextReader::read_u64(Visitor& v) { KESTRY_RON_READ(p.integer(v, false, 64)); }
Status TextReader::read_u128(Visitor&) {
  KESTRY_RON_READ(serial::Status(serial::fail(Error::custom("u128 is not supported"))));
}
Status TextReader::read_f32(Visitor& v) { KESTRY_RON_READ(p.floating<float>(v)); }
Status TextReader::read_f64(Visitor& v) { KESTRY_RON_READ(p.floating<double>(v)); }
Status TextReader::read_char(Visitor& v) {
  KESTRY_RON_READ([&]() -> Status {
    if (auto s = p.skip_blank(); !s) return s;
    // A text of one code point stands for a character too (the visitor checks it).
    if (p.string_starts()) return p.text_value(v, false);
    if (p.peek() != '\'' || p.at_end()) return p.wrong_shape(v, "Expected char");
    auto c = p.character();
    if (!c) return serial::fail(std::move(c).error());
    return v.visit_char(*c);
  }());
}
// Set while a Map reads a field name, so `name` is taken bare there but has to be quoted as an
// ordinary string value.
Status TextReader::read_str(Visitor& v) { KESTRY_RON_READ(p.text_value(v, identifier_key_)); }
Status TextReader::read_bytes(Visitor& v) { KESTRY_RON_READ(p.bytes(v)); }
Status TextReader::read_option(Visitor& v) { KESTRY_RON_READ(p.option(v)); }
Status TextReader::read_unit(Visitor& v) { KESTRY_RON_READ(p.unit(v)); }
Status TextReader::read_unit_struct(std::string_view name, Visitor& v) {
  KESTRY_RON_READ(p.unit_struct(name, v));
}
Status TextReader::read_newtype_struct(std::string_view name, Visitor& v) {
  KESTRY_RON_READ(p.newtype(name, v));
}
Status TextReader::read_seq(Visitor& v) { KESTRY_RON_READ(p.bracketed('[', ']', v, false, false)); }
Status TextReader::read_tuple(usize length, Visitor& v) { KESTRY_RON_READ(p.tuple({}, false, length, v)); }
Status TextReader::read_tuple_struct(std::string_view name, usize length, Visitor& v) {
  KESTRY_RON_READ(p.tuple(name, true, length, v));
}
Status TextReader::read_map(Visitor& v) {
  // The visitor's own description decides how keys are read: if it starts with "struct ", they are
  // field names, bare or quoted; otherwise they are ordinary values. Changing such a description
  // therefore changes what is accepted here.
  KESTRY_RON_READ(p.bracketed('{', '}', v, true, v.expecting().starts_with("struct ")));
}
// The list of field names is not consulted; refusing an unknown one is left to the visitor.
Status TextReader::read_struct(std::string_view name, std::span<const std::string_view>, Visitor& v) {
  KESTRY_RON_READ(p.structure(name, v));
}
Status TextReader::read_enum(std::string_view name, std::span<const std::string_view>, Visitor& v) {
  KESTRY_RON_READ(p.enumeration(name, v));
}
Status TextReader::read_identifier(Visitor& v) { KESTRY_RON_READ(p.identifier(v)); }
Status TextReader::read_ignored_any(Visitor& v) {
  KESTRY_RON_READ([&]() -> Status {
    if (auto s = p.skip(); !s) return s;
    // The visitor is told of a unit whatever was dropped. A fault in the dropped value still fails
    // the read.
    return v.visit_unit();
  }());
}

#undef KESTRY_RON_READ

}  // namespace platform::ron
