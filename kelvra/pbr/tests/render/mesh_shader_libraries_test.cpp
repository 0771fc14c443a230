/*
 * Composes small WGSL shaders that import the mesh, morph, skinning and forward libraries, and
 * expects each to yield a module. Every test fills a ShaderDefs, then hands the library sources, a
 * user shader and a label to `compose_checked`, which returns an empty optional on failure. The
 * first test goes on to read the composed module's struct types and compares their sizes and
 * offsets with the C++ side. The other two repeat composition over several definition sets and
 * check only that a module comes back.
 */
#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "compose_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <variant>

namespace kelvra_pbr::render {
namespace {

using shadeloom::compose::ShaderDefValue;

// Reads the imported records at their far ends. `joints.data[255][3]` is the last column of the
// last matrix when `data` holds 256 matrices of 64 bytes, and 256 * 64 = 16384 is the span the
// test below looks for.
constexpr const char* USER = R"(
#import kelvra_pbr::mesh_types::{Mesh, SkinnedMesh, MESH_FLAGS_SIGN_DETERMINANT_MODEL_3X3_BIT}
#import kelvra_pbr::morph::{morph, weight_at, prev_weight_at, layer_count, position_offset}

@group(0) @binding(0) var<storage> meshes: array<Mesh>;
@group(0) @binding(1) var<uniform> joints: SkinnedMesh;
@group(0) @binding(2) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    let mesh = meshes[0];
    var position = vec3<f32>(mesh.world_from_local[0].w, f32(mesh.flags & MESH_FLAGS_SIGN_DETERMINANT_MODEL_3X3_BIT), f32(mesh.pad));
    for (var i = 0u; i < layer_count(); i++) {
        let weight = weight_at(i);
        if weight != 0.0 {
            position += weight * morph(mesh.first_vertex_index, position_offset, i);
        }
    }
    out[0] = vec4<f32>(position, prev_weight_at(63u)) + joints.data[255][3];
}
)";

TEST(MeshShaderLibraries, ComposeValidateAndLayTheRecordsOutAsTheCpu) {
  shadeloom::compose::ShaderDefs defs;
  defs.insert_or_assign("MORPH_TARGETS", ShaderDefValue::Bool(true));
  defs.insert_or_assign("SKINNED", ShaderDefValue::Bool(true));
  const auto module = shader_testing::compose_checked(
      {{mesh_types_shader_source(), "mesh_types.wgsl"}, {morph_shader_source(), "morph.wgsl"}}, USER, defs,
      "mesh_shader_libraries");
  // Fatal, because the loop below dereferences `module`.
  ASSERT_TRUE(module.has_value());

  using platform::buffer_layout::AddressSpace;
  // The offsets are taken under storage address space rules, matching `meshes`, which the shader
  // declares as `var<storage>`.
  const auto mesh_offsets = platform::buffer_layout::ShaderType<mesh::MeshUniform>::offsets<AddressSpace::Storage>();
  int found = 0;
  // Structs are recognised by the name of their first member, since a composed type's own name
  // carries its module's decoration. A mesh record with a different member count matches no
  // branch, so it leaves `found` short and never reaches the offset loop with mismatched indices.
  for (const auto entry : module->types) {
    const auto* record = std::get_if<platform::shader::ir::type::Struct>(&entry.value.inner);
    if (record == nullptr || record->members.empty()) continue;
    const std::string first = record->members[0].name.value_or("");
    if (first == "world_from_local" && record->members.size() == mesh_offsets.size()) {
      ++found;
      // The total size matters as well as the offsets: `meshes` is an array, so a difference in
      // size would shift every record after the first.
      EXPECT_EQ(record->span, sizeof(mesh::MeshUniform));
      for (std::size_t i = 0; i < mesh_offsets.size(); ++i) {
        EXPECT_EQ(record->members[i].offset, mesh_offsets[i]) << *record->members[i].name;
      }
    } else if (first == "weights") {
      ++found;
      EXPECT_EQ(record->span, 256U);
    } else if (first == "data" && record->span == 16384U) {
      // Here the span is part of the match, because `data` is a common member name. A joint struct
      // of another size is therefore reported through the final count.
      ++found;
    }
  }
  // Without this count the test would pass when a struct was absent or its first member renamed,
  // as no expectation in the loop would run.
  EXPECT_EQ(found, 3);
}

