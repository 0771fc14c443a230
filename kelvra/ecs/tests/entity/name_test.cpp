#include "kelvra_ecs/entity/name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvra_ecs {
namespace name_test {

TEST(EcsName, EqualityFollowsTheTextWhateverItsStorage) {
  const Name fixed = Name::from_static("lobby door");
  const Name owned(std::string("lobby door"));
  EXPECT_EQ(fixed, owned);
  EXPECT_EQ(fixed.hash(), owned.hash());
  // Same length, different text.
  EXPECT_NE(Name("lobby door"), Name("lobby roof"));
  // An empty name hashes like any other text.
  EXPECT_EQ(Name().hash(), Name(std::string()).hash());
  EXPECT_NE(Name().hash(), Name(" ").hash());
}

TEST(EcsName, SettingTheTextKeepsTheHashInStep) {
  Name name("walker");
  name.set("avatar");
  EXPECT_EQ(name, Name("avatar"));
  EXPECT_EQ(fmt::format("{}", name), "avatar");
  const Name copy = name;
  EXPECT_EQ(copy.hash(), name.hash());
}

}  // namespace name_test
}  // namespace kelvra_ecs
