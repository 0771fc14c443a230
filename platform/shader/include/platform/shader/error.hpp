#pragma once

#include <string>
#include <vector>

#include "platform/shader/ir/handle.hpp"

namespace platform::shader {

// A byte range of the source with the text shown next to it in a report.
struct SpanLabel {
  ir::Span span;
  std::string text;

  friend bool operator==(const SpanLabel&, const SpanLabel&) = default;
};

// Why a shader text does not become a module: a message for the headline, the ranges of the text it is
// about (the first is where the error is), and notes that say what to do about it.
struct ParseError {
  std::string message;
  std::vector<SpanLabel> labels;
  std::vector<std::string> notes;

  friend bool operator==(const ParseError&, const ParseError&) = default;
};

}  // namespace platform::shader
