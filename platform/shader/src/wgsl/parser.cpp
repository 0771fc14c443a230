// Tokens to syntax tree: a recursive descent over the WGSL grammar. The parser stops at the first
// error. Every path that recurses goes through `expression` or a block, which count the nesting in
// `depth_`; expression trees are also bounded by their own depth (kept beside the tree in `depths_`),
// so neither this parser nor whoever walks the tree can be driven arbitrarily deep by the text.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/shader/wgsl/lexer.hpp"
#include "platform/shader/wgsl/parser.hpp"

// Evaluates a parse step into `var` and returns std::nullopt from the caller when it failed.
#define WGSL_TRY(var, ...)  \
  auto var = (__VA_ARGS__); \
  if (!var) return std::nullopt

namespace platform::shader::wgsl {
namespace {

using ast::ExprId;
using K = TokenKind;

// ---- literal values

struct LiteralError {
  // Completes the sentence "the literal '...'" in `Parser::literal`, so it starts with a verb and
  // carries no final full stop.
  std::string label;
  // Extra advice for the reader of the error. It is empty when there is none, and `error_at` then
  // adds no note.
  std::string note;
};

// The size test comes first so that a lone `0` never has its second character read.
bool is_hex_text(std::string_view text) noexcept {
  return text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Covers both bases: the hex letters give 10 to 15 in either case. The -1 for other characters is
// not checked by `integer_digits`, which therefore needs text made only of digits of its base.
int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the digits, or nothing when it exceeds 64 bits.
std::optional<std::uint64_t> integer_digits(std::string_view digits, unsigned base) noexcept {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto d = static_cast<std::uint64_t>(digit_value(c));
    // Tests before multiplying, because the unsigned product would wrap silently. In base 10 with
    // value 1844674407370955161, a next digit 5 still passes and gives 18446744073709551615, the
    // largest 64-bit value; a next digit 6 lowers the limit to 1844674407370955160 and stops here.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) return std::nullopt;
    value = value * base + d;
  }
  return value;
}

// Strips the suffix and any `0x`, reads the digits as 64 unsigned bits, then applies the range of
// the literal's kind. For `0x1Fu` the digits are `1F`, which give 1 * 16 + 15 = 31. Literals have
// no sign: a `-` before one is a separate prefix operator.
base::Expected<ir::Literal, LiteralError> integer_literal(const Token& token) {
  std::string_view text = token.text;
  if (token.kind != K::IntLiteral) text.remove_suffix(1);
  const bool hex = is_hex_text(text);
  const auto value = integer_digits(hex ? text.substr(2) : text, hex ? 16 : 10);
  switch (token.kind) {
    case K::I32Literal: {
      constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
      // An empty `value` means more than 64 bits. It is tested first, so the dereference is
      // reached only with a number present.
      if (!value || *value > MAX) {
        // The hint appears only for 2147483648, one past the maximum. That is what someone gets
        // who writes the lowest i32 directly, since the digits are range-checked before any minus
        // sign applies to them.
        return base::Unexpected(
            LiteralError{"does not fit in i32 (at most 2147483647)",
                         value && *value == MAX + 1 ? "the lowest i32 is written `-2147483647i - 1i`" : ""});
      }
      return ir::Literal{ir::Literal::I32{static_cast<std::int32_t>(*value)}};
    }
    case K::U32Literal:
      if (!value || *value > std::numeric_limits<std::uint32_t>::max()) {
        return base::Unexpected(LiteralError{"does not fit in u32 (at most 4294967295)", ""});
      }
      return ir::Literal{ir::Literal::U32{static_cast<std::uint32_t>(*value)}};
    // Literals without a suffix end here. They are held as signed 64-bit values, so the limit is
    // 9223372036854775807 although `integer_digits` can return up to twice that.
    default: {
      constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (!value || *value > MAX) {
        return base::Unexpected(LiteralError{
            "does not fit in a 64-bit signed integer",
            value && *value == MAX + 1 ? "the lowest 64-bit integer is written `-9223372036854775807 - 1`"
                                       : "integer literals without a suffix hold 64-bit signed values"});
      }
      return ir::Literal{ir::Literal::AbstractInt{static_cast<std::int64_t>(*value)}};
    }
  }
}

// Whether a float text that did not convert is too large (rather than too small): the power of its
// leading nonzero digit, plus its exponent, is not negative.
bool float_text_overflows(std::string_view body, bool hex) noexcept {
  // An `e` is a digit in hex text, so hex floats mark their exponent with `p`. The loop below
  // compares with the 0x20 bit set, which makes `E` and `P` match too and leaves the digits and
  // the point unchanged.
  const char marker = hex ? 'p' : 'e';
  std::size_t i = 0;
  std::int64_t lead = 0;  // power of the base of the first nonzero digit
  bool seen_point = false;
  bool seen_nonzero = false;
  std::int64_t int_digits = 0;
  std::int64_t zeros_after_point = 0;
  for (; i < body.size() && (body[i] | 0x20) != marker; ++i) {
    const char c = body[i];
    // The point has to be skipped before the digit tests: it differs from '0', so it would
    // otherwise count as the first nonzero digit.
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_nonzero && c != '0') {
      seen_nonzero = true;
      // For `0.001` two zeros follow the point before the 1, so the lead is -(2 + 1) = -3,
      // matching 10^-3.
      if (seen_point) lead = -(zeros_after_point + 1);
    }
    // Zeros before the first nonzero digit are not counted, so `00123` has three integer digits
    // and, below, a lead of 2.
    if (!seen_point && seen_nonzero) ++int_digits;
    if (seen_point && !seen_nonzero) ++zeros_after_point;
  }
  // Text whose digits are all zero is zero whatever its exponent says.
  if (!seen_nonzero) return false;
  if (int_digits > 0) lead = int_digits - 1;
  std::int64_t exponent = 0;
  if (i < body.size()) {
    ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    // The cap of 16777216 is applied at every digit, so an exponent of any length cannot overflow
    // the 64-bit sum, and its sign still decides the result.
    for (; i < body.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (body[i] - '0'), 1 << 24);
    if (negative) exponent = -exponent;
  }
  // A hex digit spans four binary places while the `p` exponent counts powers of two, hence the
  // factor 4. The estimate is coarse but enough for text already known to be out of range: `1e400`
  // gives 0 + 400 and overflows, `1e-400` gives -400 and does not.
  return (hex ? lead * 4 : lead) + exponent >= 0;
}

// The half-precision value nearest to `value` (ties to even), widened; infinity past the range.
double round_to_f16(double value) noexcept {
  // Infinity and NaN must leave here, since `frexp` gives no defined exponent for them.
  if (value == 0 || !std::isfinite(value)) return value;
  int exponent = 0;
  std::frexp(value, &exponent);  // value = m * 2^exponent, 0.5 <= m < 1
  // Eleven significant bits for normal halves; subnormals have a fixed step of 2^-24.
  const int step = std::max(exponent - 11, -24);
  // Scales the value so that one step of the half format becomes 1, rounds to a whole number and
  // scales back. For 2049 the exponent is 12 and the step 2^1, so 1024.5 rounds to the even 1024
  // and the result is 2048. The ties-to-even result relies on the default floating-point rounding
  // mode.
  const double rounded = std::ldexp(std::nearbyint(std::ldexp(value, -step)), step);
  // Rounding can land one step above the largest half. 65520 / 32 = 2047.5 goes to 2048, which is
  // 65536 and becomes infinity; 65519 goes to 2047 and stays at 65504. Only the upper side is
  // tested, as literal text carries no sign.
  return rounded > 65504.0 ? std::numeric_limits<double>::infinity() : rounded;
}

template <class T>
std::optional<T> float_digits(std::string_view body, bool hex, bool& overflow) noexcept {
  // `from_chars` in hex format does not accept a `0x` prefix, so it is removed here.
  const std::string_view digits = hex ? body.substr(2) : body;
  T value{};
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                      hex ? std::chars_format::hex : std::chars_format::general);
  // The same error code stands for too large and too small, and the value is left unset in both
  // cases, so the text itself has to be examined. Too small a number becomes zero rather than an
  // error.
  if (result.ec == std::errc::result_out_of_range) {
    overflow = float_text_overflows(digits, hex);
    if (overflow) return std::nullopt;
    return T{0};
  }
  // A conversion that stops before the end of the text counts as a failure, so a prefix of a
  // literal is never taken for the whole.
  if (result.ec != std::errc{} || result.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Converts the text at the precision of the literal's kind. An empty result and an infinite one
// are both reported as out of range; a value too small for the type becomes zero.
base::Expected<ir::Literal, LiteralError> float_literal(const Token& token) {
  std::string_view body = token.text;
  if (token.kind != K::FloatLiteral) body.remove_suffix(1);
  const bool hex = is_hex_text(body);
  bool overflow = false;
  // The text goes straight to `float` and is rounded once; passing through `double` first could
  // round twice and give a neighbouring value.
  if (token.kind == K::F32Literal) {
    const auto value = float_digits<float>(body, hex, overflow);
    if (!value || std::isinf(*value)) {
      return base::Unexpected(LiteralError{"does not fit in f32 (at most 3.40282347e+38)", ""});
    }
    return ir::Literal{ir::Literal::F32{*value}};
  }
  const auto value = float_digits<double>(body, hex, overflow);
  if (token.kind == K::F16Literal) {
    // Text too large even for a double is turned into infinity, so that one test below covers both
    // it and a finite value past 65504.
    const double half = value ? round_to_f16(*value) : std::numeric_limits<double>::infinity();
    if (std::isinf(half)) return base::Unexpected(LiteralError{"does not fit in f16 (at most 65504)", ""});
    // The half is stored in a `float`, which represents every half-precision value exactly.
    return ir::Literal{ir::Literal::F16{static_cast<float>(half)}};
  }
  if (!value || std::isinf(*value)) {
    return base::Unexpected(
        LiteralError{"does not fit in a floating-point value (at most 1.79769e+308)", ""});
  }
  return ir::Literal{ir::Literal::AbstractFloat{*value}};
}

// Picks the converter by token kind. The default branch assumes a float kind, so callers must test
// with `is_literal` first, as `primary` does.
base::Expected<ir::Literal, LiteralError> literal_value(const Token& token) {
  switch (token.kind) {
    case K::BoolLiteral:
      return ir::Literal{ir::Literal::Bool{token.text == "true"}};
    case K::IntLiteral:
    case K::I32Literal:
    case K::U32Literal:
      return integer_literal(token);
    default:
      return float_literal(token);
  }
}

// A range test on the enumeration: it relies on the literal kinds standing together in
// `TokenKind`, with `BoolLiteral` first and `F16Literal` last. A kind moved or inserted there
// changes what counts as a literal.
bool is_literal(K kind) noexcept { return kind >= K::BoolLiteral && kind <= K::F16Literal; }

// ---- operators

std::optional<ir::BinaryOperator> binary_operator(K kind) noexcept {
  using Op = ir::BinaryOperator;
  // Besides mapping, this table is the parser's test for "is this token a binary operator". The
  // expression levels dereference its result without checking, after one of the `is_...`
  // predicates below has matched, so every kind those predicates accept needs an entry here.
  switch (kind) {
    case K::Plus:
      return Op::Add;
    case K::Minus:
      return Op::Subtract;
    case K::Star:
      return Op::Multiply;
    case K::Slash:
      return Op::Divide;
    case K::Percent:
      return Op::Modulo;
    case K::EqualEqual:
      return Op::Equal;
    case K::BangEqual:
      return Op::NotEqual;
    case K::Less:
      return Op::Less;
    case K::LessEqual:
      return Op::LessEqual;
    case K::Greater:
      return Op::Greater;
    case K::GreaterEqual:
      return Op::GreaterEqual;
    case K::Amp:
      return Op::And;
    case K::Caret:
      return Op::ExclusiveOr;
    case K::Bar:
      return Op::InclusiveOr;
    case K::AmpAmp:
      return Op::LogicalAnd;
    case K::BarBar:
      return Op::LogicalOr;
    case K::ShiftLeft:
      return Op::ShiftLeft;
    case K::ShiftRight:
      return Op::ShiftRight;
    default:
      return std::nullopt;
  }
}

// Gives the operator inside a compound assignment, such as Add for `+=`. A plain `=` yields
// nothing, and `simple_statement` passes that on as an assignment without an operator.
std::optional<ir::BinaryOperator> compound_assignment(K kind) noexcept {
  using Op = ir::BinaryOperator;
  switch (kind) {
    case K::PlusEqual:
      return Op::Add;
    case K::MinusEqual:
      return Op::Subtract;
    case K::StarEqual:
      return Op::Multiply;
    case K::SlashEqual:
      return Op::Divide;
    case K::PercentEqual:
      return Op::Modulo;
    case K::AmpEqual:
      return Op::And;
    case K::BarEqual:
      return Op::InclusiveOr;
    case K::CaretEqual:
      return Op::ExclusiveOr;
    case K::ShiftLeftEqual:
      return Op::ShiftLeft;
    case K::ShiftRightEqual:
      return Op::ShiftRight;
    default:
      return std::nullopt;
  }
}

// `-`, `&` and `*` appear both here and among the binary operators. Position decides between them:
// `unary` asks this table where an operand must start, and the binary levels look only after an
// operand. In `a - -b` the first `-` is binary and the second a prefix.
std::optional<ast::UnaryOp> prefix_operator(K kind) noexcept {
  switch (kind) {
    case K::Minus:
      return ast::UnaryOp::Negate;
    case K::Bang:
      return ast::UnaryOp::LogicalNot;
    case K::Tilde:
      return ast::UnaryOp::BitwiseNot;
    case K::Amp:
      return ast::UnaryOp::AddressOf;
    case K::Star:
      return ast::UnaryOp::Deref;
    default:
      return std::nullopt;
  }
}

// These predicates are the precedence groups, each tested at one level of the expression parser.
// The bitwise and logical groups do not mix even among themselves: `expression` repeats only the
// operator kind it saw first.
bool is_multiplicative(K kind) noexcept { return kind == K::Star || kind == K::Slash || kind == K::Percent; }
bool is_additive(K kind) noexcept { return kind == K::Plus || kind == K::Minus; }
bool is_shift(K kind) noexcept { return kind == K::ShiftLeft || kind == K::ShiftRight; }
bool is_relational(K kind) noexcept {
  return kind == K::EqualEqual || kind == K::BangEqual || kind == K::Less || kind == K::LessEqual ||
         kind == K::Greater || kind == K::GreaterEqual;
}
bool is_bitwise(K kind) noexcept { return kind == K::Amp || kind == K::Bar || kind == K::Caret; }
bool is_logical(K kind) noexcept { return kind == K::AmpAmp || kind == K::BarBar; }

// ---- attributes known to the grammar, with how many arguments each takes

struct AttributeShape {
  std::string_view name;
  std::uint8_t min_args;
  std::uint8_t max_args;
};

// Each entry is a name, then the fewest and the most arguments. `attribute` enforces the counts,
// and `nearest_attribute` draws its suggestions from the same list, so a new attribute needs only
// a line here unless its arguments have a form of their own, as with `diagnostic`.
constexpr AttributeShape ATTRIBUTES[] = {
    {"align", 1, 1},          {"binding", 1, 1},  {"blend_src", 1, 1},   {"builtin", 1, 1},
    {"compute", 0, 0},        {"const", 0, 0},    {"diagnostic", 2, 2},  {"fragment", 0, 0},
    {"group", 1, 1},          {"id", 1, 1},       {"interpolate", 1, 2}, {"invariant", 0, 0},
    {"location", 1, 1},       {"must_use", 0, 0}, {"size", 1, 1},        {"vertex", 0, 0},
    {"workgroup_size", 1, 3},
};

const AttributeShape* attribute_shape(std::string_view name) noexcept {
  for (const AttributeShape& shape : ATTRIBUTES) {
    if (shape.name == name) return &shape;
  }
  return nullptr;
}

// The known attribute within two edits of `name` (insertions, deletions, substitutions), if any.
const AttributeShape* nearest_attribute(std::string_view name) noexcept {
  // Bounds the fixed-size row below. Nothing useful is lost by giving up on longer names: the
  // longest known attribute has 14 characters, so a name of more than 16 cannot be within two
  // edits of any.
  constexpr std::size_t MAX_LENGTH = 32;
  if (name.size() > MAX_LENGTH) return nullptr;
  const AttributeShape* best = nullptr;
  // Starting at 3 with a strict comparison accepts distances 0 to 2 only, and on a tie keeps the
  // attribute that comes first in the table. For `vertx` the distance to `vertex` is 1.
  std::size_t best_distance = 3;
  for (const AttributeShape& shape : ATTRIBUTES) {
    // One row of the edit-distance table at a time.
    std::size_t row[MAX_LENGTH + 1];
    // Turning an empty attribute prefix into the first j characters of `name` takes j insertions.
    for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= shape.name.size(); ++i) {
      // Holds the previous row's entry one column to the left. The row is overwritten in place, so
      // that value would otherwise be lost before the substitution cost needs it.
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= name.size(); ++j) {
        const std::size_t above = row[j];
        const std::size_t substitute = diagonal + (shape.name[i - 1] == name[j - 1] ? 0 : 1);
        // The smallest of three costs: dropping a character of the known name, adding one from
        // `name`, or matching the two, which is free when they are equal.
        row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
        diagonal = above;
      }
    }
    if (row[name.size()] < best_distance) {
      best_distance = row[name.size()];
      best = &shape;
    }
  }
  return best;
}

