/*
 * Checks that Expected holds either a value or an error, including the form without a value, and
 * can switch between them by assignment.
 */
#include "platform/base/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace platform::base {
namespace expected_test {

// The unique_ptr cannot be copied, so returning and moving the result must work by moves alone.
Expected<std::unique_ptr<int>, std::string> parse(bool ok) {
  if (!ok) return Unexpected(std::string("bad input"));
  return std::make_unique<int>(7);
}

TEST(Base, ExpectedHoldsAValueOrAnError) {
  auto good = parse(true);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(**good, 7);
  auto moved = std::move(good);
  EXPECT_EQ(*moved.value(), 7);

  auto bad = parse(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad input");
  EXPECT_THROW((void)bad.value(), BadExpectedAccess);
  bad = std::move(moved);  // an error replaced by a value
  EXPECT_EQ(**bad, 7);
  EXPECT_EQ(bad.emplace(std::make_unique<int>(9)).operator*(), 9);

  Expected<void, int> done;
  EXPECT_TRUE(done);
  Expected<void, int> failed = Unexpected(3);
  EXPECT_EQ(failed.error(), 3);
  // This is the opposite switch: a success is overwritten by a copied error.
  done = failed;
  EXPECT_FALSE(done.has_value());
}

}  // namespace expected_test
}  // namespace platform::base
