/*
 * Composes the mesh shader and two small users of its libraries, then inspects what came out.
 * Definitions pass through `defs_of`, which adds the storage buffer count, and composed modules
 * are reduced by `resource_variables` to text keyed by group and binding. The table-driven test
 * compares the instance records at group 2, binding 0 with an expected declaration, the meshlet
 * test requires group 2 to be empty, and the last needs only a successful composition.
 */
#include "kelvra_pbr/render/shader_sources.hpp"

#include "mesh_shader_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::render::mesh_shader_test {
namespace {

using shadeloom::compose::ShaderDefValue;

const std::vector<std::string> ATTRIBUTES = {"VERTEX_POSITIONS", "VERTEX_NORMALS", "VERTEX_UVS_A",
                                             "VERTEX_UVS_B",     "VERTEX_TANGENTS", "VERTEX_COLORS"};

// One row of the table: `name` labels the trace and the module, and `records` is the exact text
// expected from `resource_variables`.
struct MeshCase {
  const char* name;
  std::vector<std::string> defs;
  std::uint32_t storage_buffers;
  // When empty, PER_OBJECT_BUFFER_BATCH_SIZE stays undefined; the rows that set it expect a
  // uniform array of that length.
  std::optional<std::uint32_t> batch_size;
  // The declaration of the instance records.
  const char* records;
};

// Takes `a` by value, so ATTRIBUTES and the other shared lists stay unchanged while calls are
// nested.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MeshShader, ComposesOverTheDefinitionSetsOfTheMeshPipeline) {
  const std::vector<std::string> everything =
      plus(ATTRIBUTES, {"VERTEX_OUTPUT_INSTANCE_INDEX", "VISIBILITY_RANGE_DITHER"});
  // PREPASS_PIPELINE is not among these, so `defs_of` does not add
  // NORMAL_PREPASS_OR_DEFERRED_PREPASS even though both prepass names are present.
  const std::vector<std::string> view_key_63 = {"MULTISAMPLED",          "DEPTH_PREPASS",    "NORMAL_PREPASS",
                                                "MOTION_VECTOR_PREPASS", "DEFERRED_PREPASS", "OIT_ENABLED",
                                                "MULTIPLE_LIGHT_PROBES_IN_ARRAY", "IRRADIANCE_VOLUMES_ARE_USABLE"};
  // A runtime-sized array is spelled without a count, and read-only storage without an access
  // mode, so a writable binding would not match this text.
  constexpr const char* STORAGE = "mesh: storage array<Mesh>";
  constexpr const char* BATCH = "mesh: uniform array<Mesh, 372>";
  // The rows with 2 storage buffers also set a batch size and expect the uniform form; those with
  // 4 or 8 expect the storage form.
  const std::vector<MeshCase> cases{
      {"no_attributes", {}, 8, std::nullopt, STORAGE},
      {"every_attribute", everything, 8, std::nullopt, STORAGE},
      {"every_attribute_uniform_batches", everything, 2, 372, BATCH},
      {"dither_four_storage_buffers", everything, 4, std::nullopt, STORAGE},
      {"skinned_storage_joints", plus(ATTRIBUTES, {"SKINNED"}), 8, std::nullopt, STORAGE},
      {"skinned_uniform_joints", plus(ATTRIBUTES, {"SKINNED", "SKINS_USE_UNIFORM_BUFFERS"}), 2, 372, BATCH},
      {"morphed", plus(ATTRIBUTES, {"MORPH_TARGETS"}), 8, std::nullopt, STORAGE},
      {"morphed_without_normals_or_tangents", {"VERTEX_POSITIONS", "MORPH_TARGETS"}, 8, std::nullopt, STORAGE},
      {"morphed_skinned_dithered", plus(everything, {"MORPH_TARGETS", "SKINNED"}), 8, std::nullopt, STORAGE},
      {"view_key_63", plus(plus(everything, view_key_63), {"SKINNED", "MORPH_TARGETS"}), 8, std::nullopt, STORAGE},
  };
  // One composer serves every row, so the libraries are loaded once and only the definitions
  // change between compositions.
  auto composer = shader_testing::mesh_composer();
  ASSERT_TRUE(composer.has_value());
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto defs = shader_testing::defs_of(c.defs, c.storage_buffers);
    if (c.batch_size) defs.insert_or_assign("PER_OBJECT_BUFFER_BATCH_SIZE", ShaderDefValue::UInt(*c.batch_size));
    const auto module = shader_testing::compose_checked(*composer, mesh_shader_source(), defs, std::string("mesh_") + c.name);
    ASSERT_TRUE(module.has_value());
    std::vector<std::string> entry_points;
    for (const auto& entry : module->entry_points) entry_points.push_back(entry.name);
    // Compares order as well as names: `vertex` has to come before `fragment`.
    EXPECT_EQ(entry_points, (std::vector<std::string>{"vertex", "fragment"}));
    const auto bindings = shader_testing::resource_variables(*module);
    // Checked first because `at` throws on a missing key.
    ASSERT_TRUE(bindings.contains({2, 0}));
    EXPECT_EQ(bindings.at({2, 0}), c.records);
  }
}

TEST(MeshShader, TheMeshletMaterialPassKeepsOnlyTheMatrixHelpers) {
  // No instance records exist in that pass: a shader using the helpers that take the matrix
  // composes, and group 2 stays empty.
  constexpr const char* USER = R"(
#import kelvra_pbr::mesh_functions::{mesh_position_local_to_world, mesh_position_local_to_clip, sign_determinant_model_3x3m}

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    let world_from_local = mat4x4<f32>(out[0], out[1], out[2], out[3]);
    out[4] = mesh_position_local_to_world(world_from_local, out[5]) + mesh_position_local_to_clip(world_from_local, out[5])
        * sign_determinant_model_3x3m(0u);
}
)";
  // The user shader keeps its own buffer in group 3, so anything found in group 2 must come from
  // the imported libraries.
  const auto module = shader_testing::compose_mesh_shader(
      USER, shader_testing::defs_of({"MESHLET_MESH_MATERIAL_PASS", "VISIBILITY_RANGE_DITHER"}, 8), "meshlet_material");
  ASSERT_TRUE(module.has_value());
  for (const auto& [binding, variable] : shader_testing::resource_variables(*module)) {
    // The key is a (group, binding) pair, so `first` is the group; a failure prints the offending
    // variable's declaration.
    EXPECT_NE(binding.first, 2U) << variable;
  }
}

// The import names the module without picking items and `main` is empty, so this exercises the
// library's resolution and composition, not its functions.
TEST(MeshShader, OcclusionCullingIsAnImportableLibrary) {
  constexpr const char* USER = R"(
#import kelvra_pbr::occlusion_culling

@compute @workgroup_size(1)
fn main() {}
)";
  EXPECT_TRUE(shader_testing::compose_mesh_shader(USER, shader_testing::defs_of({}, 8), "occlusion_culling")
                  .has_value());
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh_shader_test
