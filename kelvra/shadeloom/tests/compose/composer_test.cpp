/*
 * Covers the parts of a composer that need no shader text: its starting state, module lookup by
 * name, the storage of builds per def set and the patterns for declarations and name markers.
 * Modules and builds are put in place directly, so nothing is parsed. Where a build must be shared
 * or must stay put, the tests compare addresses and not contents.
 */
#include "shadeloom/compose/composer.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "platform/base/panic.hpp"
#include "platform/shader/valid/validator.hpp"

namespace composer_test {

using shadeloom::compose::ComposableModule;
using shadeloom::compose::ComposableModuleDefinition;
using shadeloom::compose::Composer;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using Capabilities = platform::shader::valid::Capabilities;

// The span index is fixed at 1 and doubles as the key in module_names, so this suits one module
// per composer.
void register_empty(Composer& composer, const std::string& name) {
  auto definition = std::make_unique<ComposableModuleDefinition>();
  definition->name = name;
  definition->span_index = 1;
  composer.module_names.emplace(1, name);
  composer.module_sets.emplace(name, std::move(definition));
}

TEST(Composer, StartsEmptyAndKeepsOnlyTheValidationFlagAcrossCapabilities) {
  const Composer composer;
  EXPECT_TRUE(composer.validate);
  EXPECT_TRUE(composer.module_sets.empty());
  EXPECT_EQ(composer.auto_binding_counter, 0U);
  EXPECT_EQ(composer.capabilities, Capabilities::MULTISAMPLED_SHADING | Capabilities::CUBE_ARRAY_TEXTURES);
  const Composer quiet = Composer::non_validating();
  EXPECT_FALSE(quiet.validate);
  EXPECT_EQ(quiet.capabilities, composer.capabilities);

  // Both maps and the counter are filled first, so the empty values checked below show a reset and
  // not mere defaults.
  Composer used = Composer::non_validating();
  register_empty(used, "a::b");
  used.auto_binding_counter = 7;
  const Composer fresh = std::move(used).with_capabilities(Capabilities::PUSH_CONSTANT);
  EXPECT_FALSE(fresh.validate);
  EXPECT_EQ(fresh.capabilities, Capabilities::PUSH_CONSTANT);
  EXPECT_TRUE(fresh.module_sets.empty());
  EXPECT_TRUE(fresh.module_names.empty());
  EXPECT_EQ(fresh.auto_binding_counter, 0U);
}

TEST(Composer, ContainsOnlyTheExactName) {
  Composer composer;
  register_empty(composer, "a::b");
  EXPECT_TRUE(composer.contains_module("a::b"));
  for (const char* other : {"a", "a::", "A::B", "a::b::c", ""})
    EXPECT_FALSE(composer.contains_module(other)) << other;
}

TEST(Composer, BuildsAreSharedByDefSetsThatAgreeOnTheRelevantDefs) {
  ComposableModuleDefinition definition;
  definition.relevant_defs = {"B", "C"};
  ComposableModule build;
  build.decoration = "stored";
  ComposableModule& stored = definition.insert_module({{"B", ShaderDefValue::Bool(true)}}, std::move(build));
  // X is not a relevant def, so the key stays B=true and the lookup lands on the stored build.
  // Adding C=1 below changes the key, and that one has no build yet.
  const ShaderDefs with_x = {{"B", ShaderDefValue::Bool(true)}, {"X", ShaderDefValue::UInt(5)}};
  ASSERT_EQ(definition.get_module(with_x), &stored);
  EXPECT_EQ(definition.get_module(with_x)->decoration, "stored");
  ShaderDefs with_c = with_x;
  with_c.emplace("C", ShaderDefValue::UInt(1));
  EXPECT_EQ(definition.get_module(with_c), nullptr);

  // A second build keeps the first one where it was.
  definition.insert_module(with_c, ComposableModule{});
  EXPECT_EQ(definition.get_module(with_x), &stored);
  try {
    // with_x reduces to B=true again, which is taken. Storing must panic, not replace a build that
    // others may point to.
    definition.insert_module(with_x, ComposableModule{});
    ADD_FAILURE() << "a second build for one key was stored";
  } catch (const platform::base::Panic& panic) {
    EXPECT_STREQ(panic.what(), "entry already populated");
  }
}

TEST(Composer, PatternsReadUnicodeNames) {
  const Composer composer;
  EXPECT_TRUE(re2::RE2::PartialMatch("a X_shadeloom_vrt_X b", composer.marker_check_regex()));
  EXPECT_FALSE(re2::RE2::PartialMatch("X_shadeloom_X", composer.marker_check_regex()));
  // The lead group takes in the em space, the keyword and the blank after fn, so the three groups
  // together cover the text up to the parenthesis.
  std::string lead, function, trail;
  EXPECT_TRUE(re2::RE2::PartialMatch("\xE2\x80\x83virtual fn sch\xC3\xB6n (x: f32)",
                                     composer.virtual_decl_regex(), &lead, &function, &trail));
  EXPECT_EQ(lead, "\xE2\x80\x83virtual fn ");
  EXPECT_EQ(function, "sch\xC3\xB6n");
  EXPECT_EQ(trail, " ");
  std::string keyword, name, path, space;
  EXPECT_TRUE(re2::RE2::PartialMatch("override fn a::fX_shadeloom_mod_XMEX()", composer.override_decl_regex(),
                                     &keyword, &name, &path, &space));
  EXPECT_EQ(name, "a::f");
  EXPECT_EQ(path, "ME");
  EXPECT_TRUE(re2::RE2::PartialMatch("@group(0) @binding(auto) var t", composer.auto_binding_regex()));
}

}  // namespace composer_test
