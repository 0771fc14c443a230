#include "platform/json/reader.hpp"

#include <platform/base/utf8.hpp>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace platform::json {

using base::Expected;
using base::Unexpected;

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal exponent of the leading nonzero digit of a well-formed number text
// (the value lies in [10^e, 10^(e+1))); a very low value when it is zero.
long long leading_exponent(std::string_view text) {
  std::size_t i = text[0] == '-' ? 1 : 0;
  long long int_digits = 0;
  long long first_nonzero = -1;  // index into the digits of mantissa
  long long index = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') continue;
    if (first_nonzero < 0 && text[i] != '0') first_nonzero = index;
    ++index;
  }
  if (first_nonzero < 0) return std::numeric_limits<long long>::min() / 2;
  for (std::size_t j = text[0] == '-' ? 1 : 0; j < text.size() && is_digit(text[j]); ++j) ++int_digits;
  long long exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return int_digits - 1 - first_nonzero + exponent;
}

// For a well-formed number text whose double conversion left the range: true
// when the magnitude is too large, false when it is too small (it reads as 0).
bool magnitude_overflows(std::string_view text) { return leading_exponent(text) > 0; }

// The value of a decimal number text when it can be had exactly with one
// rounding: at most 2^53 as an integer mantissa and a power of ten that is
// itself an exact double (|exponent| <= 22). False when the full conversion is needed.
bool exact_decimal(std::string_view text, double& out) noexcept {
  constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  std::uint64_t mantissa = 0;
  int digits = 0;
  long long exponent = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (digits > 0 || text[i] != '0') ++digits;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (digits > 15) return false;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (digits > 0 || text[i] != '0') ++digits;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
      --exponent;
      if (digits > 15) return false;
    }
  }
  if (i < text.size()) {  // 'e' or 'E'
    ++i;
    bool minus = false;
    if (text[i] == '+' || text[i] == '-') minus = text[i++] == '-';
    long long e = 0;
    for (; i < text.size(); ++i) {
      e = e * 10 + (text[i] - '0');
      if (e > 1000) return false;
    }
    exponent += minus ? -e : e;
  }
  if (exponent < -22 || exponent > 22) return false;
  double d = static_cast<double>(mantissa);  // exact: at most 15 digits
  d = exponent < 0 ? d / POWERS[-exponent] : d * POWERS[exponent];
  out = negative ? -d : d;
  return true;
}

// Bytes that end the plain run of a string: the quote, the backslash, the
// control characters and the bytes of 0x80 and above, which begin (or are
// stray parts of) multi-byte UTF-8 sequences that are checked one by one.
constexpr auto STRING_STOP = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 0x20; ++c) stop[static_cast<std::size_t>(c)] = true;
  for (int c = 0x80; c < 0x100; ++c) stop[static_cast<std::size_t>(c)] = true;
  stop['"'] = true;
  stop['\\'] = true;
  return stop;
}();

// What a byte allows as the lead of a UTF-8 sequence: the sequence's length
// (0 when it cannot lead one), the range of its second byte, which rules out
// overlong forms, surrogates and code points above U+10FFFF (an empty range
// when it cannot lead one), and the mask of the continuation bits of its third
// and fourth bytes (the third in the low half).
struct Utf8Lead {
  std::uint8_t length = 0;
  std::uint8_t low = 0xFF;
  std::uint8_t high = 0x00;
  std::uint16_t tail = 0;
};

constexpr auto UTF8_LEADS = [] {
  std::array<Utf8Lead, 256> leads{};
  for (int b = 0xC2; b <= 0xDF; ++b) leads[static_cast<std::size_t>(b)] = {2, 0x80, 0xBF, 0x0000};
  for (int b = 0xE0; b <= 0xEF; ++b) leads[static_cast<std::size_t>(b)] = {3, 0x80, 0xBF, 0x00C0};
  for (int b = 0xF0; b <= 0xF4; ++b) leads[static_cast<std::size_t>(b)] = {4, 0x80, 0xBF, 0xC0C0};
  leads[0xE0].low = 0xA0;
  leads[0xED].high = 0x9F;
  leads[0xF0].low = 0x90;
  leads[0xF4].high = 0x8F;
  return leads;
}();

