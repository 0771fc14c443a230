// The fragment lighting, post-lighting, transmission and G-buffer libraries compose under the
// definition sets of the main pass, the deferred prepass and the deferred lighting pass, validate,
// and write SPIR-V that `spirv-val` accepts.

#include "pbr_shader_support.hpp"

#include <shadeloom/compose/shader_defs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_pbr::render::pbr_functions_shader_test {
namespace {

using namespace shader_testing;
using shadeloom::compose::ShaderDefValue;

// A main-pass fragment lit and post-processed, and its G-buffer texel read back.
constexpr const char* MAIN_PASS = R"(
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::pbr_types
#import kelvra_pbr::pbr_deferred_functions as deferred
#import kelvra_pbr::transmission

@fragment
fn fragment(@builtin(position) position: vec4<f32>, @location(0) world_position: vec4<f32>,
            @location(1) world_normal: vec3<f32>) -> @location(0) vec4<f32> {
    var pbr_input = pbr_types::pbr_input_new();
    pbr_input.frag_coord = position;
    pbr_input.world_position = world_position;
    pbr_input.world_normal = normalize(world_normal);
    pbr_input.N = pbr_input.world_normal;
    pbr_input.V = pbr_functions::calculate_view(world_position, false);
    let lit = pbr_functions::apply_pbr_lighting(pbr_input);
    var color = pbr_functions::main_pass_post_lighting_processing(pbr_input, lit);
    let diffuse = pbr_functions::calculate_diffuse_color(color.rgb, 0.5, 0.25, 0.125);
    let f0 = pbr_functions::calculate_F0(color.rgb, 0.5, vec3<f32>(0.5));
    let gbuffer = deferred::deferred_gbuffer_from_pbr_input(pbr_input);
    let rebuilt = deferred::pbr_input_from_deferred_gbuffer(position, gbuffer);
    let through = transmission::specular_transmissive_light(world_position, position.xyz, -2.0, rebuilt.N, rebuilt.V,
        f0, 1.5, 0.5, 0.25, diffuse, vec3<f32>(0.1));
#ifdef DISTANCE_FOG
    color = pbr_functions::apply_fog(kelvra_pbr::mesh_view_bindings::fog, color, world_position.xyz, vec3<f32>(0.0));
#endif
#ifdef PREMULTIPLY_ALPHA
    color = pbr_functions::premultiply_alpha(pbr_input.material.flags, color);
#endif
    return color + vec4<f32>(diffuse + f0 + through + rebuilt.N, 0.0);
}
)";

// The deferred prepass: a G-buffer texel from a fragment, with the other prepass targets.
constexpr const char* DEFERRED_PREPASS = R"(
#import kelvra_pbr::pbr_types
#import kelvra_pbr::pbr_deferred_functions as deferred
#import kelvra_pbr::prepass_io::{VertexOutput, FragmentOutput}

@fragment
fn fragment(in: VertexOutput) -> FragmentOutput {
    var pbr_input = pbr_types::pbr_input_new();
    pbr_input.frag_coord = in.position;
    pbr_input.world_position = in.world_position;
    pbr_input.N = normalize(in.world_normal);
    return deferred::deferred_output(in, pbr_input);
}
)";

// The deferred lighting pass: a fragment rebuilt from the G-buffer, lit and post-processed.
constexpr const char* DEFERRED_LIGHTING = R"(
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::pbr_deferred_functions as deferred
#import kelvra_pbr::mesh_view_bindings::deferred_prepass_texture

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let gbuffer = textureLoad(deferred_prepass_texture, vec2<i32>(position.xy), 0);
    let pbr_input = deferred::pbr_input_from_deferred_gbuffer(position, gbuffer);
    let lit = pbr_functions::apply_pbr_lighting(pbr_input);
    return pbr_functions::main_pass_post_lighting_processing(pbr_input, lit);
}
)";

