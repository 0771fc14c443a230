#pragma once

// The compiled line patterns of the preprocessor. Private to the module's sources: keeps RE2 out of
// the public headers.

#include <re2/re2.h>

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
[[nodiscard]] inline bool match_with(const RE2& re, std::string_view word, std::string_view line,
                                     re2::StringPiece* groups, int count) {
  if (line.find(word) == std::string_view::npos) return false;
  const re2::StringPiece input(line.data(), line.size());
  return re.Match(input, 0, input.size(), RE2::UNANCHORED, groups, count);
}

// The leftmost match of a def-use pattern (which starts with '#') at or after `pos`: each '#' is
// tried in turn with the match anchored there, which finds the same match as an unanchored search.
[[nodiscard]] inline bool find_def_use(const RE2& re, std::string_view line, std::size_t pos,
                                       re2::StringPiece* groups) {
  const re2::StringPiece input(line.data(), line.size());
  for (pos = line.find('#', pos); pos != std::string_view::npos; pos = line.find('#', pos + 1)) {
    if (re.Match(input, pos, input.size(), RE2::ANCHOR_START, groups, 2)) return true;
  }
  return false;
}

// The text of a captured group (empty for a group that took no part in the match).
[[nodiscard]] inline std::string_view group_text(const re2::StringPiece& group) noexcept {
  return {group.data(), group.size()};
}

}  // namespace shadeloom::compose::preprocess::detail
