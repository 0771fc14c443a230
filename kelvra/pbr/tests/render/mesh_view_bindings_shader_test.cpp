/*
 * Composes the mesh view bindings shader under many sets of definitions and checks which resource
 * variables the result declares. `defs_for` turns a `ViewDefs` into shader definitions and
 * `expected_bindings` turns the same value into the expected table, so the two must follow the
 * same bit order. `expect_bindings_of` brings them together: it composes a fragment shader that
 * reads every binding and compares the variables found in the module with the table. A last test
 * puts the transparency library on top and looks at its three bindings alone.
 */
#include "kelvra_pbr/render/shader_sources.hpp"

#include "mesh_shader_support.hpp"

#include <kelvra_core_pipeline/oit/shader_sources.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::mesh_view_bindings_shader_test {
namespace {

using Bindings = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

// The view key bits and the definitions they set.
constexpr const char* KEY_DEFS[] = {"MULTISAMPLED",          "DEPTH_PREPASS",    "NORMAL_PREPASS",
                                    "MOTION_VECTOR_PREPASS", "DEFERRED_PREPASS", "OIT_ENABLED"};

// One combination to compose. `key` uses its low six bits, one for each name in `KEY_DEFS`; the
// remaining fields stand for device abilities that are not part of the key. The defaults describe
// a device with plenty of storage buffers, binding arrays and usable irradiance volumes.
struct ViewDefs {
  std::uint32_t key = 0;
  std::uint32_t storage_buffers = 8;
  bool binding_arrays = true;
  bool irradiance_volumes = true;
};

shadeloom::compose::ShaderDefs defs_for(const ViewDefs& v) {
  std::vector<std::string> names;
  // Bit n selects `KEY_DEFS[n]`, so key 7 defines MULTISAMPLED, DEPTH_PREPASS and NORMAL_PREPASS,
  // and key 63 defines all six. Reordering the array would break the match with the masks in
  // `expected_bindings`.
  for (std::uint32_t bit = 0; bit < 6; ++bit) {
    if ((v.key & (1U << bit)) != 0) names.emplace_back(KEY_DEFS[bit]);
  }
  if (v.binding_arrays) names.emplace_back("MULTIPLE_LIGHT_PROBES_IN_ARRAY");
  if (v.irradiance_volumes) names.emplace_back("IRRADIANCE_VOLUMES_ARE_USABLE");
  // The storage buffer count is passed on separately because the shader compares it as a number,
  // while the names are only tested for being defined.
  return shader_testing::defs_of(names, v.storage_buffers);
}

// What the view layout of these definitions binds, in the module's own words.
Bindings expected_bindings(const ViewDefs& v) {
  const bool multisampled = (v.key & 1U) != 0;
  // Three tables share this choice, since a stage that can hold fewer than three storage buffers
  // cannot bind them all in storage form. The visibility ranges have a limit of their own, four,
  // further down.
  const std::string clusters = v.storage_buffers >= 3 ? "storage " : "uniform ";
  Bindings out{
      {{0, 0}, "view: uniform View"},
      {{0, 1}, "lights: uniform Lights"},
      {{0, 2}, "point_shadow_textures: texture_depth_cube_array"},
      {{0, 3}, "point_shadow_textures_comparison_sampler: sampler_comparison"},
      {{0, 5}, "directional_shadow_textures: texture_depth_2d_array"},
      {{0, 6}, "directional_shadow_textures_comparison_sampler: sampler_comparison"},
      {{0, 8}, "clusterable_objects: " + clusters + "ClusterableObjects"},
      {{0, 9}, "clusterable_object_index_lists: " + clusters + "ClusterLightIndexLists"},
      {{0, 10}, "cluster_offsets_and_counts: " + clusters + "ClusterOffsetsAndCounts"},
      {{0, 11}, "globals: uniform Globals"},
      {{0, 12}, "fog: uniform Fog"},
      {{0, 13}, "light_probes: uniform LightProbes"},
      {{0, 14}, v.storage_buffers >= 4 ? "visibility_ranges: storage array<vec4<f32>>"
                                       : "visibility_ranges: uniform array<vec4<f32>, 64>"},
      {{0, 15}, "ssr_settings: uniform ScreenSpaceReflectionsSettings"},
      {{0, 16}, "screen_space_ambient_occlusion_texture: texture_2d<f32>"},
      {{0, 17}, "environment_map_uniform: uniform EnvironmentMapUniform"},
      {{0, 18}, "dt_lut_texture: texture_3d<f32>"},
      {{0, 19}, "dt_lut_sampler: sampler"},
      {{0, 24}, "view_transmission_texture: texture_2d<f32>"},
      {{0, 25}, "view_transmission_sampler: sampler"},
      {{1, 2}, "environment_map_sampler: sampler"},
  };
  // Inserted into the type names below: key 2 expects `texture_depth_2d` at binding 20, key 3
  // expects `texture_depth_multisampled_2d`.
  const std::string ms = multisampled ? "multisampled_" : "";
  if ((v.key & 2U) != 0) out[{0, 20}] = "depth_prepass_texture: texture_depth_" + ms + "2d";
  if ((v.key & 4U) != 0) out[{0, 21}] = "normal_prepass_texture: texture_" + ms + "2d<f32>";
  if ((v.key & 8U) != 0) out[{0, 22}] = "motion_vector_prepass_texture: texture_" + ms + "2d<f32>";
  // The deferred texture has the same type with and without multisampling, so the prefix is not
  // used here.
  if ((v.key & 16U) != 0) out[{0, 23}] = "deferred_prepass_texture: texture_2d<u32>";
  if ((v.key & 32U) != 0) {
    // Layers and layer ids are writable storage whatever the storage buffer count is, because a
    // uniform buffer cannot be written by a shader.
    out[{0, 26}] = "oit_layers: storage, read_write array<vec2<u32>>";
    out[{0, 27}] = "oit_layer_ids: storage, read_write array<atomic<i32>>";
    out[{0, 28}] = "oit_settings: uniform OrderIndependentTransparencySettings";
  }
  // Both forms use the same binding numbers, but the variable names change from plural to singular
  // along with the type.
  if (v.binding_arrays) {
    out[{1, 0}] = "diffuse_environment_maps: binding_array<texture_cube<f32>, 8>";
    out[{1, 1}] = "specular_environment_maps: binding_array<texture_cube<f32>, 8>";
  } else {
    out[{1, 0}] = "diffuse_environment_map: texture_cube<f32>";
    out[{1, 1}] = "specular_environment_map: texture_cube<f32>";
  }
  // Without usable volumes, bindings 3 and 4 are both gone and group 1 ends at the environment map
  // sampler.
  if (v.irradiance_volumes) {
    out[{1, 3}] = v.binding_arrays ? "irradiance_volumes: binding_array<texture_3d<f32>, 8>"
                                   : "irradiance_volume: texture_3d<f32>";
    out[{1, 4}] = "irradiance_volume_sampler: sampler";
  }
  return out;
}

// A fragment shader that reads every binding of the view module its definitions compile, so
// that each one reaches the SPIR-V and its checker.
constexpr const char* EVERY_BINDING = R"(
#import kelvra_pbr::mesh_view_bindings as b

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    var s = b::view.world_position.x + b::lights.ambient_color.x + b::globals.time + b::fog.base_color.x
        + f32(b::light_probes.reflection_probe_count) + b::ssr_settings.thickness
        + b::environment_map_uniform.transform[0].x + b::visibility_ranges[0].x
        + f32(b::VISIBILITY_RANGE_UNIFORM_BUFFER_SIZE);
    s += textureSampleCompareLevel(b::point_shadow_textures, b::point_shadow_textures_comparison_sampler,
        vec3<f32>(1.0, 0.0, 0.0), 0, 0.5);
    s += textureSampleCompareLevel(b::directional_shadow_textures,
        b::directional_shadow_textures_comparison_sampler, vec2<f32>(0.5), 0, 0.5);
    s += b::clusterable_objects.data[0].pad;
#if AVAILABLE_STORAGE_BUFFER_BINDINGS >= 3
    s += f32(b::clusterable_object_index_lists.data[0] + b::cluster_offsets_and_counts.data[0][1].x);
#else
    s += f32(b::clusterable_object_index_lists.data[0].x + b::cluster_offsets_and_counts.data[0].x);
#endif
    s += textureLoad(b::screen_space_ambient_occlusion_texture, vec2<i32>(0), 0).x;
    s += textureSampleLevel(b::dt_lut_texture, b::dt_lut_sampler, vec3<f32>(0.5), 0.0).x;
#ifdef DEPTH_PREPASS
    s += textureLoad(b::depth_prepass_texture, vec2<i32>(0), 0);
#endif
#ifdef NORMAL_PREPASS
    s += textureLoad(b::normal_prepass_texture, vec2<i32>(0), 0).x;
#endif
#ifdef MOTION_VECTOR_PREPASS
    s += textureLoad(b::motion_vector_prepass_texture, vec2<i32>(0), 0).x;
#endif
#ifdef DEFERRED_PREPASS
    s += f32(textureLoad(b::deferred_prepass_texture, vec2<i32>(0), 0).x);
#endif
    s += textureSampleLevel(b::view_transmission_texture, b::view_transmission_sampler, vec2<f32>(0.5), 0.0).x;
#ifdef OIT_ENABLED
    s += f32(b::oit_layers[0].x) + f32(atomicLoad(&b::oit_layer_ids[0])) + b::oit_settings.alpha_threshold;
#endif
#ifdef MULTIPLE_LIGHT_PROBES_IN_ARRAY
    s += textureSampleLevel(b::diffuse_environment_maps[0], b::environment_map_sampler, vec3<f32>(1.0, 0.0, 0.0), 0.0).x;
    s += textureSampleLevel(b::specular_environment_maps[7], b::environment_map_sampler, vec3<f32>(1.0, 0.0, 0.0), 0.0).x;
#else
    s += textureSampleLevel(b::diffuse_environment_map, b::environment_map_sampler, vec3<f32>(1.0, 0.0, 0.0), 0.0).x;
    s += textureSampleLevel(b::specular_environment_map, b::environment_map_sampler, vec3<f32>(1.0, 0.0, 0.0), 0.0).x;
#endif
#ifdef IRRADIANCE_VOLUMES_ARE_USABLE
#ifdef MULTIPLE_LIGHT_PROBES_IN_ARRAY
    s += textureSampleLevel(b::irradiance_volumes[0], b::irradiance_volume_sampler, vec3<f32>(0.5), 0.0).x;
#else
    s += textureSampleLevel(b::irradiance_volume, b::irradiance_volume_sampler, vec3<f32>(0.5), 0.0).x;
#endif
#endif
    return vec4<f32>(s);
}
)";