// The name is used both as the trace label and as part of the module name given to
// `compose_checked`, so two sets in one table should not share it. The main-pass test also looks
// sets up by name and would stop at the first match. An empty `defs` is valid and stands for the
// plain case.
struct Variant {
  std::string name;
  std::vector<std::string> defs;
};

// `defs` with the storage-buffer count and, for a tonemapping method that samples a table, the
// table's binding numbers.
shadeloom::compose::ShaderDefs pipeline_defs(const std::vector<std::string>& defs,
                                             std::uint32_t storage_buffers) {
  // The caller's names go in first, so the assignments below win if a set carries one of the same
  // keys. The storage-buffer count is a separate argument because the same names are composed with
  // different counts, 8 and 2 in the main-pass test.
  shadeloom::compose::ShaderDefs out = defs_of(defs, storage_buffers);
  // The mesh pipeline always defines it: it brings the volume bindings and their light function.
  out.insert_or_assign("IRRADIANCE_VOLUMES_ARE_USABLE", ShaderDefValue::Bool(true));
  // Both binding numbers go in for every set, even "plain" which has no tonemapping, so a new
  // tonemapping set needs nothing beyond its definition names. They are unsigned integer values,
  // unlike the boolean above.
  out.insert_or_assign("TONEMAPPING_LUT_TEXTURE_BINDING_INDEX", ShaderDefValue::UInt(18));
  out.insert_or_assign("TONEMAPPING_LUT_SAMPLER_BINDING_INDEX", ShaderDefValue::UInt(19));
  return out;
}

// The table is built on the first call and shared afterwards. The main-pass test depends on
// getting a reference to one vector: it compares an iterator found through one call with `end()`
// from another call, which is only valid when both belong to the same container.
const std::vector<Variant>& main_pass_variants() {
  static const std::vector<Variant> variants = [] {
    // Seventeen sets are written out here, from single features up to "everything_material", which
    // stacks many of them to catch clashes. `MAIN_PASS` has two conditional blocks of its own, so
    // `apply_fog` is called only where DISTANCE_FOG is listed and `premultiply_alpha` only where
    // PREMULTIPLY_ALPHA is. "premultiply_without_blend" covers that call with neither blend
    // definition present.
    std::vector<Variant> out{
        {"plain", {}},
        {"bindless", {"BINDLESS"}},
        {"clearcoat", {"STANDARD_MATERIAL_CLEARCOAT"}},
        {"anisotropy", {"STANDARD_MATERIAL_ANISOTROPY"}},
        {"diffuse_transmission",
         {"STANDARD_MATERIAL_DIFFUSE_TRANSMISSION", "STANDARD_MATERIAL_DIFFUSE_OR_SPECULAR_TRANSMISSION"}},
        {"specular_transmission",
         {"STANDARD_MATERIAL_SPECULAR_TRANSMISSION", "STANDARD_MATERIAL_DIFFUSE_OR_SPECULAR_TRANSMISSION"}},
        {"everything_material",
         {"BINDLESS", "STANDARD_MATERIAL_CLEARCOAT", "STANDARD_MATERIAL_ANISOTROPY",
          "STANDARD_MATERIAL_NORMAL_MAP", "STANDARD_MATERIAL_DIFFUSE_TRANSMISSION",
          "STANDARD_MATERIAL_SPECULAR_TRANSMISSION", "STANDARD_MATERIAL_DIFFUSE_OR_SPECULAR_TRANSMISSION",
          "ENVIRONMENT_MAP", "IRRADIANCE_VOLUME", "SCREEN_SPACE_REFLECTIONS", "DEPTH_PREPASS",
          "TEMPORAL_JITTER", "DISTANCE_FOG"}},
        {"environment_map", {"ENVIRONMENT_MAP"}},
        {"environment_map_ssr", {"ENVIRONMENT_MAP", "SCREEN_SPACE_REFLECTIONS"}},
        {"irradiance_volume", {"IRRADIANCE_VOLUME"}},
        {"lightmap", {"LIGHTMAP", "IRRADIANCE_VOLUME", "ENVIRONMENT_MAP"}},
        {"distance_fog", {"DISTANCE_FOG"}},
        {"transmission_depth_prepass_jitter",
         {"STANDARD_MATERIAL_SPECULAR_TRANSMISSION", "DEPTH_PREPASS", "TEMPORAL_JITTER"}},
        {"premultiply_premultiplied", {"PREMULTIPLY_ALPHA", "BLEND_PREMULTIPLIED_ALPHA"}},
        {"premultiply_multiply", {"PREMULTIPLY_ALPHA", "BLEND_MULTIPLY"}},
        {"premultiply_without_blend", {"PREMULTIPLY_ALPHA"}},
        {"debug_colours",
         {"DIRECTIONAL_LIGHT_SHADOW_MAP_DEBUG_CASCADES", "CLUSTERED_FORWARD_DEBUG_Z_SLICES",
          "CLUSTERED_FORWARD_DEBUG_CLUSTER_COMPLEXITY", "CLUSTERED_FORWARD_DEBUG_CLUSTER_COHERENCY"}},
    };
    for (const char* method : {"TONEMAP_METHOD_NONE", "TONEMAP_METHOD_REINHARD",
                               "TONEMAP_METHOD_REINHARD_LUMINANCE", "TONEMAP_METHOD_ACES_FITTED",
                               "TONEMAP_METHOD_AGX", "TONEMAP_METHOD_SOMEWHAT_BORING_DISPLAY_TRANSFORM",
                               "TONEMAP_METHOD_TONY_MC_MAPFACE", "TONEMAP_METHOD_BLENDER_FILMIC"}) {
      // The definition's own name is the suffix, for example "tonemap_TONEMAP_METHOD_AGX", so a
      // failure tells which method broke. The eight methods go into separate sets, and with the
      // transmission set below the table comes to 17 + 8 + 1 = 26 entries.
      out.push_back({std::string("tonemap_") + method, {"TONEMAP_IN_SHADER", "DEBAND_DITHER", method}});
    }
    // The transmitted background is inverse-tonemapped.
    out.push_back(
        {"tonemap_transmission",
         {"TONEMAP_IN_SHADER", "TONEMAP_METHOD_TONY_MC_MAPFACE", "STANDARD_MATERIAL_SPECULAR_TRANSMISSION"}});
    return out;
  }();
  return variants;
}

