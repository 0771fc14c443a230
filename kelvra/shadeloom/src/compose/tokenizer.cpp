#include "shadeloom/compose/tokenizer.hpp"

#include <utility>

#include "platform/base/utf8.hpp"
#include "platform/shader/wgsl/identifier_chars.hpp"

namespace shadeloom::compose::tokenizer {
namespace {

struct DecodedChar {
  char32_t value;
  std::size_t length;
};

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The character at byte `i`; a byte that does not start a well-formed sequence counts as one
// character of its own, U+FFFD, so every byte of the input lands in exactly one token.
DecodedChar decode_at(std::string_view text, std::size_t i) noexcept {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1};
  const platform::base::Utf8Sequence seq = platform::base::read_utf8_sequence(text, i);
  if (!seq.whole) return {REPLACEMENT_CHARACTER, 1};
  char32_t c = 0;
  if (seq.taken == 2) c = lead & 0x1FU;
  if (seq.taken == 3) c = lead & 0x0FU;
  if (seq.taken == 4) c = lead & 0x07U;
  for (std::size_t k = 1; k < seq.taken; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
  return {c, seq.taken};
}

// Unicode White_Space.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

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
    const DecodedChar d = decode_at(input, i);
    const char32_t c = d.value;

    if (c == U'"') {
      quoted = !quoted;
      // A closing quote belongs to the identifier the opening quote started.
      if (!quoted) {
        i += d.length;
        continue;
      }
    }

    if (open == Open::Identifier) {
      if (quoted || platform::shader::wgsl::is_xid_continue(c)) {
        i += d.length;
        continue;
      }
      if (c == U':' && i + 1 < input.size() && input[i + 1] == ':') {
        i += 2;
        continue;
      }
      close(i);
    } else if (open == Open::Whitespace) {
      if (is_white_space(c)) {
        i += d.length;
        continue;
      }
      close(i);
    }

    if (quoted || platform::shader::wgsl::is_xid_start(c)) {
      open = Open::Identifier;
      start = i;
    } else if (!is_white_space(c)) {
      tokens_.push_back(Token::Punctuation(c, input.substr(i, d.length), i));
    } else if (keep_whitespace) {
      open = Open::Whitespace;
      start = i;
    }
    i += d.length;
  }
  close(input.size());
}

std::optional<Token> Tokenizer::next() {
  if (tokens_.empty()) return std::nullopt;
  Token token = tokens_.front();
  tokens_.pop_front();
  return token;
}

}  // namespace shadeloom::compose::tokenizer
