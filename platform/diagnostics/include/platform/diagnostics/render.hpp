#pragma once

// Renders a diagnostic as plain text, never with colour or other terminal control codes:
//
//   error: unknown identifier 'foo'
//     in shader.wgsl at 3:9
//    3 | let x = foo;
//      |         ^^^ not declared
//     note: check the spelling
//
// Lines and columns are 1-based; a column counts characters (code points), a tab as one. The quoted
// lines expand tabs and show every character in one cell, so markers line up under the characters
// they cover. Control characters and bytes that are not UTF-8 are quoted as U+FFFD, which keeps the
// report valid UTF-8 whatever the source holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/expected.hpp"
#include "platform/diagnostics/diagnostic.hpp"

namespace platform::diagnostics {

struct Config {
  // Tab stops of the quoted lines.
  std::size_t tab_width = 4;
  // A label over more lines than this shows only its first and last two, with "..." between.
  std::size_t max_label_lines = 5;
};

// Where rendered text goes. `write` answers false when the text could not be taken.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual bool write(std::string_view text) = 0;
};

// Collects the text in memory.
class StringWriter final : public Writer {
 public:
  explicit StringWriter(std::size_t capacity = 0) { text_.reserve(capacity); }
  bool write(std::string_view text) override {
    text_ += text;
    return true;
  }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] std::string take() noexcept { return std::move(text_); }

 private:
  std::string text_;
};

enum class EmitError : unsigned char { WriteFailed };

// Writes the report of `diagnostic` about `file` to `out`, line by line. Ranges past the end of the
// text are cut at its end and a range that ends before it starts marks its start.
[[nodiscard]] base::Expected<void, EmitError> emit(Writer& out, const Config& config, const SourceFile& file,
                                                   const Diagnostic& diagnostic);

// `text` fit to print in a report: line breaks and tabs kept (a CR before a LF dropped), every other
// control character and every byte that is not UTF-8 replaced by U+FFFD. Reports apply it to every
// text they show.
[[nodiscard]] std::string printable(std::string_view text);

// The report as one text.
[[nodiscard]] std::string render(const SourceFile& file, const Diagnostic& diagnostic,
                                 const Config& config = {});

}  // namespace platform::diagnostics
