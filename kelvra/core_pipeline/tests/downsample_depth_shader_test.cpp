#include <gtest/gtest.h>

#include <string>

#include <shadeloom/compose/composer.hpp>

#include "kelvra_core_pipeline/experimental/mip_generation/downsample_depth_shader.hpp"
#include "platform/shader/valid/validator.hpp"
#include "shader_test_support.hpp"

namespace kelvra_core_pipeline::downsample_depth_shader_test {

using experimental::mip_generation::downsample_depth_shader_source;
using shader_test_support::compose;
using shader_test_support::expect_valid;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using Capabilities = platform::shader::valid::Capabilities;

ShaderDefs defs_for(bool multisample) {
  ShaderDefs defs;
  if (multisample) defs.insert_or_assign("MULTISAMPLE", ShaderDefValue::Bool(true));
  return defs;
}

TEST(DownsampleDepthShader, ComposesValidatesAndPassesSpirvValWithAndWithoutMultisample) {
  auto composer = shader_test_support::shader_composer({}, Capabilities::PUSH_CONSTANT);
  for (const bool multisample : {false, true}) {
    const std::string name = multisample ? "downsample_depth with MULTISAMPLE" : "downsample_depth";
    const auto module = compose(composer, downsample_depth_shader_source(), "downsample_depth.wgsl",
                                defs_for(multisample));
    ASSERT_TRUE(module.has_value()) << name;
    ASSERT_EQ(module->entry_points.size(), 2U) << name;
    EXPECT_EQ(module->entry_points[0].name, "downsample_depth_first");
    EXPECT_EQ(module->entry_points[1].name, "downsample_depth_second");
    for (const auto& entry : module->entry_points) {
      EXPECT_EQ(entry.workgroup_size[0], 256U) << name;
      EXPECT_EQ(entry.workgroup_size[1], 1U) << name;
      EXPECT_EQ(entry.workgroup_size[2], 1U) << name;
    }
    expect_valid(*module, name, Capabilities::PUSH_CONSTANT);
  }
}

TEST(DownsampleDepthShader, NeedsPushConstants) {
  auto composer = shadeloom::compose::Composer::non_validating();
  const auto module = composer.make_ir_module({downsample_depth_shader_source(), "downsample_depth.wgsl", {}, {}});
  ASSERT_TRUE(module.has_value());
  const auto without = platform::shader::valid::validate(*module);
  ASSERT_FALSE(without.has_value());
  EXPECT_NE(without.error().describe().find("PUSH_CONSTANT"), std::string::npos) << without.error().describe();
}

}  // namespace kelvra_core_pipeline::downsample_depth_shader_test