// Shared by the `diagnostic` directive and the `@diagnostic` attribute, so both accept the same
// words. The comparison is case-sensitive.
bool is_severity(std::string_view name) noexcept {
  return name == "error" || name == "warning" || name == "info" || name == "off";
}

// ---- the parser

class Parser {
 public:
  Parser(std::string_view source, std::vector<Token> tokens) : source_(source), tokens_(std::move(tokens)) {
    // Most tokens of a shader are operands or operators: room for an expression per two tokens spares
    // the tree's list its regrowth on long sources.
    unit_.expressions.reserve(tokens_.size() / 2);
    depths_.reserve(tokens_.size() / 2);
  }

  // To be called once, as it moves the tree or the error out of the parser. Dereferencing `error_`
  // relies on every failing path having gone through `fail`; a new `return false` without a
  // recorded error would break that.
  base::Expected<ast::TranslationUnit, ParseError> run() {
    if (!translation_unit()) return base::Unexpected(std::move(*error_));
    return std::move(unit_);
  }

 private:
  // Counts one level of nesting for as long as it lives.
  class Nest {
   public:
    // The count drops in the destructor because parse functions leave early at many points through
    // `WGSL_TRY`. Callers compare `depth_` with the limit before creating one, since the
    // constructor itself does not check.
    explicit Nest(Parser& parser) : parser_(parser) { ++parser_.depth_; }
    ~Nest() { --parser_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& parser_;
  };

  // ---- tokens

