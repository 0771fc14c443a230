/*
 * Turns WGSL source text into a vector of tokens, or into the first error met. tokenize runs a
 * Scanner over the text once with `<` and `>` read as plain operators, discover_template_lists
 * works out from that stream which of them enclose template arguments, and a second Scanner then
 * emits those as token kinds of their own. When no list is found, the first stream is the answer.
 * Spans are 32-bit byte offsets, so the size limit is checked before any scanning. Within a pass,
 * the position and the two mark cursors move forward and never back, which the mark look-ups rely
 * on.
 */
#include "platform/shader/wgsl/lexer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/utf8.hpp"
#include "platform/shader/wgsl/identifier_chars.hpp"

namespace platform::shader::wgsl {
namespace {

// Both ends are inclusive. The type must stand before the include below, since the tables there
// are arrays of it.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "xid_ranges.inc"

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t c) noexcept {
  // Needs ranges that are sorted and do not overlap. upper_bound finds the first range that begins
  // after c, so the one before it is the sole candidate. With ranges 10-19 and 30-39, c = 25 lands
  // on the second, and the first ends at 19, so the answer is false. Landing on the very first
  // range means that c lies below them all, and stepping back would leave the array.
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](char32_t v, const CodePointRange& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= (it - 1)->last;
}

}  // namespace

// Shader text is nearly all ASCII, where the tables hold the letters (and for continuing, the digits
// and the underscore) alone; only other characters need the search.
bool is_xid_start(char32_t c) noexcept {
  // The underscore is refused here although a name may begin with it: Scanner::next tests ASCII
  // starts with is_ascii_ident_char and calls this for longer sequences only.
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return in_ranges(XID_START_RANGES, c);
}
bool is_xid_continue(char32_t c) noexcept {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
  return in_ranges(XID_CONTINUE_RANGES, c);
}

