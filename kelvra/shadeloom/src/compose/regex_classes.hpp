#pragma once

// The composer's patterns use Unicode classes for words, digits and white space, while RE2's
// `\w`, `\d` and `\s` match ASCII only. These spell the Unicode classes for pattern texts.

#include <string_view>

namespace shadeloom::compose::regex_classes {

// The members of a word class (letters, letter numbers, marks, decimal digits, connector
// punctuation and the joiners), for use inside brackets.
#define SHADELOOM_WORD_CHARS R"(\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})"
// The members of the white-space class, for use inside brackets.
#define SHADELOOM_SPACE_CHARS R"(\p{Z}\t\n\x0B\f\r\x{85})"

inline constexpr std::string_view WORD = "[" SHADELOOM_WORD_CHARS "]";
inline constexpr std::string_view DIGIT = R"(\p{Nd})";
inline constexpr std::string_view SPACE = "[" SHADELOOM_SPACE_CHARS "]";
inline constexpr std::string_view NOT_SPACE = "[^" SHADELOOM_SPACE_CHARS "]";

}  // namespace shadeloom::compose::regex_classes
