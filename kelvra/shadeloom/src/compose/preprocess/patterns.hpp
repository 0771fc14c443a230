#pragma once

// The compiled line patterns of the preprocessor. Private to the module's sources: keeps RE2 out of
// the public headers.

#include <re2/re2.h>

#include <string_view>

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

// Whether `re` matches somewhere in `text` (at its start when the pattern is anchored by `^`).
[[nodiscard]] inline bool is_match(const RE2& re, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

// The text of a captured group (empty for a group that took no part in the match).
[[nodiscard]] inline std::string_view group_text(const re2::StringPiece& group) noexcept {
  return {group.data(), group.size()};
}

}  // namespace shadeloom::compose::preprocess::detail