// One composer serves all 31 compositions: 26 variants with 8 storage buffers, 4 of them again
// with 2, and the blur-tap set. Failures inside the loops are mostly EXPECTs, so one broken
// variant does not hide the results of the others.
TEST(PbrFunctionsShader, MainPassComposesUnderEveryDefinitionSetAndClusterLayout) {
  auto composer = pbr_composer();
  ASSERT_TRUE(composer.has_value());
  for (const Variant& variant : main_pass_variants()) {
    const std::string name = "main_" + variant.name;
    SCOPED_TRACE(name);
    EXPECT_TRUE(compose_checked(*composer, MAIN_PASS, pipeline_defs(variant.defs, 8), name).has_value());
  }
  // The uniform cluster tables of devices with fewer storage buffers change the light loops only.
  for (const char* variant : {"plain", "everything_material", "lightmap", "debug_colours"}) {
    // The projection compares the variant's `name` with the wanted one. The check on the next line
    // matters when a table entry is renamed: without it the dereference of `found` would read past
    // the end of the vector.
    const auto found = std::ranges::find(main_pass_variants(), std::string(variant), &Variant::name);
    ASSERT_NE(found, main_pass_variants().end());
    const std::string name = std::string("main_uniform_clusters_") + variant;
    SCOPED_TRACE(name);
    // The definitions are the same as in the first loop and only the count differs, 2 in place of
    // 8. The longer name prefix keeps these modules apart from the "main_" ones of the same
    // variant.
    EXPECT_TRUE(compose_checked(*composer, MAIN_PASS, pipeline_defs(found->defs, 2), name).has_value());
  }
  // The blur tap count is the pipeline's, an integer value.
  auto defs = pipeline_defs({"STANDARD_MATERIAL_SPECULAR_TRANSMISSION"}, 8);
  // This one is a signed `Int`, while the table's binding numbers are `UInt`. It is added to the
  // finished map because the set needs a number here, not just a name that is switched on.
  defs.insert_or_assign("SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS", ShaderDefValue::Int(32));
  EXPECT_TRUE(compose_checked(*composer, MAIN_PASS, defs, "main_blur_taps").has_value());
}

