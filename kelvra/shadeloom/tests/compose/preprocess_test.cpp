#include "shadeloom/compose/preprocess.hpp"

#include <gtest/gtest.h>

#include "shadeloom/compose/error.hpp"

namespace preprocess_test {

namespace pp = shadeloom::compose::preprocess;

TEST(Preprocess, PreprocessorsShareOneCompiledPatternSet) {
  const pp::Preprocessor a;
  const pp::Preprocessor b = a;
  EXPECT_EQ(&a.patterns(), &b.patterns());
  EXPECT_EQ(&pp::PREPROCESSOR().patterns(), &a.patterns());
}

}  // namespace preprocess_test