// The length of the well-formed UTF-8 sequence at `at` (a byte of 0x80 or
// more), or 0 with `bad` set to the offset of its first byte that cannot be
// accepted: the byte itself when it cannot lead a sequence, else the first
// byte that cannot continue it (the end of the text when that comes first).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at, std::size_t& bad) noexcept {
  const auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(text[i]); };
  const Utf8Lead lead = UTF8_LEADS[byte(at)];
  if (at + 4 <= text.size()) {
    // One test for every length, with no branch on the length itself: mixed
    // text changes length from one character to the next.
    const unsigned second = byte(at + 1);
    const unsigned tail = byte(at + 2) | (byte(at + 3) << 8);
    const unsigned fits = static_cast<unsigned>(second >= lead.low) &
                          static_cast<unsigned>(second <= lead.high) &
                          static_cast<unsigned>((tail & lead.tail) == (lead.tail & 0x8080u));
    if (fits != 0) return lead.length;
  }
  if (lead.length == 0) {
    bad = at;
    return 0;
  }
  std::size_t k = at + 1;
  if (k >= text.size() || byte(k) < lead.low || byte(k) > lead.high) {
    bad = k;
    return 0;
  }
  for (++k; k < at + lead.length; ++k) {
    if (k >= text.size() || (byte(k) & 0xC0) != 0x80) {
      bad = k;
      return 0;
    }
  }
  return lead.length;
}

}  // namespace

Reader::Reader(std::string_view text, ReaderOptions options) : text_(text), options_(options) {}

Unexpected<Error> Reader::fail(ErrorCode code, std::size_t at) {
  if (!error_) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = Error{code, message_of(code), line, at - line_start + 1};
  }
  return Unexpected<Error>(*error_);
}

Unexpected<Error> Reader::fail_kind(Kind) { return fail(ErrorCode::WrongKind, pos_); }

void Reader::skip_whitespace() noexcept {
  std::size_t at = pos_;
  while (at < text_.size()) {
    const char c = text_[at];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++at;
  }
  pos_ = at;
}

std::size_t Reader::line() const {
  std::size_t line = 1;
  for (std::size_t i = 0; i < pos_; ++i) line += text_[i] == '\n' ? 1 : 0;
  return line;
}

std::size_t Reader::column() const {
  const std::size_t newline = pos_ == 0 ? std::string_view::npos : text_.rfind('\n', pos_ - 1);
  return newline == std::string_view::npos ? pos_ + 1 : pos_ - newline;
}

Expected<Kind, Error> Reader::peek() {
  if (error_) return Unexpected<Error>(*error_);
  skip_whitespace();
  if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingValue, pos_);
  switch (text_[pos_]) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Kind::Number;
    default:
      return fail(ErrorCode::ExpectedValue, pos_);
  }
}

Expected<void, Error> Reader::read_literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (pos_ + i >= text_.size()) return fail(ErrorCode::EofWhileParsingValue, text_.size());
    if (text_[pos_ + i] != word[i]) return fail(ErrorCode::ExpectedIdent, pos_ + i);
  }
  pos_ += word.size();
  return {};
}

Expected<void, Error> Reader::read_null() {
  auto kind = peek();
  if (!kind) return Unexpected<Error>(kind.error());
  if (*kind != Kind::Null) return fail_kind(Kind::Null);
  return read_literal("null");
}

Expected<bool, Error> Reader::read_bool() {
  auto kind = peek();
  if (!kind) return Unexpected<Error>(kind.error());
  if (*kind != Kind::Bool) return fail_kind(Kind::Bool);
  const bool value = text_[pos_] == 't';
  auto done = read_literal(value ? "true" : "false");
  if (!done) return Unexpected<Error>(done.error());
  return value;
}

