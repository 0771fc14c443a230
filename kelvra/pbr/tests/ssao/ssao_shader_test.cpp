// The ambient occlusion shaders compose over the core libraries, validate and give valid SPIR-V:
// each pass, the main pass at every quality with and without temporal jitter, and the
// multi-bounce library imported by a user.

#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/ssao.hpp"
#include "kelvra_pbr/ssao/pipelines.hpp"

#include "../render/compose_support.hpp"
#include "../render/shader_library_sources.hpp"

#include <kelvra_render/globals.hpp>
#include <kelvra_render/view/view_uniforms.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace shader_testing = kelvra_pbr::render::shader_testing;
using shadeloom::compose::ShaderDefValue;
using Quality = kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel;

// Each entry pairs a library's source text with the file name it is known by. Both tests below
// pass this same set to the composer, so a module that a pass newly imports has to be added here
// as well.
std::vector<kelvra_pbr::render::shader_testing::Library> ssao_libraries() {
  return {
      shader_testing::core_library("maths.wgsl"),
      {kelvra_render::globals::globals_shader_source(), "globals.wgsl"},
      {kelvra_render::view::view_shader_source(), "view.wgsl"},
      {kelvra_pbr::render::ssao_utils_shader_source(), "ssao_utils.wgsl"},
  };
}

TEST(SsaoShaders, DepthPreprocessingAndDenoisingCompose) {
  const auto libraries = ssao_libraries();
  // The two fixed passes are composed with no shader defs, since their text does not depend on the
  // quality level.
  EXPECT_TRUE(shader_testing::compose_checked(libraries, kelvra_pbr::ssao::preprocess_depth_shader_source(), {},
                                              "ssao_preprocess_depth")
                  .has_value());
  EXPECT_TRUE(shader_testing::compose_checked(libraries, kelvra_pbr::ssao::spatial_denoise_shader_source(), {},
                                              "ssao_spatial_denoise")
                  .has_value());
  // The library function needs a caller to be checked as a full shader, so this small compute
  // entry point calls it and writes the result to a storage binding.
  constexpr const char* MULTIBOUNCE_USER = R"(
#import kelvra_pbr::ssao_utils::ssao_multibounce
@group(0) @binding(0) var<storage, read_write> out: vec3<f32>;
@compute @workgroup_size(1)
fn main() { out = ssao_multibounce(0.5, vec3<f32>(0.2, 0.5, 0.9)); }
)";
  EXPECT_TRUE(shader_testing::compose_checked(libraries, MULTIBOUNCE_USER, {}, "ssao_multibounce").has_value());
}

TEST(SsaoShaders, MainPassComposesAtEveryQualityWithAndWithoutJitter) {
  const auto libraries = ssao_libraries();
  // The custom entry uses 16 samples per side, the largest count that the pipeline's
  // specialisation lets through. With two jitter states, the five qualities give ten shaders.
  const std::vector<std::pair<const char*, Quality>> qualities{
      {"low", Quality::low()},     {"medium", Quality::medium()},          {"high", Quality::high()},
      {"ultra", Quality::ultra()}, {"custom", Quality::custom(16, 16)},
  };
  for (const auto& [name, quality] : qualities) {
    for (const bool jitter : {false, true}) {
      // A failed expectation does not end the loop, so the trace tells which of the ten variants
      // it came from.
      SCOPED_TRACE(std::string(name) + (jitter ? " jittered" : ""));
      const auto [slices, samples] = quality.sample_counts();
      shadeloom::compose::ShaderDefs defs;
      // The names and the signed Int kind match what SsaoPipelines::specialize produces, for
      // example "SLICE_COUNT int 9" for ultra. Another kind here would check a different set of
      // defs from the one the renderer uses.
      defs.insert_or_assign("SLICE_COUNT", ShaderDefValue::Int(static_cast<std::int32_t>(slices)));
      defs.insert_or_assign("SAMPLES_PER_SLICE_SIDE", ShaderDefValue::Int(static_cast<std::int32_t>(samples)));
      // Without jitter the def is left out rather than set to false, as in the pipeline's own
      // descriptor.
      if (jitter) defs.insert_or_assign("TEMPORAL_JITTER", ShaderDefValue::Bool(true));
      EXPECT_TRUE(shader_testing::compose_checked(libraries, kelvra_pbr::ssao::ssao_shader_source(), defs,
                                                  std::string("ssao_") + name + (jitter ? "_jitter" : ""))
                      .has_value());
    }
  }
}

}  // namespace