  [[nodiscard]] const Token* peek(std::size_t ahead = 0) const noexcept {
    // Returns null past the last token; there is no end-of-input token to stop at.
    return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
  }
  // False at the end of the input for every kind. A loop of the form `while (!at(closer))`
  // therefore has to test `peek()` for null as well, or run into a failing parse step, to end on
  // truncated text.
  [[nodiscard]] bool at(K kind, std::size_t ahead = 0) const noexcept {
    const Token* t = peek(ahead);
    return t != nullptr && t->kind == kind;
  }
  // Does no bounds check: the caller must already know, from `peek` or `at`, that a token is
  // there. The reference stays valid for the whole parse because `tokens_` is not changed after
  // construction.
  const Token& advance() noexcept { return tokens_[pos_++]; }
  // Consumes the token only on a match and records no error, which suits optional tokens such as a
  // trailing comma or the `:` after a case selector.
  bool eat(K kind) noexcept {
    if (!at(kind)) return false;
    ++pos_;
    return true;
  }
  // Where the next token is; past the last one, an empty span right after it (not after trailing
  // comments), or at the end of a source without tokens.
  [[nodiscard]] ir::Span here() const noexcept {
    if (const Token* t = peek()) return t->span;
    // This is the one use of the source text in the parser: its size gives a position when there
    // is no token to take one from.
    const auto end = tokens_.empty() ? static_cast<std::uint32_t>(source_.size()) : tokens_.back().span.end;
    return {end, end};
  }
  [[nodiscard]] std::uint32_t start() const noexcept { return here().start; }
  [[nodiscard]] std::uint32_t prev_end() const noexcept { return pos_ > 0 ? tokens_[pos_ - 1].span.end : 0; }
  // Runs from `begin` to the end of the last consumed token, so it has to be called after the
  // construct's final token is consumed and before anything later is.
  [[nodiscard]] ir::Span from(std::uint32_t begin) const noexcept { return {begin, prev_end()}; }

  // ---- errors

  std::nullopt_t fail(ParseError error) {
    // The first error wins. Functions that return the `nullopt` from here can convert it to their
    // own optional type, which lets an error be reported and returned in one statement.
    if (!error_) error_ = std::move(error);
    return std::nullopt;
  }

  // A token's text for a message, cut short if it is long.
  static std::string shortened(std::string_view text) {
    constexpr std::size_t LIMIT = 40;
    if (text.size() <= LIMIT) return std::string(text);
    std::size_t cut = LIMIT;
    // A byte of the form 10xxxxxx continues a UTF-8 code point. If a three-byte character occupies
    // bytes 39 to 41, byte 40 is such a byte, so the cut moves back to 39 and the character is
    // left out whole. Reading `text[cut]` is in range because the text is longer than the limit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;  // keep code points whole
    return fmt::format("{}...", text.substr(0, cut));
  }

  // Quotes the source text only for names and numbers, where it helps to see which one was met;
  // for other tokens the kind's name already says it.
  static std::string describe(const Token* token) {
    if (token == nullptr) return "end of input";
    switch (token->kind) {
      case K::Identifier:
        return fmt::format("identifier '{}'", shortened(token->text));
      case K::IntLiteral:
      case K::I32Literal:
      case K::U32Literal:
      case K::FloatLiteral:
      case K::F32Literal:
      case K::F16Literal:
        return fmt::format("{} '{}'", kind_name(token->kind), shortened(token->text));
      default:
        return fmt::format("'{}'", kind_name(token->kind));
    }
  }

  // "expected X, found Y" at the next token.
  [[gnu::noinline]] std::nullopt_t expected(std::string_view what) {
    ParseError error{fmt::format("expected {}, found {}", what, describe(peek())),
                     {{here(), fmt::format("expected {}", what)}},
                     {}};
    // Looks at the token before the current one, so it must run before anything else is consumed.
    add_template_note(error);
    return fail(std::move(error));
  }

  // After `a<b>`, an unexpected token usually means a comparison was read as a template list.
  void add_template_note(ParseError& error) const {
    // Takes `a < b > c` as an example: `a<b>` is read as a name with template arguments, and the
    // parser then meets `c` where an operator or `;` should be. The token just consumed is the
    // closing `>` of the list, and that triggers the note.
    if (pos_ > 0 && tokens_[pos_ - 1].kind == K::TemplateArgsEnd) {
      error.notes.emplace_back(
          "the '<' and '>' before this were read as a template list; to compare values, put the "
          "comparison in parentheses, as in `(a < b) > c`");
    }
  }

  [[gnu::noinline]] std::nullopt_t expected_token(K kind) {
    return expected(fmt::format("'{}'", kind_name(kind)));
  }

  // A closing bracket is missing: point at it and at its opener.
  [[gnu::noinline]] std::nullopt_t unclosed(K kind, const Token& opener) {
    const std::string closer(kind_name(kind));
    ParseError error{fmt::format("expected '{}', found {}", closer, describe(peek())),
                     {{here(), fmt::format("expected '{}'", closer)},
                      {opener.span, fmt::format("to close this '{}'", kind_name(opener.kind))}},
                     {}};
    add_template_note(error);
    return fail(std::move(error));
  }

  // Builds an error with a single label. An empty `note` is dropped, so callers may pass one that
  // they fill in only in some cases.
  [[gnu::noinline]] std::nullopt_t error_at(ir::Span span, std::string message, std::string label,
                                            std::string note = {}) {
    ParseError error{std::move(message), {{span, std::move(label)}}, {}};
    if (!note.empty()) error.notes.push_back(std::move(note));
    return fail(std::move(error));
  }

  [[gnu::noinline]] std::nullopt_t too_deep(ir::Span span) {
    return error_at(span, fmt::format("the text nests more than {} levels deep", MAX_NESTING_DEPTH),
                    "nested too deeply",
                    "split the expression or the blocks with `let` declarations or functions");
  }

  // Null means that the error is already recorded and the caller only has to return. A non-null
  // result points into `tokens_` and can be kept, as callers do with an opening bracket that they
  // later hand to `expect_closing`.
  const Token* expect(K kind) {
    if (at(kind)) return &advance();
    expected_token(kind);
    return nullptr;
  }

  // Like `expect`, but the error also points at `opener`, which may be far above the place where
  // the closing bracket was looked for.
  const Token* expect_closing(K kind, const Token& opener) {
    if (at(kind)) return &advance();
    unclosed(kind, opener);
    return nullptr;
  }

  // `what` completes the phrase "expected ..." in the error, so each caller can say which name it
  // wanted.
  std::optional<ast::Ident> ident(std::string_view what) {
    if (!at(K::Identifier)) return expected(what);
    const Token& t = advance();
    return ast::Ident{t.text, t.span};
  }

  // ---- expressions

  [[nodiscard]] const ast::Expression& node(ExprId id) const noexcept { return unit_.expressions[id]; }
  [[nodiscard]] std::uint32_t depth_of(ExprId id) const noexcept { return depths_[id]; }

  // Appends a node and its depth together; the two lists must stay the same length, as `depth_of`
  // uses the node's id on both. Operands are added before the node that joins them, so a child's
  // id is lower than its parent's.
  [[gnu::noinline]] std::optional<ExprId> add(ast::Expression expression, std::uint32_t depth) {
    // Adds the height of the tree to the nesting around it. This catches what recursion counting
    // misses: `a + b + c + ...` is read by a loop at constant `depth_`, yet its tree grows one
    // level per operator.
    if (depth + depth_ > MAX_NESTING_DEPTH) return too_deep(expression.span);
    unit_.expressions.push_back(std::move(expression));
    depths_.push_back(depth);
    return static_cast<ExprId>(unit_.expressions.size() - 1);
  }

  [[gnu::noinline]] std::optional<ExprId> binary(ir::BinaryOperator op, ExprId left, ExprId right) {
    const ir::Span span{node(left).span.start, node(right).span.end};
    // One more than the deeper side. For `a + b * c` the names have depth 1, the product 2 and the
    // sum 3.
    return add({ast::expr::Binary{op, left, right}, span}, std::max(depth_of(left), depth_of(right)) + 1);
  }

  // Reads the leftmost operand once and hands it down through the levels, instead of having each
  // level call the next to reach it. Then either a run of one bitwise operator follows, or a
  // comparison-level expression with an optional run of `&&` or `||`. Parentheses, indices, call
  // arguments and template arguments all return here, which is where their nesting is counted.
  std::optional<ExprId> expression() {
    if (depth_ >= MAX_NESTING_DEPTH) return too_deep(here());
    const Nest nest(*this);
    WGSL_TRY(first, unary());
    ExprId result = *first;
    const Token* next = peek();
    if (next != nullptr && is_bitwise(next->kind)) {
      const K op_kind = next->kind;
      // Continues only with the same operator, joining to the left: `a & b & c` becomes `(a & b) &
      // c`. In `a & b | c` the loop ends at `|`, which the check at the end of this function
      // rejects. The operands are unary, so `a & b + c` is rejected as well.
      while (at(op_kind)) {
        advance();
        WGSL_TRY(rhs, unary());
        WGSL_TRY(joined, binary(*binary_operator(op_kind), result, *rhs));
        result = *joined;
      }
    } else {
      WGSL_TRY(rel, relational(result));
      result = *rel;
      // Reads the next token again, since `relational` may have consumed several. The operands of
      // `&&` and `||` are full comparisons, so `a < b && c < d` needs no parentheses.
      if (next = peek(); next != nullptr && is_logical(next->kind)) {
        const K op_kind = next->kind;
        while (at(op_kind)) {
          advance();
          WGSL_TRY(operand, unary());
          WGSL_TRY(rhs, relational(*operand));
          WGSL_TRY(joined, binary(*binary_operator(op_kind), result, *rhs));
          result = *joined;
        }
      }
    }
    // Any binary operator still standing here was refused by every level above. A closing `>` of a
    // template list has its own token kind and so is not mistaken for a comparison.
    if (const Token* after = peek(); after != nullptr && binary_operator(after->kind)) {
      return mixed_operators(result, *after);
    }
    return result;
  }