// Reads the syntax of the number at pos_ (known to start with '-' or a digit)
// and returns where it started; pos_ ends just past it.
Expected<std::size_t, Error> Reader::scan_number(bool& integral) {
  const std::size_t start = pos_;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  integral = true;
  if (data[pos_] == '-') ++pos_;
  // One or more digits, the first of which may be 0 only when alone.
  auto digits = [&]() -> Expected<void, Error> {
    if (pos_ >= size) return fail(ErrorCode::EofWhileParsingValue, pos_);
    if (!is_digit(data[pos_])) return fail(ErrorCode::InvalidNumber, pos_);
    ++pos_;
    while (pos_ < size && is_digit(data[pos_])) ++pos_;
    return {};
  };
  if (pos_ < size && data[pos_] == '0') {
    ++pos_;
  } else if (auto d = digits(); !d) {
    return Unexpected<Error>(d.error());
  }
  if (pos_ < size && data[pos_] == '.') {
    integral = false;
    ++pos_;
    if (auto d = digits(); !d) return Unexpected<Error>(d.error());
  }
  if (pos_ < size && (data[pos_] == 'e' || data[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < size && (data[pos_] == '+' || data[pos_] == '-')) ++pos_;
    if (auto d = digits(); !d) return Unexpected<Error>(d.error());
  }
  return start;
}

Expected<Number, Error> Reader::read_number() {
  auto kind = peek();
  if (!kind) return Unexpected<Error>(kind.error());
  if (*kind != Kind::Number) return fail_kind(Kind::Number);
  return number_here();
}

Expected<Number, Error> Reader::number_here() {
  bool integral = true;
  auto scanned = scan_number(integral);
  if (!scanned) return Unexpected<Error>(scanned.error());
  const std::size_t start = *scanned;
  const std::string_view text = text_.substr(start, pos_ - start);
  const bool negative = text[0] == '-';
  const char* first = text.data();
  const char* last = text.data() + text.size();
  Number number;
  number.text = text;
  // Integers of up to 19 digits fit either kind and need no range check.
  if (integral && text.size() - (negative ? 1 : 0) <= 19) {
    std::uint64_t magnitude = 0;
    for (const char* p = first + (negative ? 1 : 0); p != last; ++p) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (!negative) {
      number.kind = NumberKind::Unsigned;
      number.u = magnitude;
      number.d = static_cast<double>(magnitude);
      return number;
    }
    if (magnitude <= std::uint64_t{1} << 63) {
      number.kind = NumberKind::Negative;
      number.i = static_cast<std::int64_t>(0 - magnitude);
      number.d = magnitude == 0 ? -0.0 : -static_cast<double>(magnitude);
      return number;
    }
  } else if (integral && !negative) {
    auto [end, ec] = std::from_chars(first, last, number.u);
    if (ec == std::errc{} && end == last) {
      number.kind = NumberKind::Unsigned;
      number.d = static_cast<double>(number.u);
      return number;
    }
  }
  number.kind = NumberKind::Float;
  if (exact_decimal(text, number.d)) return number;
  auto [end, ec] = std::from_chars(first, last, number.d);
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_overflows(text)) return fail(ErrorCode::NumberOutOfRange, start);
    number.d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc{} || end != last) {
    return fail(ErrorCode::InvalidNumber, start);
  }
  return number;
}

Expected<std::uint32_t, Error> Reader::read_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingString, pos_);
    const int digit = hex_value(text_[pos_]);
    if (digit < 0) return fail(ErrorCode::UnexpectedEndOfHexEscape, pos_);
    value = value * 16 + static_cast<std::uint32_t>(digit);
    ++pos_;
  }
  return value;
}

