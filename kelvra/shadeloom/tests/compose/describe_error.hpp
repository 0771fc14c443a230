#pragma once

#include <string>
#include <variant>

#include "shadeloom/compose/error.hpp"

namespace shadeloom::compose::testing {

// The headline, the module it happened in and its causes, for test failure messages.
inline std::string describe(const ComposerError& error) {
  std::string text = error.message();
  if (const auto* in_module = std::get_if<ErrSource::InModule>(&error.source.value)) {
    text += " (in " + in_module->name + ")";
  }
  for (const auto& cause : error_sources(error.inner)) text += "\n  " + cause;
  return text;
}

}  // namespace shadeloom::compose::testing
