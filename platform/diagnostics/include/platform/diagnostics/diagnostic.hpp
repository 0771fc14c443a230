#pragma once

// A diagnostic about a source text: how bad it is, what is wrong, which byte ranges of the text it is
// about, and notes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::diagnostics {

enum class Severity : unsigned char { Error, Warning, Note };

// The word a report starts with: "error", "warning" or "note".
[[nodiscard]] std::string_view severity_word(Severity severity) noexcept;

// The named text a diagnostic's byte ranges point into.
struct SourceFile {
  std::string name;
  std::string text;
};

// A byte range [start, end) of the source with the text shown next to its markers (may be empty).
// An empty range marks the single position `start`.
struct Label {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;

  friend bool operator==(const Label&, const Label&) = default;
};

struct Diagnostic {
  Severity severity = Severity::Error;
  std::string message;
  std::vector<Label> labels;
  std::vector<std::string> notes;
};

}  // namespace platform::diagnostics