// Reads the string at pos_ (its opening quote). The common string has no
// escape: one loop finds its end and the result is a view into the input.
bool Reader::scan_string(const char*& out_data, std::size_t& out_size) {
  const std::size_t run = ++pos_;  // past the opening quote
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  std::size_t at = pos_;
  for (;;) {
    // Eight ASCII bytes at a time while none of them is a stop byte, then byte
    // by byte.
    constexpr std::uint64_t ONES = 0x0101010101010101;
    constexpr std::uint64_t HIGH = 0x8080808080808080;
    while (at + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + at, 8);
      const std::uint64_t quote = word ^ (ONES * '"');
      const std::uint64_t backslash = word ^ (ONES * '\\');
      const std::uint64_t stops = (((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash) |
                                   ((word - ONES * 0x20) & ~word) | word) &
                                  HIGH;
      if (stops != 0) break;
      at += 8;
    }
    while (at < size && !STRING_STOP[static_cast<unsigned char>(data[at])]) ++at;
    if (at >= size || static_cast<unsigned char>(data[at]) < 0x80) break;
    // Non-ASCII text: sequence after sequence, then back to the ASCII scan.
    do {
      std::size_t bad = 0;
      const std::size_t length = utf8_sequence_length(text_, at, bad);
      if (length == 0) {
        fail(ErrorCode::InvalidUnicodeCodePoint, bad);
        return false;
      }
      at += length;
    } while (at < size && static_cast<unsigned char>(data[at]) >= 0x80);
  }
  pos_ = at;
  if (at < size && data[at] == '"') {
    ++pos_;
    out_data = data + run;
    out_size = at - run;
    return true;
  }
  auto decoded = scan_escaped(run);
  if (!decoded) return false;
  out_data = decoded->data();
  out_size = decoded->size();
  return true;
}

// The rest of a string from pos_ (a stop byte or the end), decoded into
// scratch_ after the plain text since `run`.
Expected<std::string_view, Error> Reader::scan_escaped(std::size_t run) {
  std::string& out = scratch_;
  out.assign(text_.substr(run, pos_ - run));
  for (;;) {
    const std::size_t plain = pos_;
    for (;;) {
      while (pos_ < text_.size() && !STRING_STOP[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      if (pos_ >= text_.size() || static_cast<unsigned char>(text_[pos_]) < 0x80) break;
      std::size_t bad = 0;
      const std::size_t length = utf8_sequence_length(text_, pos_, bad);
      if (length == 0) return fail(ErrorCode::InvalidUnicodeCodePoint, bad);
      pos_ += length;
    }
    out.append(text_.substr(plain, pos_ - plain));
    if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingString, pos_);
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return std::string_view(out);
    }
    if (c != '\\') return fail(ErrorCode::ControlCharacterInString, pos_);
    ++pos_;
    if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingString, pos_);
    switch (text_[pos_]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        ++pos_;
        auto high = read_hex4();
        if (!high) return Unexpected<Error>(high.error());
        std::uint32_t cp = *high;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(ErrorCode::InvalidUnicodeCodePoint, pos_ - 1);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          for (const char expected : {'\\', 'u'}) {
            if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingString, pos_);
            if (text_[pos_] != expected) return fail(ErrorCode::LoneLeadingSurrogate, pos_);
            ++pos_;
          }
          auto low = read_hex4();
          if (!low) return Unexpected<Error>(low.error());
          if (*low < 0xDC00 || *low > 0xDFFF) return fail(ErrorCode::InvalidUnicodeCodePoint, pos_ - 1);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        platform::base::append_utf8(out, static_cast<char32_t>(cp));
        continue;  // pos_ already past the escape
      }
      default:
        return fail(ErrorCode::InvalidEscape, pos_);
    }
    ++pos_;
  }
}

Expected<std::string_view, Error> Reader::read_string() {
  auto kind = peek();
  if (!kind) return Unexpected<Error>(kind.error());
  if (*kind != Kind::String) return fail_kind(Kind::String);
  std::string_view out;
  if (!scan_string(out)) return Unexpected<Error>(*error_);
  return out;
}

Expected<void, Error> Reader::open(bool object) {
  auto kind = peek();
  if (!kind) return Unexpected<Error>(kind.error());
  if (*kind != (object ? Kind::Object : Kind::Array)) return fail_kind(object ? Kind::Object : Kind::Array);
  if (frames_.size() >= options_.max_depth) return fail(ErrorCode::RecursionLimitExceeded, pos_);
  frames_.push_back(Frame{object, true});
  ++pos_;
  return {};
}

Expected<void, Error> Reader::begin_object() { return open(true); }
Expected<void, Error> Reader::begin_array() { return open(false); }