  // An operator after a complete expression: the grammar's precedence rules forbid this mix.
  [[gnu::noinline]] std::nullopt_t mixed_operators(ExprId left, const Token& op) {
    std::string message;
    std::string note = "add parentheses to say which operator applies first";
    const ast::Expression& lhs = node(left);
    const auto* bin = std::get_if<ast::expr::Binary>(&lhs.kind);
    // Relies on the comparison operators being contiguous in `ir::BinaryOperator`, from `Equal` to
    // `GreaterEqual`. For `a < b < c` the left side is already a comparison and the chaining
    // message is chosen; `a & b < c` gets the general message.
    if (is_relational(op.kind) && bin != nullptr && bin->op >= ir::BinaryOperator::Equal &&
        bin->op <= ir::BinaryOperator::GreaterEqual) {
      message = "comparisons cannot be chained";
      note = "compare each pair and join them with `&&`, as in `a < b && b < c`";
    } else if (is_shift(op.kind)) {
      message = fmt::format("the operands of '{}' must be unary expressions", op.text);
    } else {
      message = fmt::format("'{}' cannot be mixed with the operator before it without parentheses", op.text);
    }
    ParseError error{std::move(message),
                     {{op.span, "operator needs parentheses"}, {lhs.span, "after this"}},
                     {std::move(note)}};
    return fail(std::move(error));
  }

  // relational := shift (comparison shift)?
  std::optional<ExprId> relational(ExprId first) {
    WGSL_TRY(left, shift(first));
    const Token* next = peek();
    if (next == nullptr || !is_relational(next->kind)) return left;
    const ir::BinaryOperator op = *binary_operator(advance().kind);
    WGSL_TRY(operand, unary());
    WGSL_TRY(right, shift(*operand));
    return binary(op, *left, *right);
  }

  // shift := unary ('<<' | '>>') unary | additive
  std::optional<ExprId> shift(ExprId first) {
    // The left operand is the single unary expression passed in, and the right one is read with
    // `unary`, so neither `a + b << c` nor `a << b << c` is consumed whole; the operator left over
    // is reported by `expression`.
    const Token* next = peek();
    if (next != nullptr && is_shift(next->kind)) {
      const ir::BinaryOperator op = *binary_operator(advance().kind);
      WGSL_TRY(right, unary());
      return binary(op, first, *right);
    }
    return additive(first);
  }

  std::optional<ExprId> additive(ExprId first) {
    WGSL_TRY(left, multiplicative(first));
    ExprId result = *left;
    // The loop gives left associativity: `a - b - c` becomes `(a - b) - c`. Each right operand
    // first absorbs its own `*`, `/` and `%`, which is what makes those bind tighter.
    while (peek() != nullptr && is_additive(peek()->kind)) {
      const ir::BinaryOperator op = *binary_operator(advance().kind);
      WGSL_TRY(operand, unary());
      WGSL_TRY(right, multiplicative(*operand));
      WGSL_TRY(joined, binary(op, result, *right));
      result = *joined;
    }
    return result;
  }

  // The tightest binary level, so its right operands are plain unary expressions and the result
  // joins to the left.
  std::optional<ExprId> multiplicative(ExprId first) {
    ExprId result = first;
    while (peek() != nullptr && is_multiplicative(peek()->kind)) {
      const ir::BinaryOperator op = *binary_operator(advance().kind);
      WGSL_TRY(right, unary());
      WGSL_TRY(joined, binary(op, result, *right));
      result = *joined;
    }
    return result;
  }

  // Prefix operators are collected without recursing, then applied innermost first.
  // Prefix operators are collected without recursing, then applied innermost first. The functions
  // on the recursive path keep their frames small: nodes are built and errors worded in functions of
  // their own, which are not inlined.
  std::optional<ExprId> unary() {
    std::vector<const Token*> prefixes;
    while (const Token* t = peek()) {
      if (!prefix_operator(t->kind)) break;
      // The operators collected so far count towards the limit as if each were a level, because
      // each will become one node of the tree. A long run of `-` is stopped here, before the
      // operand is read.
      if (prefixes.size() + depth_ >= MAX_NESTING_DEPTH) return too_deep(t->span);
      prefixes.push_back(&advance());
    }
    WGSL_TRY(operand, singular());
    ExprId result = *operand;
    // Walks from the operator nearest the operand outwards: for `-*p` the dereference is built
    // first and the negation around it. Suffixes were already taken by `singular`, so `-a[0]`
    // negates the element.
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
      WGSL_TRY(applied, make_unary(**it, result));
      result = *applied;
    }
    return result;
  }

  [[gnu::noinline]] std::optional<ExprId> make_unary(const Token& op, ExprId operand) {
    const ir::Span span{op.span.start, node(operand).span.end};
    return add({ast::expr::Unary{*prefix_operator(op.kind), operand}, span}, depth_of(operand) + 1);
  }

  // A primary expression with its `[index]` and `.member` suffixes.
  [[gnu::noinline]] std::optional<ExprId> singular() {
    WGSL_TRY(primary_id, primary());
    ExprId result = *primary_id;
    // Each turn wraps the result so far, so `a.b[i]` becomes an index into the member `b` of `a`.
    // The chain is read without recursion, and its height is limited by the depth check in `add`.
    for (;;) {
      std::optional<ExprId> next;
      if (at(K::BracketLeft)) {
        const Token& open = advance();
        // The index is a full expression, with a nesting level of its own.
        WGSL_TRY(index, expression());
        if (!expect_closing(K::BracketRight, open)) return std::nullopt;
        next = make_index(result, *index);
      } else if (at(K::Period)) {
        advance();
        next = make_member(result);
      } else {
        return result;
      }
      if (!next) return std::nullopt;
      result = *next;
    }
  }

  [[gnu::noinline]] std::optional<ExprId> make_index(ExprId base, ExprId index) {
    const ir::Span span{node(base).span.start, prev_end()};
    return add({ast::expr::Index{base, index}, span}, std::max(depth_of(base), depth_of(index)) + 1);
  }

  [[gnu::noinline]] std::optional<ExprId> make_member(ExprId base) {
    // The name is read before the span is taken, so the span ends at the member name and not at
    // the `.`.
    WGSL_TRY(member, ident("a member name after '.'"));
    const ir::Span span{node(base).span.start, prev_end()};
    return add({ast::expr::Member{base, *member}, span}, depth_of(base) + 1);
  }

  // Chooses by the next token, which is not yet consumed; the readers for literals and names
  // consume it themselves.
  [[gnu::noinline]] std::optional<ExprId> primary() {
    const Token* t = peek();
    if (t != nullptr && is_literal(t->kind)) return literal();
    if (t != nullptr && t->kind == K::Identifier) return ident_or_call();
    if (t != nullptr && t->kind == K::ParenLeft) {
      const Token& open = advance();
      WGSL_TRY(inner, expression());
      if (!expect_closing(K::ParenRight, open)) return std::nullopt;
      // The tree has no node for parentheses; the inner expression takes their span.
      unit_.expressions[*inner].span = from(open.span.start);
      return inner;
    }
    // `++` and `--` arrive as single tokens, so neither is in the prefix operator table and both
    // would otherwise get only the general message below.
    if (t != nullptr && (t->kind == K::PlusPlus || t->kind == K::MinusMinus)) return prefix_step(*t);
    return expected("an expression");
  }

  // `++x` and `--x`: an increment is a statement after its operand, and `--` is not two negations.
  [[gnu::noinline]] std::nullopt_t prefix_step(const Token& t) {
    std::string note =
        fmt::format("'{}' is a statement written after its operand, as in `i{};`", t.text, t.text);
    if (t.kind == K::MinusMinus) note += "; to negate twice, write `- -x`";
    return error_at(t.span, fmt::format("expected an expression, found '{}'", t.text),
                    "expected an expression", std::move(note));
  }

  [[gnu::noinline]] std::optional<ExprId> literal() {
    const Token& token = advance();
    auto value = literal_value(token);
    if (!value) {
      return error_at(token.span,
                      fmt::format("the literal '{}' {}", shortened(token.text), value.error().label),
                      "literal out of range", std::move(value.error().note));
    }
    // A leaf, so its depth is 1.
    return add({ast::expr::Literal{*value}, token.span}, 1);
  }

  // A name with its template list, called when `(` follows.
  [[gnu::noinline]] std::optional<ExprId> ident_or_call() {
    WGSL_TRY(name, templated_ident());
    if (!at(K::ParenLeft)) return make_ident(std::move(*name));
    const Token& open = advance();
    WGSL_TRY(args, expression_list(K::ParenRight, open, true));
    return make_call(std::move(*name), std::move(*args));
  }

  [[nodiscard]] std::uint32_t depth_of_template(const ast::TemplatedIdent& name) const noexcept {
    std::uint32_t depth = 1;
    // Template arguments are expressions in the same tree and count as children of the name. A
    // name without any has depth 1.
    for (const ExprId arg : name.template_args) depth = std::max(depth, depth_of(arg) + 1);
    return depth;
  }

  [[gnu::noinline]] std::optional<ExprId> make_ident(ast::TemplatedIdent name) {
    const ir::Span span = name.span;
    // Both the depth and the span are taken before `name` is moved into the node.
    const std::uint32_t depth = depth_of_template(name);
    return add({ast::expr::Ident{std::move(name)}, span}, depth);
  }