// Five compositions are checked: three prepass sets and one lighting set under two storage-buffer
// counts. "normals_only" lacks DEFERRED_PREPASS although the shader still calls `deferred_output`,
// so that function has to compile when no G-buffer is asked for.
TEST(PbrFunctionsShader, DeferredPassesCompose) {
  auto composer = pbr_composer();
  ASSERT_TRUE(composer.has_value());
  // The prepass pipeline's sets, without the motion vectors (their function belongs to the
  // prepass functions).
  const std::vector<Variant> prepass{
      {"gbuffer", {"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "DEFERRED_PREPASS", "DEPTH_PREPASS"}},
      {"gbuffer_normals",
       {"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "DEFERRED_PREPASS", "NORMAL_PREPASS", "BINDLESS"}},
      {"normals_only", {"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "NORMAL_PREPASS"}},
  };
  for (const Variant& variant : prepass) {
    SCOPED_TRACE(variant.name);
    EXPECT_TRUE(compose_checked(*composer, DEFERRED_PREPASS, pipeline_defs(variant.defs, 8),
                                "prepass_" + variant.name)
                    .has_value());
  }
  // The deferred lighting pipeline's set.
  const std::vector<std::string> lighting{"DEFERRED_PREPASS",
                                          "TONEMAP_IN_SHADER",
                                          "DEBAND_DITHER",
                                          "TONEMAP_METHOD_TONY_MC_MAPFACE",
                                          "SCREEN_SPACE_AMBIENT_OCCLUSION",
                                          "ENVIRONMENT_MAP",
                                          "IRRADIANCE_VOLUME",
                                          "SCREEN_SPACE_REFLECTIONS",
                                          "DISTANCE_FOG",
                                          "SHADOW_FILTER_METHOD_GAUSSIAN",
                                          "DEPTH_PREPASS",
                                          "NORMAL_PREPASS"};
  // The counts stand for the two cluster layouts, as in the main-pass test. The count is appended
  // to the module name, giving "deferred_lighting_2" and "deferred_lighting_8", so that a failure
  // shows which layout it came from.
  for (const std::uint32_t storage_buffers : {2U, 8U}) {
    EXPECT_TRUE(compose_checked(*composer, DEFERRED_LIGHTING, pipeline_defs(lighting, storage_buffers),
                                "deferred_lighting_" + std::to_string(storage_buffers))
                    .has_value());
  }
}

TEST(PbrFunctionsShader, LightingIsLeftOutOfThePrepassFragment) {
  auto composer = pbr_composer();
  ASSERT_TRUE(composer.has_value());
  // The lighting shader is composed on purpose with PREPASS_FRAGMENT set, where
  // `apply_pbr_lighting` must not exist. `make_ir_module` is called directly, not through
  // `compose_checked`, because here a failure is the expected result and its error is what the
  // test examines.
  const auto composed = composer->make_ir_module(shadeloom::compose::IrModuleDescriptor{
      DEFERRED_LIGHTING,
      "user.wgsl",
      pipeline_defs({"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "DEFERRED_PREPASS"}, 8),
      {}});
  // This has to stop the test, since the error may be read only when there is no module.
  ASSERT_FALSE(composed.has_value());
  // Any mistake in the shader or the definitions would also make composition fail. Looking for the
  // function's name in the message ties the failure to the missing lighting function. The composer
  // is passed along to turn the error into text.
  EXPECT_NE(composed.error().emit_to_string(*composer).find("apply_pbr_lighting"), std::string::npos)
      << composed.error().emit_to_string(*composer);
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_functions_shader_test