// Skinning in both joint modes, over both forms of the mesh records.
constexpr const char* SKINNED_USER = R"(
#import kelvra_pbr::skinning::{skin_model, skin_prev_model, skin_normals}

@group(0) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    let model = skin_model(vec4<u32>(0u, 1u, 2u, 3u), vec4<f32>(0.25), 0u);
    let previous = skin_prev_model(vec4<u32>(0u, 1u, 2u, 3u), vec4<f32>(0.25), 0u);
    out[0] = vec4<f32>(skin_normals(model, vec3<f32>(0.0, 1.0, 0.0)), 1.0) + previous[3];
}
)";

// Runs the four combinations of joint mode and record form, each under its own label, such as
// "skinning_uniform_batched".
TEST(MeshShaderLibraries, SkinningComposesInBothModesAndBothRecordForms) {
  for (const bool uniform_joints : {false, true}) {
    for (const bool batched : {false, true}) {
      SCOPED_TRACE(std::string(uniform_joints ? "uniform joints" : "storage joints") +
                   (batched ? ", batched records" : ", record array"));
      shadeloom::compose::ShaderDefs defs;
      defs.insert_or_assign("SKINNED", ShaderDefValue::Bool(true));
      // The off state is expressed by leaving the definition out, not by setting it to false; the
      // batch size below works the same way.
      if (uniform_joints) defs.insert_or_assign("SKINS_USE_UNIFORM_BUFFERS", ShaderDefValue::Bool(true));
      if (batched) defs.insert_or_assign("PER_OBJECT_BUFFER_BATCH_SIZE", ShaderDefValue::UInt(93));
      // Not fatal, so one failing combination still lets the others run.
      EXPECT_TRUE(shader_testing::compose_checked({{mesh_types_shader_source(), "mesh_types.wgsl"},
                                            {mesh_bindings_shader_source(), "mesh_bindings.wgsl"},
                                            {skinning_shader_source(), "skinning.wgsl"}},
                                           SKINNED_USER, defs,
                                           std::string("skinning_") + (uniform_joints ? "uniform" : "storage") +
                                               (batched ? "_batched" : ""))
                      .has_value());
    }
  }
}

// A pass-through vertex and fragment stage over the forward records, with no attribute, every
// attribute, and the flat outputs.
constexpr const char* FORWARD_USER = R"(
#import kelvra_pbr::forward_io::{Vertex, VertexOutput, FragmentOutput}

@vertex
fn vertex(in: Vertex) -> VertexOutput {
    var out: VertexOutput;
    out.position = vec4<f32>(f32(in.instance_index), 0.0, 0.0, 1.0);
#ifdef VERTEX_POSITIONS
    out.world_position = vec4<f32>(in.position, 1.0);
#endif
#ifdef VERTEX_OUTPUT_INSTANCE_INDEX
    out.instance_index = in.instance_index;
#endif
    return out;
}

@fragment
fn fragment(in: VertexOutput) -> FragmentOutput {
    var out: FragmentOutput;
    out.color = in.world_position;
    return out;
}
)";

// Covers the two extremes, no definitions and all ten at once. The user shader guards its use of
// `in.position` and `out.instance_index` with the matching definitions, while the fragment stage
// reads `world_position` in both cases.
TEST(MeshShaderLibraries, ForwardRecordsComposeWithAnyAttributeSet) {
  const std::vector<std::vector<const char*>> sets = {
      {},
      {"VERTEX_POSITIONS", "VERTEX_NORMALS", "VERTEX_UVS_A", "VERTEX_UVS_B", "VERTEX_TANGENTS", "VERTEX_COLORS",
       "SKINNED", "MORPH_TARGETS", "VERTEX_OUTPUT_INSTANCE_INDEX", "VISIBILITY_RANGE_DITHER"}};
  for (const auto& set : sets) {
    // The set's size identifies it in the trace and in the label ("forward_io_0",
    // "forward_io_10"), so a further set needs a different size to stay distinguishable.
    SCOPED_TRACE(set.size());
    shadeloom::compose::ShaderDefs defs;
    for (const char* def : set) defs.insert_or_assign(def, ShaderDefValue::Bool(true));
    EXPECT_TRUE(shader_testing::compose_checked({{forward_io_shader_source(), "forward_io.wgsl"}}, FORWARD_USER, defs,
                                         "forward_io_" + std::to_string(set.size()))
                    .has_value());
  }
}

}  // namespace
}  // namespace kelvra_pbr::render