  [[gnu::noinline]] std::optional<ExprId> make_call(ast::TemplatedIdent callee, std::vector<ExprId> args) {
    std::uint32_t depth = depth_of_template(callee);
    // Arguments lie beside each other, so only the deepest of them matters, not how many there
    // are.
    for (const ExprId arg : args) depth = std::max(depth, depth_of(arg) + 1);
    const ir::Span span{callee.span.start, prev_end()};
    return add({ast::expr::Call{std::move(callee), std::move(args)}, span}, depth);
  }

  // Expressions separated by commas up to `closer`, with an optional trailing comma.
  [[gnu::noinline]] std::optional<std::vector<ExprId>> expression_list(K closer, const Token& opener,
                                                                       bool allow_empty) {
    std::vector<ExprId> items;
    // The test at the top of the loop also accepts a trailing comma: after `f(a,` the `)` ends the
    // loop. When an item is not followed by a comma the loop stops, and `expect_closing` reports
    // whatever stands there instead of the closer.
    while (!at(closer)) {
      if (peek() == nullptr) return unclosed(closer, opener);
      WGSL_TRY(item, expression());
      items.push_back(*item);
      if (!eat(K::Comma)) break;
    }
    // An empty list can only mean that the closer came at once, so the error names the expression
    // that was wanted, as for `@align()`.
    if (items.empty() && !allow_empty) {
      if (at(closer)) return expected("an expression");
    }
    if (!expect_closing(closer, opener)) return std::nullopt;
    return items;
  }

  [[gnu::noinline]] std::nullopt_t empty_template_list(const Token& open) {
    return error_at({open.span.start, here().end}, "a template list cannot be empty", "empty template list");
  }

  [[gnu::noinline]] std::optional<std::vector<ExprId>> template_list() {
    const Token& open = advance();
    // Checked ahead of the general list reader to give a message that covers both brackets.
    if (at(K::TemplateArgsEnd)) return empty_template_list(open);
    return expression_list(K::TemplateArgsEnd, open, false);
  }

  [[gnu::noinline]] std::optional<ast::TemplatedIdent> templated_ident() {
    WGSL_TRY(name, ident("a name"));
    ast::TemplatedIdent result{*name, {}, name->span};
    if (at(K::TemplateArgsStart)) {
      // The span grows to include the closing `>` only when there is a list; otherwise it stays
      // that of the name.
      WGSL_TRY(args, template_list());
      result.template_args = std::move(*args);
      result.span = from(name->span.start);
    }
    return result;
  }

  std::optional<ast::TemplatedIdent> type_specifier() {
    // Types share the syntax of names with template lists. This test only makes the error say "a
    // type" rather than "a name".
    if (!at(K::Identifier)) return expected("a type");
    return templated_ident();
  }

  // ---- attributes

  std::optional<std::vector<ast::Attribute>> attributes() {
    std::vector<ast::Attribute> result;
    while (at(K::At)) {
      WGSL_TRY(attribute_value, attribute());
      result.push_back(std::move(*attribute_value));
    }
    return result;
  }

  [[gnu::noinline]] std::optional<ast::Attribute> attribute() {
    const Token& at_sign = advance();
    const Token* name_token = peek();
    // `diagnostic` and `const` are keywords with token kinds of their own, yet both are also
    // attribute names, so they are admitted beside identifiers.
    if (name_token == nullptr || (name_token->kind != K::Identifier && name_token->kind != K::Diagnostic &&
                                  name_token->kind != K::Const)) {
      return expected("an attribute name after '@'");
    }
    advance();
    ast::Attribute result{{name_token->text, name_token->span}, {}, {}};
    const AttributeShape* shape = attribute_shape(name_token->text);
    // An unknown name is reported before its arguments are read, so the user sees that error
    // rather than one inside the parentheses.
    if (shape == nullptr) return unknown_attribute(*name_token);
    // Parentheses are optional here, and a missing list counts as zero arguments: `@align` fails
    // the count check below while `@vertex` passes. Empty parentheses are an error for every
    // attribute.
    if (at(K::ParenLeft)) {
      const Token& open = advance();
      WGSL_TRY(args, expression_list(K::ParenRight, open, false));
      result.args = std::move(*args);
    }
    result.span = from(at_sign.span.start);
    if (result.args.size() < shape->min_args || result.args.size() > shape->max_args) {
      return wrong_argument_count(result, *shape);
    }
    // Comes after the count check, which guarantees the two arguments that the check indexes.
    if (shape->name == "diagnostic" && !check_diagnostic_attribute(result)) return std::nullopt;
    return result;
  }

  [[gnu::noinline]] std::nullopt_t unknown_attribute(const Token& name) {
    std::string note;
    if (const AttributeShape* near = nearest_attribute(name.text)) {
      note = fmt::format("did you mean '@{}'?", near->name);
    }
    return error_at(name.span, fmt::format("unknown attribute '@{}'", shortened(name.text)),
                    "unknown attribute", std::move(note));
  }

  [[gnu::noinline]] std::nullopt_t wrong_argument_count(const ast::Attribute& attribute,
                                                        const AttributeShape& shape) {
    std::string wanted;
    // Words the range from the table: `compute` gives "no arguments", `align` gives "1 argument"
    // and `workgroup_size` gives "1 to 3 arguments".
    if (shape.max_args == 0) {
      wanted = "no arguments";
    } else if (shape.min_args == shape.max_args) {
      wanted = fmt::format("{} argument{}", shape.min_args, shape.min_args == 1 ? "" : "s");
    } else {
      wanted = fmt::format("{} to {} arguments", shape.min_args, shape.max_args);
    }
    return error_at(attribute.span,
                    fmt::format("'@{}' takes {}, not {}", shape.name, wanted, attribute.args.size()),
                    fmt::format("takes {}", wanted));
  }

  // `@diagnostic(severity, rule)`: the severity a known word, the rule a name or `prefix.name`.
  bool check_diagnostic_attribute(const ast::Attribute& attribute) {
    const ast::Expression& severity = node(attribute.args[0]);
    const auto* word = std::get_if<ast::expr::Ident>(&severity.kind);
    if (word == nullptr || !word->ident.template_args.empty() || !is_severity(word->ident.ident.name)) {
      bad_severity(severity.span);
      return false;
    }
    const ast::Expression& rule = node(attribute.args[1]);
    const auto is_plain_name = [&](const ast::Expression& e) {
      const auto* id = std::get_if<ast::expr::Ident>(&e.kind);
      return id != nullptr && id->ident.template_args.empty();
    };
    const auto* member = std::get_if<ast::expr::Member>(&rule.kind);
    // For `a.b` the base is a plain name and the rule passes; for `a.b.c` the base is itself a
    // member expression and the rule is refused.
    if (!is_plain_name(rule) && (member == nullptr || !is_plain_name(node(member->base)))) {
      error_at(rule.span, "a diagnostic rule is a name or two names joined by '.'", "not a rule name");
      return false;
    }
    return true;
  }

  [[gnu::noinline]] std::nullopt_t bad_severity(ir::Span span) {
    return error_at(span, "unknown diagnostic severity", "expected 'error', 'warning', 'info' or 'off'");
  }

  [[gnu::noinline]] std::nullopt_t attributes_not_allowed(const std::vector<ast::Attribute>& attrs,
                                                          std::string_view on) {
    // Needs at least one attribute, as it reads the first and the last; callers test for an empty
    // list before calling.
    const ir::Span span{attrs.front().span.start, attrs.back().span.end};
    return error_at(span, fmt::format("attributes are not allowed on {}", on), "not allowed here");
  }

  // ---- statements

  // `attributes { statements }`; the attributes may have been read already.
  std::optional<ast::Block> block(std::vector<ast::Attribute> attrs, std::uint32_t begin) {
    if (!at(K::BraceLeft)) return expected_token(K::BraceLeft);
    if (depth_ >= MAX_NESTING_DEPTH) return too_deep(here());
    const Nest nest(*this);
    const Token& open = advance();
    ast::Block result{std::move(attrs), {}, {}};
    while (!at(K::BraceRight)) {
      if (peek() == nullptr) return unclosed(K::BraceRight, open);
      // Stray semicolons are allowed between statements and leave nothing in the tree.
      if (eat(K::Semicolon)) continue;
      WGSL_TRY(statement_value, statement());
      result.statements.push_back(std::move(*statement_value));
    }
    advance();
    result.span = from(begin);
    return result;
  }

  std::optional<ast::Block> compound() {
    const std::uint32_t begin = start();
    WGSL_TRY(attrs, attributes());
    return block(std::move(*attrs), begin);
  }

  // One statement with its attributes, its span from the first attribute to the `;` or `}`. Each
  // kind is read by a function of its own so that the frames on the recursive path stay small.
  std::optional<ast::Statement> statement() {
    const std::uint32_t begin = start();
    WGSL_TRY(attrs, attributes());
    const Token* t = peek();
    if (t == nullptr) return expected("a statement");
    const K kind = t->kind;
    // Only these kinds store attributes in the tree. For the rest a non-empty list is an error
    // here, before the statement itself is read.
    const bool takes_attributes = kind == K::If || kind == K::Switch || kind == K::Loop || kind == K::For ||
                                  kind == K::While || kind == K::BraceLeft;
    if (!attrs->empty() && !takes_attributes) return attributes_not_allowed(*attrs, "this statement");
    // Each kind is returned straight from its reader, so this frame holds no statement.
    switch (kind) {
      case K::BraceLeft:
        return compound_statement(std::move(*attrs), begin);
      case K::If:
        return finish(if_statement(std::move(*attrs)), begin);
      case K::Switch:
        return finish(switch_statement(std::move(*attrs)), begin);
      case K::Loop:
        return finish(loop_statement(std::move(*attrs)), begin);
      case K::For:
        return finish(for_statement(std::move(*attrs)), begin);
      case K::While:
        return while_statement(std::move(*attrs), begin);
      case K::Return:
      case K::Break:
      case K::Continue:
      case K::Discard:
      case K::ConstAssert:
        return keyword_statement(begin);
      // Keywords that mean something elsewhere but cannot start a statement here. A `continuing`
      // in its proper place is consumed by `loop_statement` and does not reach this switch.
      case K::Continuing:
      case K::Else:
      case K::Case:
      case K::Default:
      case K::Fn:
      case K::Struct:
      case K::Alias:
      case K::Override:
      case K::Enable:
      case K::Requires:
      case K::Diagnostic:
        return misplaced_keyword(*t);
      default:
        return simple_statement_with_semicolon(begin);
    }
  }

