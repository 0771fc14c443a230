#pragma once

// The WGSL front end: text to tokens (lexer.hpp), tokens to a syntax tree (`parse_translation_unit`),
// the tree to an IR module (`lower`), with the types of every expression inferred and constant
// expressions evaluated. Errors point at the text with labelled spans.

#include <cstdint>
#include <string_view>

#include "platform/base/expected.hpp"
#include "platform/shader/error.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/wgsl/ast.hpp"

namespace platform::shader::wgsl {

// How deeply expressions, statements, blocks and template lists may nest; deeper text is an error, so
// no input can exhaust the stack.
inline constexpr std::uint32_t MAX_NESTING_DEPTH = 128;

// The syntax tree of `source`, which must outlive it.
[[nodiscard]] base::Expected<ast::TranslationUnit, ParseError> parse_translation_unit(std::string_view source);

// The IR module of a syntax tree read from `source`.
[[nodiscard]] base::Expected<ir::Module, ParseError> lower(const ast::TranslationUnit& unit,
                                                           std::string_view source);

// The IR module of a WGSL text: tokenize, parse, lower.
[[nodiscard]] base::Expected<ir::Module, ParseError> parse_str(std::string_view source);

}  // namespace platform::shader::wgsl
