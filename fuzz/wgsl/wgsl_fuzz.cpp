// Lexes, parses and lowers arbitrary bytes as shader source. Tokens must cover the source in order,
// each with the text under its span; an error must carry a message and a span inside the source.
// Lexing the same bytes twice must give the same answer. The parser must answer a tree whose every
// span lies in the source, or an error with labels inside it, and give the same answer twice. The
// whole front end (`parse_str`) must answer a module or an error with labels inside the source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shader/wgsl/lexer.hpp"
#include "platform/shader/wgsl/parser.hpp"

namespace shader = platform::shader;
namespace wgsl = platform::shader::wgsl;

namespace {

void check_span(shader::ir::Span span, std::size_t size) {
  if (span.start > span.end || span.end > size) std::abort();
}

void check_lexer(std::string_view source) {
  const auto tokens = wgsl::tokenize(source);
  if (!tokens) {
    const auto& error = tokens.error();
    if (error.message.empty()) std::abort();
    check_span(error.span, source.size());
    const auto again = wgsl::tokenize(source);
    if (again || again.error().span != error.span || again.error().message != error.message) std::abort();
    return;
  }
  std::size_t last_end = 0;
  for (const wgsl::Token& token : *tokens) {
    if (token.span.start < last_end || token.span.start >= token.span.end || token.span.end > source.size())
      std::abort();
    if (token.text != source.substr(token.span.start, token.span.end - token.span.start)) std::abort();
    if (wgsl::kind_name(token.kind).empty()) std::abort();
    last_end = token.span.end;
  }
  const auto again = wgsl::tokenize(source);
  if (!again || *again != *tokens) std::abort();
}

void check_parser(std::string_view source) {
  const auto unit = wgsl::parse_translation_unit(source);
  const auto again = wgsl::parse_translation_unit(source);
  if (unit.has_value() != again.has_value()) std::abort();
  if (!unit) {
    const shader::ParseError& error = unit.error();
    if (error.message.empty() || error.labels.empty() || error != again.error()) std::abort();
    for (const shader::SpanLabel& label : error.labels) check_span(label.span, source.size());
    return;
  }
  if (unit->expressions.size() != again->expressions.size() || unit->decls.size() != again->decls.size())
    std::abort();
  for (const wgsl::ast::Expression& expression : unit->expressions)
    check_span(expression.span, source.size());
  for (const wgsl::ast::GlobalDecl& decl : unit->decls) check_span(decl.span, source.size());
}

void check_front_end(std::string_view source) {
  const auto module = wgsl::parse_str(source);
  if (module) return;
  const shader::ParseError& error = module.error();
  if (error.message.empty() || error.labels.empty()) std::abort();
  for (const shader::SpanLabel& label : error.labels) check_span(label.span, source.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  check_lexer(source);
  check_parser(source);
  check_front_end(source);
  return 0;
}