  template <class T>
  [[gnu::noinline]] std::optional<ast::Statement> finish(std::optional<T>&& kind, std::uint32_t begin) {
    if (!kind) return std::nullopt;
    return ast::Statement{std::move(*kind), from(begin)};
  }

  [[gnu::noinline]] std::optional<ast::Statement> simple_statement_with_semicolon(std::uint32_t begin) {
    WGSL_TRY(result, simple_statement(true));
    if (!expect(K::Semicolon)) return std::nullopt;
    // Replaces the span set by `simple_statement`, which ends before the `;` because the same
    // reader also serves the header of a `for`.
    result->span = from(begin);
    return result;
  }

  [[gnu::noinline]] std::optional<ast::Statement> compound_statement(std::vector<ast::Attribute> attrs,
                                                                     std::uint32_t begin) {
    WGSL_TRY(body, block(std::move(attrs), begin));
    return ast::Statement{ast::stmt::Compound{std::move(*body)}, from(begin)};
  }

  [[gnu::noinline]] std::optional<ast::Statement> while_statement(std::vector<ast::Attribute> attrs,
                                                                  std::uint32_t begin) {
    advance();  // `while`
    WGSL_TRY(condition, expression());
    WGSL_TRY(body, compound());
    return ast::Statement{ast::stmt::While{std::move(attrs), *condition, std::move(*body)}, from(begin)};
  }

  // `return`, `break`, `continue`, `discard` and `const_assert`, with their `;`.
  [[gnu::noinline]] std::optional<ast::Statement> keyword_statement(std::uint32_t begin) {
    const Token& keyword = advance();
    ast::Statement result;
    switch (keyword.kind) {
      case K::Return: {
        ast::stmt::Return ret;
        // A `return` directly before `;` has no value; anything else must be an expression.
        if (!at(K::Semicolon)) {
          WGSL_TRY(value, expression());
          ret.value = *value;
        }
        result.kind = ret;
        break;
      }
      case K::Break:
        // In its allowed place, the end of a `continuing` block, `continuing` consumes both words
        // itself, so `break if` met here is out of place.
        if (at(K::If)) {
          return error_at(here(), "'break if' can only be the last statement of a 'continuing' block",
                          "not at the end of a continuing block",
                          "inside other statements, write `if cond { break; }`");
        }
        result.kind = ast::stmt::Break{};
        break;
      case K::Continue:
        result.kind = ast::stmt::Continue{};
        break;
      case K::Discard:
        result.kind = ast::stmt::Discard{};
        break;
      // `statement` sends only five kinds here, so what remains is `const_assert`.
      default: {
        WGSL_TRY(condition, expression());
        result.kind = ast::stmt::ConstAssert{*condition};
        break;
      }
    }
    if (!expect(K::Semicolon)) return std::nullopt;
    result.span = from(begin);
    return result;
  }

  [[gnu::noinline]] std::nullopt_t misplaced_keyword(const Token& t) {
    switch (t.kind) {
      case K::Continuing:
        return error_at(t.span, "'continuing' can only end the body of a 'loop'",
                        "not directly in a loop body");
      case K::Else:
        return error_at(t.span, "'else' without 'if'", "no 'if' before this");
      case K::Case:
      case K::Default:
        return error_at(t.span, fmt::format("'{}' outside of a 'switch'", t.text), "not in a switch body");
      default:
        return error_at(t.span, fmt::format("'{}' cannot appear inside a function", t.text),
                        "only allowed at module scope",
                        t.kind == K::Override ? "use 'let' or 'const' for a value inside a function" : "");
    }
  }

  // A declaration, assignment, increment, decrement or call, without its `;`.
  [[gnu::noinline]] std::optional<ast::Statement> simple_statement(bool allow_declaration) {
    const std::uint32_t begin = start();
    const Token* t = peek();
    if (t == nullptr) return expected("a statement");
    ast::Statement result;
    if (t->kind == K::Var || t->kind == K::Let || t->kind == K::Const) {
      // The first part of a `for` header and an ordinary statement may declare a name; the update
      // part passes false.
      if (!allow_declaration) {
        return error_at(t->span, "the update part of a 'for' loop cannot declare anything", "declaration");
      }
      WGSL_TRY(declaration, local_declaration());
      result.kind = std::move(*declaration);
    } else if (t->kind == K::Underscore) {
      advance();
      if (!expect(K::Equal)) return std::nullopt;
      WGSL_TRY(rhs, expression());
      // No target and no operator stand for `_ = expr`, which evaluates and discards. Only a plain
      // `=` may follow `_`.
      result.kind = ast::stmt::Assign{std::nullopt, std::nullopt, *rhs};
    } else {
      // The target is read with `unary` and not `expression`, so an operator after it is still
      // unconsumed and can be examined below.
      WGSL_TRY(target, unary());
      const Token* op = peek();
      // At the end of the input a semicolon kind stands in, which matches none of the operators
      // below. A call then still becomes a statement, and the caller reports the `;` it expected.
      const K op_kind = op != nullptr ? op->kind : K::Semicolon;
      const auto compound_op = compound_assignment(op_kind);
      if (op_kind == K::Equal || compound_op || op_kind == K::PlusPlus || op_kind == K::MinusMinus) {
        // Runs before the operator is consumed and before the right side is read, so a bad target
        // is reported ahead of any error to its right.
        if (!check_assignable(*target)) return std::nullopt;
        advance();
        if (op_kind == K::PlusPlus) {
          result.kind = ast::stmt::Increment{*target};
        } else if (op_kind == K::MinusMinus) {
          result.kind = ast::stmt::Decrement{*target};
        } else {
          WGSL_TRY(rhs, expression());
          result.kind = ast::stmt::Assign{*target, compound_op, *rhs};
        }
      } else if (std::holds_alternative<ast::expr::Call>(node(*target).kind)) {
        result.kind = ast::stmt::Call{*target};
      } else if (op != nullptr && binary_operator(op->kind)) {
        return error_at(node(*target).span, "an expression cannot stand alone as a statement",
                        "this value is not used",
                        "only calls, assignments, '++' and '--' are statements; write `_ = expr;` to "
                        "evaluate and discard a value");
      } else {
        return expected("'=', a compound assignment, '++' or '--'");
      }
    }
    result.span = from(begin);
    return result;
  }

  // Only a reference can be assigned: a name, a member or element of one, or a dereference.
  [[gnu::noinline]] bool check_assignable(ExprId target) {
    ExprId id = target;
    for (;;) {
      const ast::Expression& e = node(id);
      if (const auto* name = std::get_if<ast::expr::Ident>(&e.kind)) {
        if (name->ident.template_args.empty()) return true;
        break;
      }
      if (const auto* member = std::get_if<ast::expr::Member>(&e.kind)) {
        id = member->base;
      } else if (const auto* index = std::get_if<ast::expr::Index>(&e.kind)) {
        id = index->base;
      } else if (const auto* unary = std::get_if<ast::expr::Unary>(&e.kind);
                 unary != nullptr &&
                 (unary->op == ast::UnaryOp::Deref || unary->op == ast::UnaryOp::AddressOf)) {
        id = unary->operand;
      } else {
        break;
      }
    }
    error_at(node(target).span, "cannot assign to this expression",
             "not a variable, member, element or pointer",
             "write `_ = expr;` to evaluate a value and discard it");
    return false;
  }

  [[gnu::noinline]] std::optional<ast::stmt::Declaration> local_declaration() {
    const Token& keyword = advance();
    ast::stmt::Declaration result;
    result.kind = keyword.kind == K::Var   ? ast::DeclKind::Var
                  : keyword.kind == K::Let ? ast::DeclKind::Let
                                           : ast::DeclKind::Const;
    if (at(K::TemplateArgsStart)) {
      // A list after `let` or `const` is reported here, which explains the mistake better than an
      // "expected a name" error would.
      if (keyword.kind != K::Var) {
        return error_at(here(), fmt::format("'{}' takes no template list", keyword.text),
                        "only 'var' names an address space");
      }
      WGSL_TRY(args, template_list());
      result.template_args = std::move(*args);
    }
    WGSL_TRY(name, ident(fmt::format("a name after '{}'", keyword.text)));
    result.name = *name;
    if (eat(K::Colon)) {
      WGSL_TRY(type, type_specifier());
      result.type = std::move(*type);
    }
    if (eat(K::Equal)) {
      WGSL_TRY(init, expression());
      // Only `var` may go without a value. The check sits after the optional type, so `let x:
      // i32;` is reported at the `;`.
      result.init = *init;
    } else if (keyword.kind != K::Var) {
      return missing_initializer(keyword);
    }
    return result;
  }

  [[gnu::noinline]] std::nullopt_t missing_initializer(const Token& keyword) {
    return error_at(here(), fmt::format("expected '=', found {}", describe(peek())), "expected '='",
                    fmt::format("a '{}' declaration needs a value", keyword.text));
  }