Expected<std::optional<std::string_view>, Error> Reader::next_member() {
  if (error_) return Unexpected<Error>(*error_);
  if (frames_.empty() || !frames_.back().object) return fail_kind(Kind::Object);
  Frame& frame = frames_.back();
  skip_whitespace();
  if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingObject, pos_);
  if (text_[pos_] == '}') {
    frames_.pop_back();
    ++pos_;
    return std::optional<std::string_view>{};
  }
  if (!frame.first) {
    if (text_[pos_] != ',') return fail(ErrorCode::ExpectedObjectCommaOrEnd, pos_);
    ++pos_;
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingObject, pos_);
    if (text_[pos_] == '}') return fail(ErrorCode::TrailingComma, pos_);
  }
  if (text_[pos_] != '"') return fail(ErrorCode::KeyMustBeAString, pos_);
  frame.first = false;
  const char* name_data = nullptr;
  std::size_t name_size = 0;
  if (!scan_string(name_data, name_size)) return Unexpected<Error>(*error_);
  name_end_ = pos_;
  skip_whitespace();
  if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingObject, pos_);
  if (text_[pos_] != ':') return fail(ErrorCode::ExpectedColon, pos_);
  ++pos_;
  return std::optional<std::string_view>(std::in_place, name_data, name_size);
}

Expected<bool, Error> Reader::next_element() {
  if (error_) return Unexpected<Error>(*error_);
  if (frames_.empty() || frames_.back().object) return fail_kind(Kind::Array);
  Frame& frame = frames_.back();
  skip_whitespace();
  if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingList, pos_);
  if (text_[pos_] == ']') {
    frames_.pop_back();
    ++pos_;
    return false;
  }
  if (!frame.first) {
    if (text_[pos_] != ',') return fail(ErrorCode::ExpectedListCommaOrEnd, pos_);
    ++pos_;
    skip_whitespace();
    if (pos_ >= text_.size()) return fail(ErrorCode::EofWhileParsingValue, pos_);
    if (text_[pos_] == ']') return fail(ErrorCode::TrailingComma, pos_);
  }
  frame.first = false;
  return true;
}

// Consumes a scalar whole or opens a container.
Expected<void, Error> Reader::step_over() {
  auto kind = peek();
  if (!kind) return Unexpected<Error>(kind.error());
  switch (*kind) {
    case Kind::Null:
      return read_literal("null");
    case Kind::Bool:
      return read_literal(text_[pos_] == 't' ? "true" : "false");
    case Kind::Number: {
      // Only the syntax and the range matter here: a number with an exponent
      // is converted only when its magnitude is at the very edge of a double.
      bool integral = true;
      auto start = scan_number(integral);
      if (!start) return Unexpected<Error>(start.error());
      if (integral) return {};
      const std::string_view text = text_.substr(*start, pos_ - *start);
      const long long exponent = leading_exponent(text);
      if (exponent < std::numeric_limits<double>::max_exponent10) return {};
      if (exponent == std::numeric_limits<double>::max_exponent10) {
        double d = 0.0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc::result_out_of_range) return {};
      }
      return fail(ErrorCode::NumberOutOfRange, *start);
    }
    case Kind::String: {
      std::string_view text;
      if (!scan_string(text)) return Unexpected<Error>(*error_);
      return {};
    }
    case Kind::Array:
      return open(false);
    case Kind::Object:
      return open(true);
  }
  return {};
}

Expected<void, Error> Reader::skip_value() {
  const std::size_t base_depth = frames_.size();
  if (auto done = step_over(); !done) return done;
  return close_to(base_depth);
}

Expected<void, Error> Reader::close_to(std::size_t depth) {
  while (frames_.size() > depth) {
    if (frames_.back().object) {
      auto member = next_member();
      if (!member) return Unexpected<Error>(member.error());
      if (!*member) continue;
    } else {
      auto more = next_element();
      if (!more) return Unexpected<Error>(more.error());
      if (!*more) continue;
    }
    if (auto done = step_over(); !done) return done;
  }
  return {};
}

Expected<void, Error> Reader::finish() {
  if (error_) return Unexpected<Error>(*error_);
  skip_whitespace();
  if (pos_ < text_.size()) return fail(ErrorCode::TrailingCharacters, pos_);
  return {};
}

}  // namespace platform::json
