/*
 * Checks that shader def values keep their kind apart from their printed form, and that a
 * ModuleKey built from defs and a list of names reflects just the listed ones. Equal keys must
 * also hash equally.
 */
#include "shadeloom/compose/shader_defs.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace shader_defs_test {

using shadeloom::compose::ModuleKey;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

TEST(ShaderDefs, ValuesPrintAsTheirKindSpellsThem) {
  EXPECT_EQ(ShaderDefValue::Int(-5).value_as_string(), "-5");
  EXPECT_EQ(ShaderDefValue::Int(std::numeric_limits<std::int32_t>::min()).value_as_string(), "-2147483648");
  EXPECT_EQ(ShaderDefValue::UInt(4294967295U).value_as_string(), "4294967295");
  EXPECT_EQ(ShaderDefValue::Bool(false).value_as_string(), "false");
  EXPECT_EQ(ShaderDefValue::Bool(true).value_as_string(), "true");
  // Both print as "1", yet they must differ in equality and in hash, or defs of different kinds
  // would be confused.
  EXPECT_NE(ShaderDefValue::Int(1), ShaderDefValue::UInt(1));
  EXPECT_NE(ShaderDefValue::Int(1).fixed_hash(), ShaderDefValue::UInt(1).fixed_hash());
}

// X is not listed, so it leaves the key unchanged. C is listed, so setting it gives a different
// key from leaving it unset.
TEST(ShaderDefs, KeysDependOnlyOnTheListedNames) {
  const std::vector<std::string> names = {"B", "C"};
  const ShaderDefs with_x = {{"B", ShaderDefValue::Bool(true)}, {"X", ShaderDefValue::UInt(5)}};
  const ShaderDefs b_only = {{"B", ShaderDefValue::Bool(true)}};
  ShaderDefs with_c = b_only;
  with_c.emplace("C", ShaderDefValue::UInt(1));
  EXPECT_EQ(ModuleKey::from_members(with_x, names), ModuleKey::from_members(b_only, names));
  EXPECT_EQ(ModuleKey::from_members(with_x, names).fixed_hash(),
            ModuleKey::from_members(b_only, names).fixed_hash());
  EXPECT_NE(ModuleKey::from_members(with_c, names), ModuleKey::from_members(b_only, names));

  const ShaderDefs pairs = {{"A", ShaderDefValue::UInt(1)}, {"B", ShaderDefValue::Bool(true)}};
  // Neither the order of the names nor a repeated name changes the key.
  EXPECT_EQ(ModuleKey::from_members(pairs, {"A", "B"}), ModuleKey::from_members(pairs, {"B", "A"}));
  EXPECT_EQ(ModuleKey::from_members(pairs, {"A", "B"}).pairs().front().first, "A");
  EXPECT_EQ(ModuleKey::from_members(pairs, {"A", "A", "B"}), ModuleKey::from_members(pairs, {"A", "B"}));
  const ShaderDefs signed_a = {{"A", ShaderDefValue::Int(1)}};
  const ShaderDefs unsigned_a = {{"A", ShaderDefValue::UInt(1)}};
  // The kind counts here too: Int(1) and UInt(1) give different keys.
  EXPECT_NE(ModuleKey::from_members(signed_a, {"A"}), ModuleKey::from_members(unsigned_a, {"A"}));
}

}  // namespace shader_defs_test