  // The keyword is consumed here without a check, so the caller must have seen it. Attributes
  // belong to the outermost `if`; a nested one gets an empty list.
  [[gnu::noinline]] std::optional<ast::stmt::If> if_statement(std::vector<ast::Attribute> attrs) {
    advance();  // `if`
    WGSL_TRY(condition, expression());
    WGSL_TRY(accept, compound());
    ast::stmt::If result{std::move(attrs), *condition, std::move(*accept), std::nullopt};
    if (!eat(K::Else)) return result;
    if (!at(K::If)) {
      WGSL_TRY(reject, compound());
      result.reject = std::move(*reject);
      return result;
    }
    // `else if`: the nested `if` sits alone in the reject block, one level deeper.
    if (depth_ >= MAX_NESTING_DEPTH) return too_deep(here());
    const Nest nest(*this);
    const std::uint32_t begin = start();
    WGSL_TRY(nested, if_statement({}));
    ast::Block reject{{}, {}, from(begin)};
    reject.statements.push_back(ast::Statement{std::move(*nested), from(begin)});
    result.reject = std::move(reject);
    return result;
  }

  [[gnu::noinline]] std::optional<ast::stmt::Switch> switch_statement(std::vector<ast::Attribute> attrs) {
    advance();  // `switch`
    WGSL_TRY(selector, expression());
    WGSL_TRY(body_attrs, attributes());
    if (!at(K::BraceLeft)) return expected_token(K::BraceLeft);
    // The selector and attributes are read at the outer level; only what stands between the braces
    // counts as nested.
    if (depth_ >= MAX_NESTING_DEPTH) return too_deep(here());
    const Nest nest(*this);
    const Token& open = advance();
    ast::stmt::Switch result{std::move(attrs), *selector, {}, std::move(*body_attrs)};
    while (!at(K::BraceRight)) {
      const std::uint32_t begin = start();
      ast::stmt::SwitchClause clause;
      if (eat(K::Case)) {
        do {
          // These tokens can start only the body, so they end the list after a trailing comma, as
          // in `case 1, 2,: {`. Straight after `case` they leave the list empty, which is reported
          // below.
          if (at(K::Colon) || at(K::BraceLeft) || at(K::At)) break;
          if (eat(K::Default)) {
            // An empty selector stands for `default`, whether it is one entry in a `case` list or
            // a clause of its own.
            clause.selectors.emplace_back(std::nullopt);
          } else {
            WGSL_TRY(value, expression());
            clause.selectors.emplace_back(*value);
          }
        } while (eat(K::Comma));
        if (clause.selectors.empty()) return expected("a case selector");
      } else if (eat(K::Default)) {
        clause.selectors.emplace_back(std::nullopt);
      } else if (peek() == nullptr) {
        return unclosed(K::BraceRight, open);
      } else {
        return expected(result.clauses.empty() ? "'case' or 'default'" : "'case', 'default' or '}'");
      }
      // The colon before a clause body is optional.
      eat(K::Colon);
      WGSL_TRY(body, compound());
      clause.body = std::move(*body);
      clause.span = from(begin);
      result.clauses.push_back(std::move(clause));
    }
    // The closing brace is still the current token here, so the error points at it.
    if (result.clauses.empty()) return expected("'case' or 'default'");
    advance();
    return result;
  }

  [[gnu::noinline]] std::optional<ast::stmt::Loop> loop_statement(std::vector<ast::Attribute> attrs) {
    advance();  // `loop`
    const std::uint32_t body_begin = start();
    WGSL_TRY(body_attrs, attributes());
    if (!at(K::BraceLeft)) return expected_token(K::BraceLeft);
    if (depth_ >= MAX_NESTING_DEPTH) return too_deep(here());
    const Nest nest(*this);
    const Token& open = advance();
    // The body is read in place rather than through `block`, because `continuing` is recognised
    // only directly inside a loop body.
    ast::stmt::Loop result{std::move(attrs), ast::Block{std::move(*body_attrs), {}, {}}, std::nullopt,
                           std::nullopt};
    while (!at(K::BraceRight)) {
      if (peek() == nullptr) return unclosed(K::BraceRight, open);
      if (eat(K::Semicolon)) continue;
      if (at(K::Continuing)) {
        advance();
        if (!continuing(result)) return std::nullopt;
        if (!at(K::BraceRight)) {
          if (peek() == nullptr) return unclosed(K::BraceRight, open);
          return error_at(here(), "the 'continuing' block must be the last thing in a loop body",
                          "after the continuing block");
        }
        // The `}` was just seen and is consumed after the loop, the same as when the body has no
        // `continuing`.
        break;
      }
      WGSL_TRY(statement_value, statement());
      result.body.statements.push_back(std::move(*statement_value));
    }
    advance();
    // Set after the closing brace is consumed, and it starts at the body's attributes rather than
    // at the `loop` keyword.
    result.body.span = from(body_begin);
    return result;
  }

  // The `continuing` block of `loop`, which may end with `break if cond;`.
  [[gnu::noinline]] bool continuing(ast::stmt::Loop& loop) {
    const std::uint32_t begin = start();
    auto attrs = attributes();
    if (!attrs) return false;
    if (!at(K::BraceLeft)) return expected_token(K::BraceLeft), false;
    if (depth_ >= MAX_NESTING_DEPTH) return too_deep(here()), false;
    const Nest nest(*this);
    const Token& open = advance();
    ast::Block block_value{std::move(*attrs), {}, {}};
    while (!at(K::BraceRight)) {
      if (peek() == nullptr) return unclosed(K::BraceRight, open), false;
      if (eat(K::Semicolon)) continue;
      // Looks two tokens ahead, since a plain `break` must go on to `statement`. The check has to
      // precede that call, where `break if` is an error.
      if (at(K::Break) && at(K::If, 1)) {
        advance();
        advance();
        auto condition = expression();
        if (!condition || !expect(K::Semicolon)) return false;
        // The condition is stored on the loop and not as a statement of the block.
        loop.break_if = *condition;
        if (!at(K::BraceRight)) {
          if (peek() == nullptr) return unclosed(K::BraceRight, open), false;
          error_at(here(), "'break if' must be the last statement of the 'continuing' block",
                   "after 'break if'");
          return false;
        }
        break;
      }
      auto statement_value = statement();
      if (!statement_value) return false;
      block_value.statements.push_back(std::move(*statement_value));
    }
    advance();
    block_value.span = from(begin);
    loop.continuing = std::move(block_value);
    return true;
  }

  [[gnu::noinline]] std::optional<ast::stmt::For> for_statement(std::vector<ast::Attribute> attrs) {
    advance();  // `for`
    const Token* open = expect(K::ParenLeft);
    if (!open) return std::nullopt;
    ast::stmt::For result;
    result.attributes = std::move(attrs);
    // Each part of the header may be left out, but both semicolons are required: `for (;;)` yields
    // empty lists and no condition. The semicolons are read here because `simple_statement` leaves
    // them.
    if (!at(K::Semicolon)) {
      WGSL_TRY(init, simple_statement(true));
      result.init.push_back(std::move(*init));
    }
    if (!expect(K::Semicolon)) return std::nullopt;
    if (!at(K::Semicolon)) {
      WGSL_TRY(condition, expression());
      result.condition = *condition;
    }
    if (!expect(K::Semicolon)) return std::nullopt;
    if (!at(K::ParenRight)) {
      // Ends before the `)`, as the update part takes no semicolon.
      WGSL_TRY(update, simple_statement(false));
      result.update.push_back(std::move(*update));
    }
    if (!expect_closing(K::ParenRight, *open)) return std::nullopt;
    WGSL_TRY(body, compound());
    result.body = std::move(*body);
    return result;
  }

  // ---- module scope

  bool translation_unit() {
    bool seen_declaration = false;
    while (const Token* t = peek()) {
      if (t->kind == K::Enable || t->kind == K::Requires || t->kind == K::Diagnostic) {
        if (seen_declaration) {
          error_at(t->span, fmt::format("'{}' must come before every declaration", t->text),
                   "directive after a declaration", "move the directives to the top of the text");
          return false;
        }
        if (!directive()) return false;
        continue;
      }
      // A semicolon on its own is not a declaration, so directives may still follow it. This also
      // accepts a `;` after a structure or a function body.
      if (eat(K::Semicolon)) continue;
      seen_declaration = true;
      if (!global_declaration()) return false;
    }
    return true;
  }

  [[gnu::noinline]] bool directive() {
    const std::uint32_t begin = start();
    const Token& keyword = advance();
    if (keyword.kind == K::Diagnostic) {
      const Token* open = expect(K::ParenLeft);
      if (!open) return false;
      auto severity = ident("a severity ('error', 'warning', 'info' or 'off')");
      if (!severity) return false;
      // Checked at once, so a bad severity is reported even if the rest of the directive is
      // malformed too.
      if (!is_severity(severity->name)) return bad_severity(severity->span), false;
      if (!expect(K::Comma)) return false;
      auto rule = ident("a diagnostic rule name");
      if (!rule) return false;
      ast::DiagnosticDirective result{*severity, *rule, std::nullopt, {}};
      if (eat(K::Period)) {
        auto suffix = ident("a diagnostic rule name after '.'");
        if (!suffix) return false;
        result.rule_suffix = *suffix;
      }
      // Allows a trailing comma before the `)`.
      eat(K::Comma);
      if (!expect_closing(K::ParenRight, *open) || !expect(K::Semicolon)) return false;
      result.span = from(begin);
      unit_.directives.emplace_back(std::move(result));
      return true;
    }
    std::vector<ast::Ident> names;
    const std::string what = keyword.kind == K::Enable ? "an extension name" : "a language feature name";
    do {
      // Allows a trailing comma, as in `enable a, b,;`. With no name read yet the `;` is not
      // accepted, so `enable;` fails and asks for a name.
      if (at(K::Semicolon) && !names.empty()) break;
      auto name = ident(what);
      if (!name) return false;
      names.push_back(*name);
    } while (eat(K::Comma));
    if (!expect(K::Semicolon)) return false;
    if (keyword.kind == K::Enable) {
      unit_.directives.emplace_back(ast::Enable{std::move(names), from(begin)});
    } else {
      unit_.directives.emplace_back(ast::Requires{std::move(names), from(begin)});
    }
    return true;
  }

