/*
 * Hands out one shared const Preprocessor, built on the first call.
 */
#include "shadeloom/compose/preprocess.hpp"

#include "compose/preprocess/patterns.hpp"

namespace shadeloom::compose::preprocess {

// Borrows the process-wide pattern set, which is never destroyed, so the pointer cannot dangle.
Preprocessor::Preprocessor() : patterns_(&detail::compiled_patterns()) {}

const Preprocessor& PREPROCESSOR() {
  static const Preprocessor preprocessor;
  return preprocessor;
}

}  // namespace shadeloom::compose::preprocess
