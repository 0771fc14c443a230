#pragma once

// Rewriting every match of a pattern in a text, for the composer's source rewrites.

#include <re2/re2.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace shadeloom::compose::regex_replace {

[[nodiscard]] inline std::string_view view(const re2::StringPiece& piece) noexcept {
  return {piece.data(), piece.size()};
}

// `text` with its non-overlapping matches of `pattern`, left to right, handed to `replace(out, match)`,
// which appends what the match becomes; `match` holds group 0 and then `Groups` more. The text
// between matches is copied unchanged.
template <int Groups, class Replace>
[[nodiscard]] std::string replace_matches(const re2::RE2& pattern, std::string_view text, Replace&& replace) {
  std::string out;
  out.reserve(text.size());
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece match[Groups + 1];
  std::size_t at = 0;
  while (at <= text.size() &&
         pattern.Match(whole, at, text.size(), re2::RE2::UNANCHORED, match, Groups + 1)) {
    const auto start = static_cast<std::size_t>(match[0].data() - text.data());
    out.append(text.substr(at, start - at));
    replace(out, static_cast<const re2::StringPiece*>(match));
    const std::size_t end = start + match[0].size();
    if (end > start) {
      at = end;
    } else {
      // An empty match copies the character after it and moves on, so the walk always advances.
      if (start < text.size()) out += text[start];
      at = start + 1;
    }
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

}  // namespace shadeloom::compose::regex_replace
