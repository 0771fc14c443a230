// Lexes arbitrary bytes as shader source. Tokens must cover the source in order, each with the text
// under its span; an error must carry a message and a span inside the source. Lexing the same
// bytes twice must give the same answer.
#include "platform/shader/wgsl/lexer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace wgsl = platform::shader::wgsl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const auto tokens = wgsl::tokenize(source);
  if (!tokens) {
    const auto& error = tokens.error();
    if (error.message.empty() || error.span.start > error.span.end || error.span.end > size) std::abort();
    const auto again = wgsl::tokenize(source);
    if (again || again.error().span != error.span || again.error().message != error.message) std::abort();
    return 0;
  }
  std::size_t last_end = 0;
  for (const wgsl::Token& token : *tokens) {
    if (token.span.start < last_end || token.span.start >= token.span.end || token.span.end > size)
      std::abort();
    if (token.text != source.substr(token.span.start, token.span.end - token.span.start)) std::abort();
    if (wgsl::kind_name(token.kind).empty()) std::abort();
    last_end = token.span.end;
  }
  const auto again = wgsl::tokenize(source);
  if (!again || *again != *tokens) std::abort();
  return 0;
}
