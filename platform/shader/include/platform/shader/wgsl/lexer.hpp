#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/shader/ir/handle.hpp"

// The first step of the shader-language front end: source text to tokens. Literals keep their text;
// their range checks belong to the parser.
namespace platform::shader::wgsl {

enum class TokenKind : std::uint8_t {
  Identifier,
  // Literals. The kind says which suffix the literal carries; the text keeps all of it.
  BoolLiteral,
  IntLiteral,  // no suffix: an abstract integer
  I32Literal,
  U32Literal,
  FloatLiteral,  // no suffix: an abstract float
  F32Literal,
  F16Literal,
  // Keywords.
  Alias,
  Break,
  Case,
  Const,
  ConstAssert,
  Continue,
  Continuing,
  Default,
  Diagnostic,
  Discard,
  Else,
  Enable,
  Fn,
  For,
  If,
  Let,
  Loop,
  Override,
  Requires,
  Return,
  Struct,
  Switch,
  Var,
  While,
  // Punctuation and operators.
  Amp,              // &
  AmpAmp,           // &&
  AmpEqual,         // &=
  Arrow,            // ->
  At,               // @
  Slash,            // /
  SlashEqual,       // /=
  Bang,             // !
  BangEqual,        // !=
  BracketLeft,      // [
  BracketRight,     // ]
  BraceLeft,        // {
  BraceRight,       // }
  Colon,            // :
  Comma,            // ,
  Equal,            // =
  EqualEqual,       // ==
  Greater,          // >
  GreaterEqual,     // >=
  ShiftRight,       // >>
  ShiftRightEqual,  // >>=
  Less,             // <
  LessEqual,        // <=
  ShiftLeft,        // <<
  ShiftLeftEqual,   // <<=
  Percent,          // %
  PercentEqual,     // %=
  Minus,            // -
  MinusMinus,       // --
  MinusEqual,       // -=
  Period,           // .
  Plus,             // +
  PlusPlus,         // ++
  PlusEqual,        // +=
  Bar,              // |
  BarBar,           // ||
  BarEqual,         // |=
  ParenLeft,        // (
  ParenRight,       // )
  Semicolon,        // ;
  Star,             // *
  StarEqual,        // *=
  Tilde,            // ~
  Underscore,       // _ on its own
  Caret,            // ^
  CaretEqual,       // ^=
  // The `<` that opens and the `>` that closes a template list, as in `array<vec4<f32>, 4>`.
  TemplateArgsStart,
  TemplateArgsEnd,
};

// The name of a kind for messages: the punctuation itself, "identifier", "integer literal", ...
[[nodiscard]] std::string_view kind_name(TokenKind kind) noexcept;

struct Token {
  TokenKind kind = TokenKind::Identifier;
  ir::Span span;
  std::string_view text;  // the bytes of the source under `span`

  friend bool operator==(const Token&, const Token&) = default;
};

struct LexError {
  ir::Span span;
  std::string message;
};

// The tokens of `source` in order, or the first error. `<` and `>` that open and close template
// lists come out as TemplateArgsStart and TemplateArgsEnd; a `>>`, `>=` or `>>=` whose first `>`
// closes a list is split there. Token texts point into `source`, which must outlive them.
[[nodiscard]] base::Expected<std::vector<Token>, LexError> tokenize(std::string_view source);

}  // namespace platform::shader::wgsl