  // Reads the attributes before it knows the kind of declaration, then either hands them to the
  // reader that stores them or rejects them. The declaration is appended only once it is complete.
  [[gnu::noinline]] bool global_declaration() {
    const std::uint32_t begin = start();
    auto attrs = attributes();
    if (!attrs) return false;
    const Token* t = peek();
    if (t == nullptr) return expected("a declaration after the attributes"), false;
    ast::GlobalDecl result;
    // Tests the list before anything has moved it; the branches that give the attributes away do
    // not call this.
    const auto no_attributes = [&](std::string_view on) {
      if (attrs->empty()) return true;
      attributes_not_allowed(*attrs, on);
      return false;
    };
    switch (t->kind) {
      case K::Var: {
        auto var = global_var(std::move(*attrs));
        if (!var) return false;
        result.kind = std::move(*var);
        break;
      }
      case K::Override: {
        auto value = override_decl(std::move(*attrs));
        if (!value) return false;
        result.kind = std::move(*value);
        break;
      }
      case K::Const: {
        if (!no_attributes("a constant")) return false;
        auto value = global_const();
        if (!value) return false;
        result.kind = std::move(*value);
        break;
      }
      case K::Alias: {
        if (!no_attributes("an alias")) return false;
        advance();
        auto name = ident("a name after 'alias'");
        if (!name || !expect(K::Equal)) return false;
        auto type = type_specifier();
        if (!type || !expect(K::Semicolon)) return false;
        result.kind = ast::decl::Alias{*name, std::move(*type)};
        break;
      }
      case K::Struct: {
        if (!no_attributes("a structure")) return false;
        auto value = struct_decl();
        if (!value) return false;
        result.kind = std::move(*value);
        break;
      }
      case K::Fn: {
        auto value = function(std::move(*attrs));
        if (!value) return false;
        result.kind = std::move(*value);
        break;
      }
      case K::ConstAssert: {
        if (!no_attributes("'const_assert'")) return false;
        advance();
        auto condition = expression();
        if (!condition || !expect(K::Semicolon)) return false;
        result.kind = ast::decl::ConstAssert{*condition};
        break;
      }
      case K::Let:
        error_at(t->span, "'let' cannot be used outside a function", "not allowed here",
                 "use 'const' for a constant at module scope");
        return false;
      default:
        expected("a declaration ('fn', 'var', 'const', 'override', 'struct', 'alias' or 'const_assert')");
        return false;
    }
    // The reader has consumed the whole declaration by now, including its `;` where it takes one,
    // and `begin` lies before the attributes.
    result.span = from(begin);
    unit_.decls.push_back(std::move(result));
    return true;
  }

  // Type and value are both optional to the grammar here, so `var x;` parses; nothing in this
  // function demands either of them.
  [[gnu::noinline]] std::optional<ast::decl::GlobalVar> global_var(std::vector<ast::Attribute> attrs) {
    advance();  // `var`
    ast::decl::GlobalVar result;
    result.attributes = std::move(attrs);
    if (at(K::TemplateArgsStart)) {
      WGSL_TRY(args, template_list());
      result.template_args = std::move(*args);
    }
    WGSL_TRY(name, ident("a name after 'var'"));
    result.name = *name;
    if (eat(K::Colon)) {
      WGSL_TRY(type, type_specifier());
      result.type = std::move(*type);
    }
    if (eat(K::Equal)) {
      WGSL_TRY(init, expression());
      result.init = *init;
    }
    if (!expect(K::Semicolon)) return std::nullopt;
    return result;
  }

  // As with a module-scope `var`, the value may be left out, which sets it apart from `const`. A
  // template list is not looked for, so a `<` after the keyword fails as a missing name.
  [[gnu::noinline]] std::optional<ast::decl::Override> override_decl(std::vector<ast::Attribute> attrs) {
    advance();  // `override`
    ast::decl::Override result;
    result.attributes = std::move(attrs);
    WGSL_TRY(name, ident("a name after 'override'"));
    result.name = *name;
    if (eat(K::Colon)) {
      WGSL_TRY(type, type_specifier());
      result.type = std::move(*type);
    }
    if (eat(K::Equal)) {
      WGSL_TRY(init, expression());
      result.init = *init;
    }
    if (!expect(K::Semicolon)) return std::nullopt;
    return result;
  }

  [[gnu::noinline]] std::optional<ast::decl::Const> global_const() {
    const Token& keyword = advance();
    if (at(K::TemplateArgsStart)) {
      return error_at(here(), "'const' takes no template list", "only 'var' names an address space");
    }
    WGSL_TRY(name, ident("a name after 'const'"));
    // The 0 only fills the field for the initializer; it is replaced below, and every path without
    // a value returns an error before `result` is used.
    ast::decl::Const result{*name, std::nullopt, 0};
    if (eat(K::Colon)) {
      WGSL_TRY(type, type_specifier());
      result.type = std::move(*type);
    }
    if (!eat(K::Equal)) return missing_initializer(keyword);
    WGSL_TRY(init, expression());
    result.init = *init;
    if (!expect(K::Semicolon)) return std::nullopt;
    return result;
  }

  [[gnu::noinline]] std::optional<ast::decl::Struct> struct_decl() {
    advance();  // `struct`
    WGSL_TRY(name, ident("a name after 'struct'"));
    const Token* open = expect(K::BraceLeft);
    if (!open) return std::nullopt;
    ast::decl::Struct result{*name, {}};
    while (!at(K::BraceRight)) {
      if (peek() == nullptr) return unclosed(K::BraceRight, *open);
      const std::uint32_t begin = start();
      WGSL_TRY(attrs, attributes());
      WGSL_TRY(member_name, ident("a member name"));
      if (!expect(K::Colon)) return std::nullopt;
      WGSL_TRY(type, type_specifier());
      result.members.push_back({std::move(*attrs), *member_name, std::move(*type), from(begin)});
      // The comma is optional after the last member. Without one the loop ends, and the brace
      // check below reports whatever else may stand there.
      if (!eat(K::Comma)) break;
    }
    // Only `{}` gets here without members. The closing brace is not consumed yet, so `here().end`
    // makes the span cover both braces.
    if (result.members.empty()) {
      return error_at({open->span.start, here().end},
                      fmt::format("structure '{}' has no members", name->name),
                      "a structure needs at least one member");
    }
    if (!expect_closing(K::BraceRight, *open)) return std::nullopt;
    return result;
  }

  [[gnu::noinline]] std::optional<ast::decl::Function> function(std::vector<ast::Attribute> attrs) {
    advance();  // `fn`
    WGSL_TRY(name, ident("a function name after 'fn'"));
    const Token* open = expect(K::ParenLeft);
    if (!open) return std::nullopt;
    ast::decl::Function result;
    result.attributes = std::move(attrs);
    result.name = *name;
    while (!at(K::ParenRight)) {
      if (peek() == nullptr) return unclosed(K::ParenRight, *open);
      const std::uint32_t begin = start();
      WGSL_TRY(param_attrs, attributes());
      WGSL_TRY(param_name, ident("a parameter name"));
      if (!expect(K::Colon)) return std::nullopt;
      WGSL_TRY(type, type_specifier());
      // The span is taken once the type has been read, so it covers the parameter's attributes,
      // name and type but not the comma.
      result.parameters.push_back({std::move(*param_attrs), *param_name, std::move(*type), from(begin)});
      if (!eat(K::Comma)) break;
    }
    if (!expect_closing(K::ParenRight, *open)) return std::nullopt;
    // Attributes after the arrow belong to the result and are kept apart from those of the
    // function. Without an arrow the function has no result type.
    if (eat(K::Arrow)) {
      WGSL_TRY(result_attrs, attributes());
      result.result_attributes = std::move(*result_attrs);
      WGSL_TRY(type, type_specifier());
      result.result = std::move(*type);
    }
    WGSL_TRY(body, compound());
    result.body = std::move(*body);
    return result;
  }

  std::string_view source_;
  std::vector<Token> tokens_;
  // Only moves forward: the parser decides by looking ahead and never returns to an earlier token.
  std::size_t pos_ = 0;
  // Levels open at the moment, changed only by `Nest`. Every check against the limit uses `>=`
  // before opening another, so the count never passes the limit.
  std::uint32_t depth_ = 0;
  ast::TranslationUnit unit_;
  std::vector<std::uint32_t> depths_;  // of each expression tree, by ExprId
  // Set at most once, by `fail`. Once it is set, the functions only unwind.
  std::optional<ParseError> error_;
};

}  // namespace

base::Expected<ast::TranslationUnit, ParseError> parse_translation_unit(std::string_view source) {
  auto tokens = tokenize(source);
  if (!tokens) {
    // A lexical error ends the work before any parsing. Its message serves both as the headline
    // and as the label at the offending place.
    LexError& error = tokens.error();
    return base::Unexpected(ParseError{error.message, {{error.span, error.message}}, {}});
  }
  Parser parser(source, std::move(*tokens));
  return parser.run();
}

}  // namespace platform::shader::wgsl
