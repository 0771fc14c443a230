#pragma once

// The WGSL global directives (enable, requires, diagnostic): taken out of each source when its
// metadata is read, and written back once in front of the composed text.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/expected.hpp"

namespace shadeloom::compose {
struct ComposerErrorInner;
}  // namespace shadeloom::compose

namespace shadeloom::compose::preprocess {
class Preprocessor;
}  // namespace shadeloom::compose::preprocess

namespace shadeloom::compose::wgsl_directives {

struct EnableDirective {
  std::vector<std::string> extensions;  // at least one
  std::size_t line_index = 0;           // zero-based source line
  friend bool operator==(const EnableDirective&, const EnableDirective&) = default;
};

struct RequiresDirective {
  std::vector<std::string> extensions;  // at least one
  std::size_t line_index = 0;
  friend bool operator==(const RequiresDirective&, const RequiresDirective&) = default;
};

struct DiagnosticDirective {
  std::string severity;  // "off", "info", "warn" or "error"
  std::string rule;
  std::size_t line_index = 0;
  friend bool operator==(const DiagnosticDirective&, const DiagnosticDirective&) = default;
};

// The directives of a source, each list in source order.
struct WgslDirectives {
  std::vector<EnableDirective> enables;
  std::vector<RequiresDirective> requires_;  // `requires` is a keyword
  std::vector<DiagnosticDirective> diagnostics;

  // The directives as WGSL text: one sorted, deduplicated enable line, one requires line, then each
  // diagnostic in order, and a blank line after them; empty when there are none.
  [[nodiscard]] std::string to_wgsl_string() const;

  friend bool operator==(const WgslDirectives&, const WgslDirectives&) = default;
};

// The extension names of an enable or requires directive's list: split at commas, trimmed, empty
// pieces dropped.
[[nodiscard]] std::vector<std::string> parse_enable_directive(std::string_view list);
[[nodiscard]] std::vector<std::string> parse_requires_directive(std::string_view list);

// Takes the directives at the head of `source` out of it: each directive line becomes an empty line,
// so later line numbers stay the same. Fails with `WgslDirectiveInvalid` on a directive with no
// extension or an unknown severity.
[[nodiscard]] platform::base::Expected<std::pair<std::string, WgslDirectives>, ComposerErrorInner>
extract_wgsl_directives(const preprocess::Preprocessor& preprocessor, std::string_view source);

}  // namespace shadeloom::compose::wgsl_directives
