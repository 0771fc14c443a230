#pragma once

// Splits shader text into identifiers (module paths and quoted module names included), single
// punctuation characters and runs of white space, each with the byte position of its first byte.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace shadeloom::compose::tokenizer {

struct Token {
  enum class Kind : std::uint8_t { Identifier, Punctuation, Whitespace };

  [[nodiscard]] static constexpr Token Identifier(std::string_view text, std::size_t position) noexcept {
    return {Kind::Identifier, text, 0, position};
  }
  // `text` holds the character's bytes in the input; `character` its scalar value (U+FFFD for a byte
  // that does not start a well-formed UTF-8 sequence, whose `text` is then that one byte).
  [[nodiscard]] static constexpr Token Punctuation(char32_t character, std::string_view text,
                                                   std::size_t position) noexcept {
    return {Kind::Punctuation, text, character, position};
  }
  [[nodiscard]] static constexpr Token Whitespace(std::string_view text, std::size_t position) noexcept {
    return {Kind::Whitespace, text, 0, position};
  }

  [[nodiscard]] constexpr bool is_identifier() const noexcept { return kind == Kind::Identifier; }
  [[nodiscard]] constexpr bool is_identifier(std::string_view word) const noexcept {
    return kind == Kind::Identifier && text == word;
  }
  [[nodiscard]] constexpr bool is_punctuation(char32_t c) const noexcept {
    return kind == Kind::Punctuation && character == c;
  }

  Kind kind = Kind::Punctuation;
  // A slice of the tokenized input: the identifier, the punctuation character's bytes or the run of
  // white space.
  std::string_view text;
  char32_t character = 0;
  std::size_t position = 0;

  friend constexpr bool operator==(const Token&, const Token&) = default;
};

// The whole token queue of one text, built up front and consumed from the front. Tokens are slices
// of the input, which must outlive the tokenizer.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, bool keep_whitespace);

  [[nodiscard]] bool empty() const noexcept { return tokens_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return tokens_.size(); }
  // The front token without consuming it; null when none is left.
  [[nodiscard]] const Token* peek() const noexcept { return tokens_.empty() ? nullptr : &tokens_.front(); }
  // Consumes the front token.
  std::optional<Token> next();

  // The tokens not yet consumed, in input order.
  [[nodiscard]] auto begin() const noexcept { return tokens_.begin(); }
  [[nodiscard]] auto end() const noexcept { return tokens_.end(); }

 private:
  std::deque<Token> tokens_;
};

}  // namespace shadeloom::compose::tokenizer