// Comparing whole maps catches a binding that is declared but not expected as well as one that is
// missing. The ASSERT leaves only this helper, so the loops that call it go on with their next
// combination.
void expect_bindings_of(shadeloom::compose::Composer& composer, const ViewDefs& v, const std::string& name) {
  const auto module = shader_testing::compose_checked(composer, EVERY_BINDING, defs_for(v), name);
  ASSERT_TRUE(module.has_value());
  EXPECT_EQ(shader_testing::resource_variables(*module), expected_bindings(v));
}

TEST(MeshViewBindingsShader, EveryViewKeyDeclaresTheBindingsOfItsLayout) {
  auto composer = shader_testing::mesh_composer();
  ASSERT_TRUE(composer.has_value());
  // The 64 keys are every combination of the six bits. The other settings stay fixed here and are
  // varied by the next test.
  for (std::uint32_t key = 0; key < 64; ++key) {
    SCOPED_TRACE(key);
    // The key is part of the module name, so each composition in the shared composer has a name of
    // its own.
    expect_bindings_of(*composer, {key, 8, true, true}, "mesh_view_bindings_" + std::to_string(key));
  }
}

// With 3 storage buffers the two limits part: the cluster tables are storage while the visibility
// ranges are still a uniform array of 64. The case with key 0, 2 buffers and both flags off is the
// smallest, leaving bindings 0, 1 and 2 in group 1.
TEST(MeshViewBindingsShader, BufferFormsFollowTheStorageBufferCountAndProbesTheirDefinitions) {
  // Three storage buffers make the cluster tables storage; the visibility ranges need four, as
  // their layout entry does.
  const std::vector<ViewDefs> cases{
      {63, 2, true, true},  {63, 3, true, true},   {63, 4, true, true},
      {0, 8, false, true},  {0, 2, false, false},  {0, 8, true, false},
  };
  auto composer = shader_testing::mesh_composer();
  ASSERT_TRUE(composer.has_value());
  for (const ViewDefs& v : cases) {
    // Spells out each field that varies, for example `mesh_view_bindings_63_2_arrays_volumes`, so
    // a failure names its case.
    const std::string name = "mesh_view_bindings_" + std::to_string(v.key) + "_" + std::to_string(v.storage_buffers) +
                             (v.binding_arrays ? "_arrays" : "_single") + (v.irradiance_volumes ? "_volumes" : "");
    SCOPED_TRACE(name);
    expect_bindings_of(*composer, v, name);
  }
}

