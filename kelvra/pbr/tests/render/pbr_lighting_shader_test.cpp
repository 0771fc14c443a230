/*
 * Composes one WGSL compute entry point that calls into the lighting and ambient libraries, then
 * inspects the resulting IR module instead of running it on a device. One test compares the shape
 * of LightingInput with the shape the material defines call for, using a small helper that reads
 * it out of the module. The other composes the same source with and without LIGHT_TEXTURES and
 * compares the written WGSL. Each test creates one composer and reuses it for all its
 * compositions, so the loop rounds share its state.
 */
#include "lighting_shader_support.hpp"

#include <platform/shader/wgsl/writer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::pbr_lighting_shader_test {
namespace {

namespace ir = platform::shader::ir;

// Calls every function of both libraries, the layered ones under the definitions they need.
constexpr const char* EVERY_FUNCTION = R"(
#import kelvra_pbr::lighting
#import kelvra_pbr::ambient

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    let n = normalize(out[0].xyz);
    let v = normalize(out[1].xyz);
    let l = normalize(out[2].xyz);
    let s = out[3];
    var input: lighting::LightingInput;
    input.layers[lighting::LAYER_BASE].N = n;
    input.layers[lighting::LAYER_BASE].R = reflect(-v, n);
    input.layers[lighting::LAYER_BASE].NdotV = max(dot(n, v), 0.0001);
    input.layers[lighting::LAYER_BASE].perceptual_roughness = s.x;
    input.layers[lighting::LAYER_BASE].roughness = lighting::perceptualRoughnessToRoughness(s.x);
    input.P = out[4].xyz;
    input.V = v;
    input.diffuse_color = out[5].rgb;
    input.F0_ = out[6].rgb;
    input.F_ab = lighting::F_AB(s.x, input.layers[lighting::LAYER_BASE].NdotV);
#ifdef STANDARD_MATERIAL_CLEARCOAT
    input.layers[lighting::LAYER_CLEARCOAT] = input.layers[lighting::LAYER_BASE];
    input.clearcoat_strength = s.y;
#endif
#ifdef STANDARD_MATERIAL_ANISOTROPY
    input.anisotropy = s.z;
    input.Ta = normalize(cross(n, l));
    input.Ba = cross(n, input.Ta);
#endif
    var derived = lighting::derive_lighting_input(n, v, l);
    var sum = lighting::point_light(0u, &input, true, true) + lighting::spot_light(1u, &input, false)
        + lighting::directional_light(0u, &input, true)
        + lighting::specular(&input, &derived, 1.0)
        + lighting::specular_multiscatter(lighting::D_GGX(s.x, derived.NdotH), lighting::V_SmithGGXCorrelated(s.x, s.y, s.z),
            lighting::fresnel(input.F0_, derived.LdotH), input.F0_, input.F_ab, s.w)
        + lighting::F_Schlick_vec(input.F0_, s.w, derived.LdotH)
        + lighting::EnvBRDFApprox(input.F0_, input.F_ab)
        + vec3<f32>(lighting::getDistanceAttenuation(s.x, s.y) + lighting::G_Smith(s.x, s.y, s.z) + lighting::V_Kelemen(s.w)
            + lighting::F_Schlick(s.x, s.y, s.z) + lighting::Fd_Burley(&input, &derived)
            + lighting::D_GGX_anisotropic(s.x, s.y, s.z, s.w, s.x)
            + lighting::V_GGX_anisotropic(s.x, s.y, s.z, s.w, s.x, s.y, s.z, s.w))
        + lighting::compute_specular_layer_values_for_point_light(&input, lighting::LAYER_BASE, v, l, s.w).xyz
        + lighting::sample_visible_ggx(s.xy, s.z, n, v)
        + vec3<f32>(lighting::ggx_vndf_pdf(v, derived.NdotH, s.x))
        + ambient::ambient_light(vec4<f32>(input.P, 1.0), n, v, s.y, input.diffuse_color, input.F0_, s.x, vec3<f32>(1.0));
#ifdef STANDARD_MATERIAL_CLEARCOAT
    sum += vec3<f32>(lighting::specular_clearcoat(&input, &derived, input.clearcoat_strength, 1.0), 0.0);
#endif
#ifdef STANDARD_MATERIAL_ANISOTROPY
    sum += lighting::specular_anisotropy(&input, &derived, l, 1.0);
#endif
    out[7] = vec4<f32>(sum, f32(lighting::LAYER_CLEARCOAT));
}
)";

// The member names of `LightingInput` and the length of its layer array.
struct InputShape {
  // Kept in declaration order, because the test compares the whole vector by position.
  std::vector<std::string> members;
  // Stays 0 when no fixed array length is found, which matches neither expected count, 1 or 2.
  std::uint32_t layers = 0;
};

