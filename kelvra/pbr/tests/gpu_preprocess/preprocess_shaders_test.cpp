// The GPU preprocessing shaders compose in every variant their pipelines build, pass the validator
// (with push constants) and the SPIR-V validator, and declare the bindings of their layouts.

#include "../render/mesh_shader_support.hpp"
#include "preprocess_shader_support.hpp"

#include "kelvra_pbr/render/shader_sources.hpp"

#include <platform/shader/ir/module.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::preprocess_shaders_test {
namespace {

using Bindings = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

bool has(const std::vector<std::string>& defs, const std::string& name) {
  return std::find(defs.begin(), defs.end(), name) != defs.end();
}

// The one entry point: `main`, 64 x 1 x 1.
void expect_single_main(const platform::shader::ir::Module& module) {
  // This assertion keeps entry_points[0] from being read on an empty list. It returns from the
  // helper only, so the calling test goes on to its other checks.
  ASSERT_EQ(module.entry_points.size(), 1U);
  EXPECT_EQ(module.entry_points[0].name, "main");
  EXPECT_EQ(module.entry_points[0].workgroup_size, (std::array<std::uint32_t, 3>{64, 1, 1}));
}

// Whether the module declares a push-constant variable.
bool has_push_constants(const platform::shader::ir::Module& module) {
  for (const auto entry : module.global_variables) {
    if (entry.value.space.kind == platform::shader::ir::AddressSpaceKind::PushConstant) return true;
  }
  return false;
}

// The bindings of group 0 a variant's entry point reaches, as its pipeline layout lists them.
Bindings expected_preprocess_bindings(const std::vector<std::string>& defs) {
  // The base set is what the direct variant binds, and the definitions below add their own slots.
  // That gives 5 bindings for direct, 8 for frustum_culling, 12 for early_occlusion_culling and 11
  // for late_occlusion_culling. The map sorts by slot, so the order of insertion does not matter.
  Bindings out{
      {{0, 0}, "view: uniform View"},
      {{0, 3}, "current_input: storage array<MeshInput>"},
      {{0, 4}, "previous_input: storage array<MeshInput>"},
      {{0, 5}, "work_items: storage array<PreprocessWorkItem>"},
      {{0, 6}, "output: storage, read_write array<Mesh>"},
  };
  if (has(defs, "INDIRECT")) {
    out[{0, 7}] = "indirect_parameters_cpu_metadata: storage array<IndirectParametersCpuMetadata>";
    out[{0, 8}] =
        "indirect_parameters_gpu_metadata: storage, read_write array<IndirectParametersGpuMetadata>";
  }
  if (has(defs, "FRUSTUM_CULLING")) out[{0, 9}] = "mesh_culling_data: storage array<MeshCullingData>";
  if (has(defs, "OCCLUSION_CULLING")) {
    out[{0, 2}] = "previous_view_uniforms: uniform PreviousViewUniforms";
    out[{0, 10}] = "depth_pyramid: texture_2d<f32>";
    out[{0, 12}] =
        "late_preprocess_work_item_indirect_parameters: storage, read_write "
        "array<LatePreprocessWorkItemIndirectParameters>";
  }
  // Slot 11 is the single difference between the two occlusion variants: the early phase writes
  // the work items left for the late phase, and the late variant has no such binding.
  if (has(defs, "EARLY_PHASE")) {
    out[{0, 11}] = "late_preprocess_work_items: storage, read_write array<PreprocessWorkItem>";
  }
  return out;
}

// The declared resources of the preprocessing shader itself and the two view records it imports;
// the other bindings of the mesh view group, which no variant reaches, are left out.
Bindings preprocess_bindings_of(const platform::shader::ir::Module& module) {
  // The filter below drops a variable that is not listed, so a binding added to the shader needs
  // its name here as well as its entry in expected_preprocess_bindings.
  static const char* const NAMES[] = {"view",
                                      "previous_view_uniforms",
                                      "current_input",
                                      "previous_input",
                                      "work_items",
                                      "output",
                                      "indirect_parameters_cpu_metadata",
                                      "indirect_parameters_gpu_metadata",
                                      "mesh_culling_data",
                                      "depth_pyramid",
                                      "late_preprocess_work_items",
                                      "late_preprocess_work_item_indirect_parameters"};
  Bindings out;
  for (const auto& [binding, variable] : shader_testing::resource_variables(module)) {
    // The text before the first colon is the variable's name: "view: uniform View" gives view.
    // Whole names are compared, so previous_view_uniforms is not taken for view.
    const std::string name = variable.substr(0, variable.find(':'));
    if (std::find(std::begin(NAMES), std::end(NAMES), name) != std::end(NAMES)) out[binding] = variable;
  }
  return out;
}

TEST(GpuPreprocessShaders, EveryMeshPreprocessingVariantComposesWithTheBindingsOfItsLayout) {
  for (const auto& variant : preprocess_testing::preprocess_variants()) {
    SCOPED_TRACE(variant.name);
    const auto module = preprocess_testing::compose_preprocess(
        mesh_preprocess_shader_source(), variant.defs, std::string("mesh_preprocess_") + variant.name);
    // When nothing is returned the cause has already been reported as a failure. Stopping here
    // avoids dereferencing an empty result and also ends the loop, so later variants are not
    // tried.
    ASSERT_TRUE(module.has_value());
    expect_single_main(*module);
    // Comparing whole maps catches a listed binding that is missing, one that the variant should
    // not have, and a change of slot, access or element type.
    EXPECT_EQ(preprocess_bindings_of(*module), expected_preprocess_bindings(variant.defs));
    // Push constants must be present in the two occlusion variants and absent from direct and
    // frustum_culling.
    EXPECT_EQ(has_push_constants(*module), has(variant.defs, "OCCLUSION_CULLING"));
  }
}

TEST(GpuPreprocessShaders, EveryIndirectParametersBuilderKeyComposes) {
  for (const std::uint32_t key : preprocess_testing::BUILD_KEYS) {
    SCOPED_TRACE("key " + std::to_string(key));
    // Key 13 is binary 1101, with bits 0, 2 and 3 set, so it defines INDEXED, OCCLUSION_CULLING
    // and EARLY_PHASE; key 12 is the same build without INDEXED.
    const auto defs = preprocess_testing::build_defs_of(key);
    const auto module = preprocess_testing::compose_preprocess(
        build_indirect_params_shader_source(), defs, "build_indirect_params_" + std::to_string(key));
    ASSERT_TRUE(module.has_value());
    expect_single_main(*module);
    EXPECT_FALSE(has_push_constants(*module));
    // The GPU metadata is read as plain counts: the builder is built without the atomic metadata.
    const Bindings expected{
        {{0, 0}, "current_input: storage array<MeshInput>"},
        {{0, 1}, "indirect_parameters_cpu_metadata: storage array<IndirectParametersCpuMetadata>"},
        {{0, 2}, "indirect_parameters_gpu_metadata: storage array<IndirectParametersGpuMetadata>"},
        {{0, 3}, "indirect_batch_sets: storage, read_write array<IndirectBatchSet>"},
        {{0, 4},
         (key & 1U) != 0 ? "indirect_parameters: storage, read_write array<IndirectParametersIndexed>"
                         : "indirect_parameters: storage, read_write array<IndirectParametersNonIndexed>"},
    };
    // The resources are compared without the name filter of the preprocessing test, so an extra
    // one fails here. Between keys only slot 4 changes, following bit 0.
    EXPECT_EQ(shader_testing::resource_variables(*module), expected);
  }
}

TEST(GpuPreprocessShaders, TheBatchSetResetComposes) {
  // No names are passed, yet defs_of still defines AVAILABLE_STORAGE_BUFFER_BINDINGS as 8, so the
  // shader is composed with that one definition.
  const auto module = preprocess_testing::compose_preprocess(reset_indirect_batch_sets_shader_source(), {},
                                                             "reset_indirect_batch_sets");
  ASSERT_TRUE(module.has_value());
  expect_single_main(*module);
  EXPECT_EQ(shader_testing::resource_variables(*module),
            (Bindings{{{0, 0}, "indirect_batch_sets: storage, read_write array<IndirectBatchSet>"}}));
}

}  // namespace
}  // namespace kelvra_pbr::render::gpu_preprocess::preprocess_shaders_test