// What the transparency library imports besides the view bindings: the colour packing, here a
// stand-in with its signature.
constexpr const char* RGB9E5 = R"(
#define_import_path kelvra_pbr::rgb9e5

fn vec3_to_rgb9e5_(rgb: vec3<f32>) -> u32 {
    return pack4x8unorm(vec4<f32>(rgb, 1.0));
}
)";

// The single call brings the library and the OIT bindings it uses into the module. The shader ends
// in `discard`, so it writes no colour of its own.
constexpr const char* TRANSPARENT_FRAGMENT = R"(
#import kelvra_core_pipeline::oit::oit_draw

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    oit_draw(position, vec4<f32>(1.0, 0.5, 0.25, 0.5));
    discard;
}
)";

TEST(MeshViewBindingsShader, TheTransparencyLibraryComposesOverTheViewBindings) {
  std::vector<shader_testing::Library> libraries = shader_testing::mesh_libraries();
  // The packing module goes in ahead of the transparency library that imports it.
  libraries.push_back({RGB9E5, "rgb9e5.wgsl"});
  libraries.push_back({kelvra_core_pipeline::oit::oit_draw_shader_source(), "oit_draw.wgsl"});
  // The counts lie on both sides of the limit for the cluster tables, and the OIT bindings are
  // expected to be the same for each.
  for (const std::uint32_t storage_buffers : {2U, 8U}) {
    SCOPED_TRACE(storage_buffers);
    const auto module = shader_testing::compose_checked(
        libraries, TRANSPARENT_FRAGMENT, shader_testing::defs_of({"OIT_ENABLED"}, storage_buffers),
        "oit_draw_" + std::to_string(storage_buffers), shader_testing::library_defs());
    ASSERT_TRUE(module.has_value());
    const auto bindings = shader_testing::resource_variables(*module);
    // Only these three are checked, as this shader does not read the rest of the view bindings. A
    // missing key makes `at` throw, which fails the test.
    EXPECT_EQ(bindings.at({0, 26}), "oit_layers: storage, read_write array<vec2<u32>>");
    EXPECT_EQ(bindings.at({0, 27}), "oit_layer_ids: storage, read_write array<atomic<i32>>");
    EXPECT_EQ(bindings.at({0, 28}), "oit_settings: uniform OrderIndependentTransparencySettings");
  }
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh_view_bindings_shader_test
