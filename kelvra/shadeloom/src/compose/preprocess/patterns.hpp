#pragma once

// The compiled line patterns of the preprocessor. Private to the module's sources: keeps RE2 out of
// the public headers.

#include <re2/re2.h>

#include <optional>
#include <string_view>

#include "compose/text.hpp"
#include "shadeloom/compose/preprocess.hpp"

namespace shadeloom::compose::preprocess::detail {

struct Patterns {
  Patterns();

  RE2 version;         // 1: version number
  RE2 ifdef;           // 1: else prefix, 2: def name
  RE2 ifndef;          // 1: else prefix, 2: def name
  RE2 if_compare;      // 1: else prefix, 2: def name, 3: operator, 4: value
  RE2 else_;           // no groups
  RE2 endif;           // no groups
  RE2 def_use;         // 1: def name
  RE2 def_use_braced;  // 1: def name
  RE2 import;          // no groups
  RE2 import_path;     // 1: import path
  RE2 define;          // 1: def name, 2: optional value
  RE2 enable;          // 1: extension list
  RE2 requires_;       // 1: extension list
  RE2 diagnostic;      // 1: severity, 2: rule
};

// The process-wide set, compiled on first use.
[[nodiscard]] const Patterns& compiled_patterns();

// Whether the first character after the line's leading white space is '#': the condition every
// directive pattern anchored at the line start needs. Most code lines fail it without a pattern test.
[[nodiscard]] inline bool starts_with_hash(std::string_view line) noexcept {
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t length = text::white_space_at(line, i);
    if (length == 0) break;
    i += length;
  }
  return i < line.size() && line[i] == '#';
}

// Whether `re` matches `line`, tried only when the line holds `word`, a text every match contains.
// The groups are filled only after a match is known: a test without them runs on the fast automaton
// alone, and most lines fail it.
[[nodiscard]] inline bool match_with(const RE2& re, std::string_view word, std::string_view line,
                                     re2::StringPiece* groups, int count) {
  if (line.find(word) == std::string_view::npos) return false;
  const re2::StringPiece input(line.data(), line.size());
  if (!re.Match(input, 0, input.size(), RE2::UNANCHORED, nullptr, 0)) return false;
  return count == 0 || re.Match(input, 0, input.size(), RE2::UNANCHORED, groups, count);
}

// A def use found in a line: the whole use and the def name inside it.
struct DefUse {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view name;
};

// The leftmost match at or after `pos` of a def-use pattern, `#\s*NAME` or, with `braced`,
// `#\s*{NAME}`. Each '#' is tried in turn with the match anchored there, which finds the same match
// as an unanchored search; the name is what follows the '#' and its white space (inside the braces).
[[nodiscard]] inline std::optional<DefUse> find_def_use(const RE2& re, bool braced, std::string_view line,
                                                        std::size_t pos) {
  const re2::StringPiece input(line.data(), line.size());
  re2::StringPiece match;
  for (pos = line.find('#', pos); pos != std::string_view::npos; pos = line.find('#', pos + 1)) {
    if (!re.Match(input, pos, input.size(), RE2::ANCHOR_START, &match, 1)) continue;
    const std::size_t end = pos + match.size();
    std::size_t name = pos + 1;
    while (const std::size_t length = text::white_space_at(line, name)) name += length;
    if (braced) return DefUse{pos, end, line.substr(name + 1, end - 1 - (name + 1))};
    return DefUse{pos, end, line.substr(name, end - name)};
  }
  return std::nullopt;
}

// The text of a captured group (empty for a group that took no part in the match).
[[nodiscard]] inline std::string_view group_text(const re2::StringPiece& group) noexcept {
  return {group.data(), group.size()};
}

}  // namespace shadeloom::compose::preprocess::detail
