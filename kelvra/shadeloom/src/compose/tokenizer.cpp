/*
 * Cuts the whole input into tokens in the constructor and queues them with their byte offsets;
 * next() then hands them out from the front until none is left. At most one identifier or
 * whitespace run is open at a time, and a character that cannot extend it closes it before being
 * looked at afresh.
 */
#include "shadeloom/compose/tokenizer.hpp"

#include <utility>

#include "compose/text.hpp"
#include "platform/shader/wgsl/identifier_chars.hpp"

namespace shadeloom::compose::tokenizer {

Tokenizer::Tokenizer(std::string_view input, bool keep_whitespace) {
  enum class Open : std::uint8_t { None, Identifier, Whitespace };
  Open open = Open::None;
  std::size_t start = 0;
  bool quoted = false;

  const auto close = [&](std::size_t end) {
    const std::string_view text = input.substr(start, end - start);
    if (open == Open::Identifier) tokens_.push_back(Token::Identifier(text, start));
    if (open == Open::Whitespace) tokens_.push_back(Token::Whitespace(text, start));
    open = Open::None;
  };

  std::size_t i = 0;
  while (i < input.size()) {
    const text::DecodedChar d = text::decode_at(input, i);
    const char32_t c = d.value;

    if (c == U'"') {
      quoted = !quoted;
      // A closing quote belongs to the identifier the opening quote started.
      if (!quoted) {
        // The run stays open after the closing quote, so "a b"c with its quotes is one identifier.
        i += d.length;
        continue;
      }
    }

    if (open == Open::Identifier) {
      if (quoted || platform::shader::wgsl::is_xid_continue(c)) {
        i += d.length;
        continue;
      }
      // A double colon joins path parts: a::b is one token, while a:b gives an identifier, a
      // punctuation and an identifier.
      if (c == U':' && i + 1 < input.size() && input[i + 1] == ':') {
        i += 2;
        continue;
      }
      close(i);
    } else if (open == Open::Whitespace) {
      if (text::is_white_space(c)) {
        i += d.length;
        continue;
      }
      close(i);
    }

    if (quoted || platform::shader::wgsl::is_xid_start(c)) {
      open = Open::Identifier;
      start = i;
    } else if (!text::is_white_space(c)) {
      tokens_.push_back(Token::Punctuation(c, input.substr(i, d.length), i));
    } else if (keep_whitespace) {
      open = Open::Whitespace;
      start = i;
    }
    i += d.length;
  }
  // Flushes the run that reaches the end of the input; an unclosed quote therefore yields one
  // identifier up to the end.
  close(input.size());
}

std::optional<Token> Tokenizer::next() {
  if (tokens_.empty()) return std::nullopt;
  Token token = tokens_.front();
  tokens_.pop_front();
  return token;
}

}  // namespace shadeloom::compose::tokenizer