namespace {

struct KeywordEntry {
  std::string_view text;
  TokenKind kind;
};

// Read both ways: keyword_kind goes from text to kind, kind_name from kind back to text. Both scan
// from the top, so the order is free.
constexpr KeywordEntry KEYWORDS[] = {
    {"alias", TokenKind::Alias},
    {"break", TokenKind::Break},
    {"case", TokenKind::Case},
    {"const", TokenKind::Const},
    {"const_assert", TokenKind::ConstAssert},
    {"continue", TokenKind::Continue},
    {"continuing", TokenKind::Continuing},
    {"default", TokenKind::Default},
    {"diagnostic", TokenKind::Diagnostic},
    {"discard", TokenKind::Discard},
    {"else", TokenKind::Else},
    {"enable", TokenKind::Enable},
    {"false", TokenKind::BoolLiteral},
    {"fn", TokenKind::Fn},
    {"for", TokenKind::For},
    {"if", TokenKind::If},
    {"let", TokenKind::Let},
    {"loop", TokenKind::Loop},
    {"override", TokenKind::Override},
    {"requires", TokenKind::Requires},
    {"return", TokenKind::Return},
    {"struct", TokenKind::Struct},
    {"switch", TokenKind::Switch},
    {"true", TokenKind::BoolLiteral},
    {"var", TokenKind::Var},
    {"while", TokenKind::While},
};

// Words kept back for later versions of the language: none may name anything. Sorted, for the
// binary search in is_reserved.
constexpr std::string_view RESERVED_WORDS[] = {
    "NULL",
    "Self",
    "abstract",
    "active",
    "alignas",
    "alignof",
    "as",
    "asm",
    "asm_fragment",
    "async",
    "attribute",
    "auto",
    "await",
    "become",
    "cast",
    "catch",
    "class",
    "co_await",
    "co_return",
    "co_yield",
    "coherent",
    "column_major",
    "common",
    "compile",
    "compile_fragment",
    "concept",
    "const_cast",
    "consteval",
    "constexpr",
    "constinit",
    "crate",
    "debugger",
    "decltype",
    "delete",
    "demote",
    "demote_to_helper",
    "do",
    "dynamic_cast",
    "enum",
    "explicit",
    "export",
    "extends",
    "extern",
    "external",
    "fallthrough",
    "filter",
    "final",
    "finally",
    "friend",
    "from",
    "fxgroup",
    "get",
    "goto",
    "groupshared",
    "highp",
    "impl",
    "implements",
    "import",
    "inline",
    "instanceof",
    "interface",
    "layout",
    "lowp",
    "macro",
    "macro_rules",
    "match",
    "mediump",
    "meta",
    "mod",
    "module",
    "move",
    "mut",
    "mutable",
    "namespace",
    "new",
    "nil",
    "noexcept",
    "noinline",
    "nointerpolation",
    "noperspective",
    "null",
    "nullptr",
    "of",
    "operator",
    "package",
    "packoffset",
    "partition",
    "pass",
    "patch",
    "pixelfragment",
    "precise",
    "precision",
    "premerge",
    "priv",
    "protected",
    "pub",
    "public",
    "readonly",
    "ref",
    "regardless",
    "register",
    "reinterpret_cast",
    "require",
    "resource",
    "restrict",
    "self",
    "set",
    "shared",
    "sizeof",
    "smooth",
    "snorm",
    "static",
    "static_assert",
    "static_cast",
    "std",
    "subroutine",
    "super",
    "target",
    "template",
    "this",
    "thread_local",
    "throw",
    "trait",
    "try",
    "type",
    "typedef",
    "typeid",
    "typename",
    "typeof",
    "union",
    "unless",
    "unorm",
    "unsafe",
    "unsized",
    "use",
    "using",
    "varying",
    "virtual",
    "volatile",
    "wgsl",
    "where",
    "with",
    "writeonly",
    "yield",
};

// A word added out of order would make binary_search miss entries silently, so the build stops
// instead. The order is by byte value, which puts capitals first and `const_cast` ahead of
// `consteval`.
static_assert(std::is_sorted(std::begin(RESERVED_WORDS), std::end(RESERVED_WORDS)));

bool is_reserved(std::string_view word) noexcept {
  return std::binary_search(std::begin(RESERVED_WORDS), std::end(RESERVED_WORDS), word);
}

std::optional<TokenKind> keyword_kind(std::string_view word) noexcept {
  for (const KeywordEntry& entry : KEYWORDS) {
    if (entry.text == word) return entry.kind;
  }
  return std::nullopt;
}

// Punctuation, longest first within each leading character so the first match is the longest.
struct PunctEntry {
  std::string_view text;
  TokenKind kind;
};

// An entry must not be empty, since the scanner looks at its first character. If `>` stood before
// `>>=`, the text `a >>= b` would come out as `>`, `>`, `=`.
constexpr PunctEntry PUNCTUATION[] = {
    {">>=", TokenKind::ShiftRightEqual},
    {"<<=", TokenKind::ShiftLeftEqual},
    {"&&", TokenKind::AmpAmp},
    {"&=", TokenKind::AmpEqual},
    {"->", TokenKind::Arrow},
    {"/=", TokenKind::SlashEqual},
    {"!=", TokenKind::BangEqual},
    {"==", TokenKind::EqualEqual},
    {">=", TokenKind::GreaterEqual},
    {">>", TokenKind::ShiftRight},
    {"<=", TokenKind::LessEqual},
    {"<<", TokenKind::ShiftLeft},
    {"%=", TokenKind::PercentEqual},
    {"--", TokenKind::MinusMinus},
    {"-=", TokenKind::MinusEqual},
    {"++", TokenKind::PlusPlus},
    {"+=", TokenKind::PlusEqual},
    {"||", TokenKind::BarBar},
    {"|=", TokenKind::BarEqual},
    {"*=", TokenKind::StarEqual},
    {"^=", TokenKind::CaretEqual},
    {"&", TokenKind::Amp},
    {"@", TokenKind::At},
    {"/", TokenKind::Slash},
    {"!", TokenKind::Bang},
    {"[", TokenKind::BracketLeft},
    {"]", TokenKind::BracketRight},
    {"{", TokenKind::BraceLeft},
    {"}", TokenKind::BraceRight},
    {":", TokenKind::Colon},
    {",", TokenKind::Comma},
    {"=", TokenKind::Equal},
    {">", TokenKind::Greater},
    {"<", TokenKind::Less},
    {"%", TokenKind::Percent},
    {"-", TokenKind::Minus},
    {".", TokenKind::Period},
    {"+", TokenKind::Plus},
    {"|", TokenKind::Bar},
    {"(", TokenKind::ParenLeft},
    {")", TokenKind::ParenRight},
    {";", TokenKind::Semicolon},
    {"*", TokenKind::Star},
    {"~", TokenKind::Tilde},
    {"^", TokenKind::Caret},
};

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_ident_char(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A decoded code point and its length in bytes; `length` is 0 where the bytes are not well-formed.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Requires i to lie within the text, as the lead byte is read unchecked. Callers must test for
// length 0 before advancing by it, or they would stay on the same byte for ever.
Decoded decode(std::string_view text, std::size_t i) noexcept {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1};
  const base::Utf8Sequence seq = base::read_utf8_sequence(text, i);
  if (!seq.whole) return {0, 0};
  char32_t c = 0;
  // The lead byte gives its low 5, 4 or 3 bits for sequences of 2, 3 or 4 bytes, and each
  // following byte adds 6 more. For C3 A9 the lead leaves 3, which shifts to 0xC0, and the second
  // byte adds 0x29, giving U+00E9.
  if (seq.taken == 2) c = lead & 0x1F;
  if (seq.taken == 3) c = lead & 0x0F;
  if (seq.taken == 4) c = lead & 0x07;
  for (std::size_t k = 1; k < seq.taken; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {c, seq.taken};
}

// Takes a decoded code point, not a byte: U+0085 is stored as two bytes, and a bare 0x85 byte can
// be part of some other character.
bool is_line_break(char32_t c) noexcept {
  return c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_blankspace(char32_t c) noexcept {
  return c == ' ' || c == '\t' || is_line_break(c) || c == 0x200E || c == 0x200F;
}

std::string describe_character(char32_t c) {
  if (c >= 0x21 && c < 0x7F) return fmt::format("invalid character '{}'", static_cast<char>(c));
  return fmt::format("invalid character U+{:04X}", static_cast<std::uint32_t>(c));
}

// Where template lists open and close: byte positions of their `<` and `>`, each sorted.
struct TemplateMarks {
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> ends;
};

// One pass over the source, yielding one token per call to next. It owns neither the text nor the
// marks, so both must outlive it. A null `marks` means that template lists are not known yet.
class Scanner {
 public:
  Scanner(std::string_view source, const TemplateMarks* marks) : source_(source), marks_(marks) {}

  // The next token, nothing at the end of the source, or the error that stops the scan.
  base::Expected<std::optional<Token>, LexError> next() {
    if (auto skipped = skip_blankspace_and_comments(); !skipped) return base::Unexpected(skipped.error());
    if (pos_ >= source_.size()) return std::optional<Token>{};
    const std::size_t start = pos_;
    const char c = source_[pos_];
    // Marks are tested before the punctuation table, which would take a marked `<` or `>` as an
    // operator. The test on ends also moves end_cursor_ up to this token, and crosses_end below
    // searches from that cursor.
    if (marks_ != nullptr) {
      if (is_mark(marks_->starts, start_cursor_, start))
        return std::optional{make(TokenKind::TemplateArgsStart, start, start + 1)};
      if (is_mark(marks_->ends, end_cursor_, start))
        return std::optional{make(TokenKind::TemplateArgsEnd, start, start + 1)};
    }
    // Numbers come before punctuation so that `.5` is a literal; a `.` with no digit behind it, as
    // in `v.x`, falls through to the Period entry.
    if (is_digit(c) || (c == '.' && pos_ + 1 < source_.size() && is_digit(source_[pos_ + 1]))) {
      return number();
    }
    const Decoded d = decode(source_, pos_);
    if (d.length == 0) return base::Unexpected(utf8_error(start));
    const bool starts_word =
        d.length == 1 ? (is_ascii_ident_char(c) && !is_digit(c)) : is_xid_start(d.code_point);
    if (starts_word) return word();
    for (const PunctEntry& entry : PUNCTUATION) {
      if (entry.text[0] != c || source_.substr(pos_, entry.text.size()) != entry.text) continue;
      // A `>` that closes a template list inside this token cuts it short: `>>` becomes `>` `>`.
      if (entry.text.size() > 1 && marks_ != nullptr && crosses_end(start + 1, start + entry.text.size()))
        continue;
      pos_ += entry.text.size();
      return std::optional{make(entry.kind, start, pos_)};
    }
    return error(start, start + d.length, describe_character(d.code_point));
  }

 private:
  template <class T = std::optional<Token>>
  base::Expected<T, LexError> error(std::size_t start, std::size_t end, std::string message) const {
    return base::Unexpected(LexError{span(start, end), std::move(message)});
  }

  // The ill-formed bytes at `at`: the longest well-formed start of a sequence, at least one byte.
  LexError utf8_error(std::size_t at) const {
    return LexError{span(at, at + base::read_utf8_sequence(source_, at).taken), "invalid UTF-8"};
  }

  static ir::Span span(std::size_t start, std::size_t end) noexcept {
    // The narrowing loses nothing, because tokenize refuses sources whose offsets would not fit.
    return ir::Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
  }

  // Also moves pos_ to `end`. next returns the template brackets through this without advancing by
  // itself, and would otherwise meet the same byte again.
  Token make(TokenKind kind, std::size_t start, std::size_t end) {
    pos_ = end;
    return Token{kind, span(start, end), source_.substr(start, end - start)};
  }

  // Marks are met in source order, so each list is walked once with its own cursor.
  static bool is_mark(const std::vector<std::uint32_t>& marks, std::size_t& cursor, std::size_t at) noexcept {
    while (cursor < marks.size() && marks[cursor] < at) ++cursor;
    return cursor < marks.size() && marks[cursor] == at;
  }

  // Tells whether a template list closes at a byte in [from, to). The first byte of the operator
  // is left out, as is_mark has already tested it. For `>>=` at 20 with an end at 21, both `>>=`
  // and `>>` are ruled out and `>` is taken alone.
  bool crosses_end(std::size_t from, std::size_t to) const noexcept {
    const auto& ends = marks_->ends;
    const auto it =
        std::lower_bound(ends.begin() + static_cast<std::ptrdiff_t>(end_cursor_), ends.end(), from);
    return it != ends.end() && *it < to;
  }

  base::Expected<void, LexError> skip_blankspace_and_comments() {
    // Loops because comments and blankspace may alternate. A line comment leaves its line break
    // unread, and the next round takes it as blankspace. A lone `/` ends the loop and is left for
    // the punctuation table.
    while (pos_ < source_.size()) {
      const Decoded d = decode(source_, pos_);
      if (d.length == 0) return base::Unexpected(utf8_error(pos_));
      if (is_blankspace(d.code_point)) {
        pos_ += d.length;
      } else if (source_.substr(pos_, 2) == "//") {
        if (auto r = skip_line_comment(); !r) return r;
      } else if (source_.substr(pos_, 2) == "/*") {
        if (auto r = skip_block_comment(); !r) return r;
      } else {
        break;
      }
    }
    return {};
  }

  base::Expected<void, LexError> skip_line_comment() {
    pos_ += 2;
    while (pos_ < source_.size()) {
      const Decoded d = decode(source_, pos_);
      if (d.length == 0) return base::Unexpected(utf8_error(pos_));
      if (is_line_break(d.code_point)) break;
      pos_ += d.length;
    }
    return {};
  }

  // Block comments nest; only a depth is kept, so a comment of any length costs no memory.
  base::Expected<void, LexError> skip_block_comment() {
    const std::size_t open = pos_;
    std::size_t depth = 1;
    pos_ += 2;
    while (depth > 0) {
      if (pos_ >= source_.size()) {
        return base::Unexpected(LexError{span(open, open + 2), "unterminated block comment"});
      }
      if (source_.substr(pos_, 2) == "/*") {
        ++depth;
        pos_ += 2;
      } else if (source_.substr(pos_, 2) == "*/") {
        --depth;
        pos_ += 2;
      } else {
        const Decoded d = decode(source_, pos_);
        if (d.length == 0) return base::Unexpected(utf8_error(pos_));
        pos_ += d.length;
      }
    }
    return {};
  }

  // Takes the longest run of word characters and then classifies it by its text. Malformed bytes
  // end the run without an error here; the following call to next reports them.
  base::Expected<std::optional<Token>, LexError> word() {
    const std::size_t start = pos_;
    while (pos_ < source_.size()) {
      if (static_cast<unsigned char>(source_[pos_]) < 0x80) {
        if (!is_ascii_ident_char(source_[pos_])) break;
        ++pos_;
        continue;
      }
      const Decoded d = decode(source_, pos_);
      if (d.length == 0 || !is_xid_continue(d.code_point)) break;
      pos_ += d.length;
    }
    const std::string_view text = source_.substr(start, pos_ - start);
    if (text == "_") return std::optional{make(TokenKind::Underscore, start, pos_)};
    // `__` by itself is refused too, while `_a` passes. The lowering gives its predeclared
    // structures names with this prefix, which this test keeps out of reach of shader text.
    if (text.substr(0, 2) == "__") {
      return error(start, pos_, "identifiers must not start with two underscores");
    }
    if (const auto kind = keyword_kind(text)) return std::optional{make(*kind, start, pos_)};
    if (is_reserved(text))
      return error(start, pos_, fmt::format("reserved word `{}` cannot be used as a name", text));
    return std::optional{make(TokenKind::Identifier, start, pos_)};
  }

  std::size_t digits_from(std::size_t at, bool hex) const noexcept {
    while (at < source_.size() && (hex ? is_hex_digit(source_[at]) : is_digit(source_[at]))) ++at;
    return at;
  }

  // An exponent (`e`/`p`, optional sign, digits) at `at`, answering where it ends, or `at` if none.
  std::size_t exponent_from(std::size_t at, char marker) const noexcept {
    // Setting bit 0x20 folds `E` to `e` and `P` to `p`, so one marker covers both cases.
    if (at >= source_.size() || (source_[at] | 0x20) != marker) return at;
    std::size_t p = at + 1;
    if (p < source_.size() && (source_[p] == '+' || source_[p] == '-')) ++p;
    const std::size_t digits_end = digits_from(p, false);
    // A marker without digits is no exponent. In `1e+` the answer is the position of `e`, which
    // number then finds left over and refuses.
    return digits_end > p ? digits_end : at;
  }

  // Moves p over prefix, whole digits, point and fraction, exponent and suffix in turn, and
  // changes pos_ only through make on success. `0x1.8p3f` has one whole digit, one fraction digit,
  // an exponent and the suffix `f`, hence an F32Literal.
  base::Expected<std::optional<Token>, LexError> number() {
    const std::size_t start = pos_;
    const bool hex = source_.substr(pos_, 2) == "0x" || source_.substr(pos_, 2) == "0X";
    std::size_t p = hex ? pos_ + 2 : pos_;
    const std::size_t whole_end = digits_from(p, hex);
    const std::size_t whole_digits = whole_end - p;
    p = whole_end;
    bool is_float = false;
    std::size_t fraction_digits = 0;
    const bool has_point = p < source_.size() && source_[p] == '.';
    if (has_point) {
      const std::size_t fraction_end = digits_from(p + 1, hex);
      fraction_digits = fraction_end - (p + 1);
      is_float = true;
      p = fraction_end;
    }
    // One digit on either side of the point is enough: `1.` and `.5` pass, `0x` does not.
    bool valid = whole_digits + fraction_digits > 0;
    const std::size_t exponent_end = exponent_from(p, hex ? 'p' : 'e');
    const bool has_exponent = exponent_end != p;
    is_float = is_float || has_exponent;
    p = exponent_end;

    TokenKind kind = is_float ? TokenKind::FloatLiteral : TokenKind::IntLiteral;
    const char suffix = p < source_.size() ? source_[p] : '\0';
    // A hexadecimal float takes a suffix only after its exponent: elsewhere `f` is a digit.
    const bool float_suffix_allowed = !hex || has_exponent;
    // A suffix that does not fit is not consumed, so it stays behind as a trailing word character
    // and fails the literal below: `1.5u` and `0x1h` are refused that way.
    if ((suffix == 'f' || suffix == 'h') && float_suffix_allowed) {
      kind = suffix == 'f' ? TokenKind::F32Literal : TokenKind::F16Literal;
      is_float = true;
      ++p;
    } else if ((suffix == 'i' || suffix == 'u') && !is_float) {
      kind = suffix == 'i' ? TokenKind::I32Literal : TokenKind::U32Literal;
      ++p;
    }
    // Decimal numbers other than floats with a point or exponent have no leading zeros.
    const bool plain_decimal = !hex && !has_point && !has_exponent;
    // `012` and `01f` fail here, `0` passes because it has one digit, and `01.5` passes because of
    // its point.
    if (plain_decimal && whole_digits > 1 && source_[start] == '0') valid = false;
    // Whatever word characters follow belong to the same malformed literal: `12abc`, `0x`, `1e+`.
    std::size_t end = p;
    while (end < source_.size()) {
      const auto b = static_cast<unsigned char>(source_[end]);
      if (b < 0x80) {
        if (!is_ascii_ident_char(source_[end])) break;
        ++end;
        continue;
      }
      const Decoded d = decode(source_, end);
      if (d.length == 0 || !is_xid_continue(d.code_point)) break;
      end += d.length;
    }
    // For `12abc`, p stops at 2 and end at 5, so the error marks all five characters instead of
    // leaving `abc` to be read as a name.
    if (end != p) valid = false;
    if (!valid) return error(start, std::max(end, start + 1), "invalid numeric literal");
    return std::optional{make(kind, start, p)};
  }

  std::string_view source_;
  const TemplateMarks* marks_;
  std::size_t pos_ = 0;
  std::size_t start_cursor_ = 0;
  std::size_t end_cursor_ = 0;
};

// Kinds that may precede the `<` of a template list. The range test relies on TokenKind declaring
// its keywords side by side from Alias to While; a kind placed among them would count as a word.
bool is_word_kind(TokenKind kind) noexcept {
  return kind == TokenKind::Identifier || (kind >= TokenKind::Alias && kind <= TokenKind::While) ||
         kind == TokenKind::BoolLiteral;
}

bool is_literal_kind(TokenKind kind) noexcept {
  return kind >= TokenKind::IntLiteral && kind <= TokenKind::F16Literal;
}

// Finds the template lists in a stream lexed without them. A name followed by `<` may open one; the
// first `>` at the same bracket depth closes it. Assignments, `;`, `{` and `:` abandon every
// candidate; `)`, `]`, `&&` and `||` abandon those opened inside the brackets they close or at the
// depth of the operator. Works on bytes so that `>>`, `>=` and `>>=` can be split.
TemplateMarks discover_template_lists(std::string_view text, const std::vector<Token>& tokens) {
  struct Candidate {
    std::uint32_t position;
    std::size_t depth;
  };
  TemplateMarks marks;
  std::vector<Candidate> pending;
  std::size_t depth = 0;
  // Depths never decrease from the bottom of the stack to its top, so popping until a smaller
  // depth shows up removes the right candidates. In `if (a < b && c > d)` the `<` waits at depth
  // 1, `&&` drops it, and `>` stays an operator.
  const auto drop_inner = [&] {
    while (!pending.empty() && pending.back().depth >= depth) pending.pop_back();
  };
  const auto reset = [&] {
    pending.clear();
    depth = 0;
  };
  std::size_t pos = 0;
  std::size_t ti = 0;
  while (ti < tokens.size()) {
    const Token& token = tokens[ti];
    // pos may stop in the middle of a token, so a token is left only once pos has reached its end.
    // This lets `>>` close two lists: after the first `>`, the loop returns to the same token for
    // the second.
    if (pos >= token.span.end) {
      ++ti;
      continue;
    }
    pos = std::max<std::size_t>(pos, token.span.start);
    if (is_word_kind(token.kind)) {
      ++ti;
      pos = token.span.end;
      // The word is consumed together with the first `<` behind it, and the rest of a longer
      // operator is read on the next round. So `a <<= b` has its candidate withdrawn and then
      // meets `=`, which resets everything.
      if (ti < tokens.size() && tokens[ti].text[0] == '<') {
        pos = tokens[ti].span.start;
        pending.push_back({static_cast<std::uint32_t>(pos), depth});
        ++pos;
        // `<<` and `<=` after a name are operators.
        if (pos < text.size() && (text[pos] == '<' || text[pos] == '=')) {
          pending.pop_back();
          ++pos;
        }
      }
      continue;
    }
    if (is_literal_kind(token.kind)) {
      pos = token.span.end;
      ++ti;
      continue;
    }
    const char c = text[pos];
    const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
    switch (c) {
      case '>':
        // The depth must match as well: in `array<i32, (a > b)>` the first `>` stands one bracket
        // deeper than the `<`, so it is an operator, and the last one closes the list.
        if (!pending.empty() && pending.back().depth == depth) {
          marks.starts.push_back(pending.back().position);
          marks.ends.push_back(static_cast<std::uint32_t>(pos));
          pending.pop_back();
          ++pos;
        } else {
          pos += next == '=' ? 2 : 1;
        }
        break;
      case '-':
        pos += next == '>' ? 2 : 1;
        break;
      case '(':
      case '[':
        ++depth;
        ++pos;
        break;
      case ')':
      case ']':
        drop_inner();
        // The text has not been parsed yet, so brackets need not match; the floor at zero keeps a
        // stray `)` from wrapping the unsigned depth.
        depth = depth > 0 ? depth - 1 : 0;
        ++pos;
        break;
      case '!':
      case '<':
        pos += next == '=' || (c == '<' && next == '<') ? 2 : 1;
        break;
      case '=':
        // A compound assignment such as `+=` gets here too, as its first character was passed over
        // on its own. `!=` and `<=` do not, since they are skipped whole above.
        if (next == '=') {
          pos += 2;
        } else {
          reset();
          ++pos;
        }
        break;
      case ';':
      case '{':
      case ':':
        reset();
        ++pos;
        break;
      case '&':
      case '|':
        if (next == c) {
          drop_inner();
          pos += 2;
        } else {
          ++pos;
        }
        break;
      default:
        ++pos;
        break;
    }
  }
  // Lists are recorded when they close, so an inner start precedes its outer one:
  // `array<vec2<f32>>` records 10 and then 5. The scanner needs them ascending; the ends, 14 and
  // 15, already are.
  std::sort(marks.starts.begin(), marks.starts.end());
  return marks;
}

}  // namespace

std::string_view kind_name(TokenKind kind) noexcept {
  // The literal kinds are answered before the tables, because BoolLiteral has two entries in
  // KEYWORDS and would come back as `false`. The template brackets stand in no table and need
  // their own cases.
  switch (kind) {
    case TokenKind::Identifier:
      return "identifier";
    case TokenKind::BoolLiteral:
      return "boolean literal";
    case TokenKind::IntLiteral:
    case TokenKind::I32Literal:
    case TokenKind::U32Literal:
      return "integer literal";
    case TokenKind::FloatLiteral:
    case TokenKind::F32Literal:
    case TokenKind::F16Literal:
      return "floating-point literal";
    case TokenKind::TemplateArgsStart:
      return "<";
    case TokenKind::TemplateArgsEnd:
      return ">";
    default:
      break;
  }
  for (const KeywordEntry& entry : KEYWORDS) {
    if (entry.kind == kind) return entry.text;
  }
  for (const PunctEntry& entry : PUNCTUATION) {
    if (entry.kind == kind) return entry.text;
  }
  if (kind == TokenKind::Underscore) return "_";
  return "token";
}

base::Expected<std::vector<Token>, LexError> tokenize(std::string_view source) {
  if (source.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return base::Unexpected(LexError{ir::Span{0, 0}, "the source is too large (4 GiB or more)"});
  }
  // Lex once without template lists to check the text and find them, then again to place them.
  std::vector<Token> tokens;
  // At most one token per two bytes in practice; pages never written cost nothing.
  tokens.reserve(source.size() / 2 + 16);
  Scanner plain(source, nullptr);
  for (;;) {
    auto token = plain.next();
    if (!token) return base::Unexpected(std::move(token.error()));
    if (!*token) break;
    tokens.push_back(**token);
  }
  const TemplateMarks marks = discover_template_lists(source, tokens);
  // With no list closed, a second pass would give the same tokens. Otherwise the first stream is
  // dropped whole, since a mark can split a token such as `>>` and shift those behind it.
  if (marks.ends.empty()) return tokens;
  tokens.clear();
  Scanner marked(source, &marks);
  for (;;) {
    auto token = marked.next();
    if (!token) return base::Unexpected(std::move(token.error()));
    if (!*token) break;
    tokens.push_back(**token);
  }
  return tokens;
}

}  // namespace platform::shader::wgsl