// Reports no failure itself: a missing struct, or a layers member that is not a fixed-size array,
// gives an empty or partial shape, and the caller's expectations then fail on it.
InputShape lighting_input_shape(const ir::Module& module) {
  InputShape shape;
  const auto* record = shader_testing::struct_named(module, "LightingInput");
  if (record == nullptr) return shape;
  // A nameless member is recorded as an empty string, so it still takes its place and the
  // comparison fails there.
  for (const auto& member : record->members) shape.members.push_back(member.name.value_or(""));
  if (const auto* layers = shader_testing::member_named(*record, "layers")) {
    // The member holds only a handle to its type, so the type has to be looked up in the same
    // module.
    const auto* array = std::get_if<ir::type::Array>(&module.types[layers->ty].inner);
    if (array != nullptr) {
      // The size is itself a variant, and only the plain integer alternative carries a count that
      // can be compared.
      if (const auto* count = std::get_if<std::uint32_t>(&array->size)) shape.layers = *count;
    }
  }
  return shape;
}

TEST(PbrLightingShader, BothLibrariesComposeUnderEveryMaterialFeatureSet) {
  const std::vector<std::string> base{"layers", "P", "V", "diffuse_color", "F0_", "F_ab"};
  auto composer = shader_testing::lighting_composer();
  ASSERT_TRUE(composer.has_value());
  for (const auto& features : shader_testing::feature_sets()) {
    const bool clearcoat =
        std::ranges::find(features.defs, "STANDARD_MATERIAL_CLEARCOAT") != features.defs.end();
    const bool anisotropy =
        std::ranges::find(features.defs, "STANDARD_MATERIAL_ANISOTROPY") != features.defs.end();
    std::vector<std::string> members = base;
    // Clearcoat is appended before anisotropy, matching the order expected in the struct. With
    // both features the list has 6 + 1 + 3 = 10 names, with anisotropy alone 9.
    if (clearcoat) members.push_back("clearcoat_strength");
    if (anisotropy) members.insert(members.end(), {"anisotropy", "Ta", "Ba"});
    // Storage clusterable objects, and the uniform array of devices with fewer storage buffers.
    for (const std::uint32_t storage_buffers : {8U, 2U}) {
      const std::string name =
          std::string("lighting_") + features.name + "_" + std::to_string(storage_buffers);
      SCOPED_TRACE(name);
      const auto module = shader_testing::compose_checked(
          *composer, EVERY_FUNCTION, shader_testing::defs_of(features.defs, storage_buffers), name);
      // A failed composition ends the whole test, so later feature sets are not tried; the two
      // expectations below let the loop go on.
      ASSERT_TRUE(module.has_value());
      const InputShape shape = lighting_input_shape(*module);
      EXPECT_EQ(shape.members, members);
      // Only clearcoat adds a layer: anisotropy alone leaves the array at length 1.
      EXPECT_EQ(shape.layers, clearcoat ? 2U : 1U);
    }
  }
}

// The light-texture paths are not built: defining LIGHT_TEXTURES changes nothing (no decal binding
// is read, the text is the same), and the cube-map coordinates are no item of the library.
TEST(PbrLightingShader, LightTexturesAreNotBuilt) {
  auto composer = shader_testing::lighting_composer();
  ASSERT_TRUE(composer.has_value());
  std::vector<std::string> texts;
  for (const bool light_textures : {false, true}) {
    // Clearcoat is on in both rounds, so LIGHT_TEXTURES is the only define that differs.
    std::vector<std::string> defs{"STANDARD_MATERIAL_CLEARCOAT"};
    if (light_textures) defs.push_back("LIGHT_TEXTURES");
    const auto module =
        shader_testing::compose_checked(*composer, EVERY_FUNCTION, shader_testing::defs_of(defs, 8),
                                        light_textures ? "light_textures" : "no_light_textures");
    ASSERT_TRUE(module.has_value());
    // Checked in both rounds, with and without the define. The entry point's own buffer sits in
    // group 3, so it does not trip this.
    for (const auto& [binding, variable] : shader_testing::resource_variables(*module)) {
      EXPECT_NE(binding.first, 1U) << variable;
    }
    const auto text = platform::shader::wgsl::write_module(*module);
    ASSERT_TRUE(text.has_value());
    texts.push_back(*text);
  }
  // Both entries exist here, since the assertions in the loop leave the test before a text could
  // be missing. Comparing inside EXPECT_TRUE keeps two entire shaders out of the failure output.
  EXPECT_TRUE(texts[0] == texts[1]) << "LIGHT_TEXTURES changed the composed shader";

  constexpr const char* CUBEMAP_UV = R"(
#import kelvra_pbr::lighting::cubemap_uv

@compute @workgroup_size(1)
fn main() {
    let uv = cubemap_uv(vec3<f32>(1.0, 0.0, 0.0), 0u);
}
)";
  // Calls the composer directly because failure is the expected result here. LIGHT_TEXTURES is
  // defined, so the item cannot be absent merely for want of that define.
  const auto failed = composer->make_ir_module(
      {CUBEMAP_UV, "cubemap_uv.wgsl", shader_testing::defs_of({"LIGHT_TEXTURES"}, 8), {}});
  // Has to stop the test on success, because the next statement reads the error, which exists only
  // after a failure.
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().emit_to_string(*composer).find("cubemap_uv"), std::string::npos)
      << failed.error().emit_to_string(*composer);
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_lighting_shader_test
