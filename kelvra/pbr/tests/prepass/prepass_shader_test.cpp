/*
 * Composes the prepass shader and its texture readers under the definition sets that prepass
 * pipelines use, then inspects the resulting IR instead of running anything on a GPU. Each test
 * makes a composer loaded with the libraries, passes it a source and a set of definitions, and
 * gets a checked module back. From that module the tests read the members of the stage interfaces
 * and the resource variables by group and binding, and compare them as text. A change to a
 * location, binding number or `#ifdef` in the WGSL therefore appears here as a differing string.
 */
#include "kelvra_pbr/prepass/shader_sources.hpp"

#include "render/mesh_shader_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvra_pbr::prepass::prepass_shader_test {
namespace {

namespace ir = platform::shader::ir;
namespace st = kelvra_pbr::render::shader_testing;
using shadeloom::compose::ShaderDefValue;

// The mesh, shadow and colour libraries and the prepass stage interfaces and readers.
std::vector<st::Library> prepass_libraries() {
  // `prepass.wgsl` is not added, because it is the source being composed and not a library that
  // others import.
  std::vector<st::Library> out = st::shadow_libraries();
  out.push_back({prepass_io_shader_source(), "prepass_io.wgsl"});
  out.push_back({prepass_utils_shader_source(), "prepass_utils.wgsl"});
  return out;
}

// Returns an empty optional if the composer could not be built, so each test asserts it before
// use.
std::optional<shadeloom::compose::Composer> prepass_composer() {
  const std::vector<st::Library> libraries = prepass_libraries();
  return st::composer_of(libraries, st::library_defs());
}

// "name@location" for each member of a stage's interface struct, "name@builtin" for built-ins.
std::vector<std::string> members_of(const ir::Module& module, ir::Handle<ir::Type> type) {
  std::vector<std::string> out;
  const auto* record = std::get_if<ir::type::Struct>(&module.types[type].inner);
  // A marker string is returned in place of a crash, so a wrong type appears as a readable
  // mismatch in the caller's comparison.
  if (record == nullptr) return {"<not a struct>"};
  for (const auto& member : record->members) {
    std::string text = member.name.value_or("?") + "@";
    // The missing binding is handled first because the next branch dereferences the optional. A
    // member `normal` at location 3 becomes `normal@3`, and an unnamed one starts with `?`.
    if (!member.binding) {
      text += "none";
    } else if (const auto* location = std::get_if<ir::Location>(&*member.binding)) {
      text += std::to_string(location->location);
    } else {
      text += "builtin";
    }
    out.push_back(text);
  }
  return out;
}

// Gives null when the module has no entry point of that name, which is the expected result for
// `fragment` in the depth-only cases. The pointer refers into `module` and must not outlive it.
const ir::EntryPoint* entry(const ir::Module& module, const std::string& name) {
  for (const auto& point : module.entry_points) {
    if (point.name == name) return &point;
  }
  return nullptr;
}

// One row of the table: the definitions to compose with and the interface members they must
// produce. The lists are compared in order, so they follow the declaration order in the shader's
// structs and not the order of the locations.
struct PrepassCase {
  const char* name;
  std::vector<std::string> defs;
  std::uint32_t storage_buffers;
  // Set only in the two rows with 2 storage buffers, where it is passed to the shader as
  // `PER_OBJECT_BUFFER_BATCH_SIZE`; the rows with 8 leave it out.
  std::optional<std::uint32_t> batch_size;
  std::vector<std::string> vertex_in;
  std::vector<std::string> vertex_out;
  // Empty: no fragment entry point.
  std::vector<std::string> fragment_out;
};

// `a` is taken by value, so the shared definition lists can be extended for one row without
// changing the rows that follow.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PrepassShader, ComposesForTheDefinitionSetsOfThePrepassPipelines) {
  const std::vector<std::string> base_in{"instance_index@builtin", "position@0"};
  const std::vector<std::string> base_out{"position@builtin", "world_position@4"};
  const std::vector<std::string> normal_defs{"PREPASS_FRAGMENT", "NORMAL_PREPASS", "NORMAL_PREPASS_OR_DEFERRED_PREPASS",
                                             "VERTEX_NORMALS", "VERTEX_TANGENTS"};
  const std::vector<std::string> skin_morph{"SKINNED", "MORPH_TARGETS"};
  // This list fits skinning and morphing together with `normal_defs`. The depth-only skinned row
  // writes its own, because without normals and tangents `normal@3` and `tangent@4` drop out while
  // the joints stay at 5 and 6.
  const std::vector<std::string> skin_morph_in{"instance_index@builtin", "position@0",      "normal@3",
                                               "tangent@4",              "joint_indices@5", "joint_weights@6",
                                               "index@builtin"};
  // Locations are fixed for each output and do not close up when a prepass is off: the deferred
  // row writes to 2 and 3 although nothing uses 0 and 1. The `depth_clip_emulation` row needs a
  // fragment stage even without a colour output, because it writes `frag_depth`.
  const std::vector<PrepassCase> cases{
      {"depth_only", {}, 8, std::nullopt, base_in, base_out, {}},
      {"depth_only_uniform_batches_dithered",
       {"VISIBILITY_RANGE_DITHER", "VERTEX_OUTPUT_INSTANCE_INDEX"},
       2,
       372,
       base_in,
       {"position@builtin", "world_position@4", "instance_index@7", "visibility_range_dither@9"},
       {}},
      {"normal",
       plus(normal_defs, {"VERTEX_UVS_A", "VERTEX_UVS_B", "VERTEX_COLORS"}),
       8,
       std::nullopt,
       {"instance_index@builtin", "position@0", "uv@1", "uv_b@2", "normal@3", "tangent@4", "color@7"},
       {"position@builtin", "uv@0", "uv_b@1", "world_normal@2", "world_tangent@3", "world_position@4", "color@8"},
       {"normal@0"}},
      {"motion_vectors",
       {"PREPASS_FRAGMENT", "MOTION_VECTOR_PREPASS"},
       8,
       std::nullopt,
       base_in,
       {"position@builtin", "world_position@4", "previous_world_position@5"},
       {"motion_vector@1"}},
      {"deferred",
       {"PREPASS_FRAGMENT", "DEFERRED_PREPASS", "NORMAL_PREPASS_OR_DEFERRED_PREPASS", "VERTEX_NORMALS"},
       8,
       std::nullopt,
       {"instance_index@builtin", "position@0", "normal@3"},
       {"position@builtin", "world_normal@2", "world_position@4"},
       {"deferred@2", "deferred_lighting_pass_id@3"}},
      {"skinned_morphed_with_previous_frames",
       plus(plus(normal_defs, skin_morph), {"MOTION_VECTOR_PREPASS", "HAS_PREVIOUS_SKIN", "HAS_PREVIOUS_MORPH"}),
       8,
       std::nullopt,
       skin_morph_in,
       {"position@builtin", "world_normal@2", "world_tangent@3", "world_position@4", "previous_world_position@5"},
       {"normal@0", "motion_vector@1"}},
      {"skinned_morphed_uniform_joints_without_previous_frames",
       plus(plus(normal_defs, skin_morph), {"MOTION_VECTOR_PREPASS", "SKINS_USE_UNIFORM_BUFFERS"}),
       2,
       372,
       skin_morph_in,
       {"position@builtin", "world_normal@2", "world_tangent@3", "world_position@4", "previous_world_position@5"},
       {"normal@0", "motion_vector@1"}},
      {"skinned_morphed_depth_only", skin_morph, 8, std::nullopt,
       {"instance_index@builtin", "position@0", "joint_indices@5", "joint_weights@6", "index@builtin"}, base_out, {}},
      {"depth_clip_emulation",
       {"PREPASS_FRAGMENT", "UNCLIPPED_DEPTH_ORTHO_EMULATION"},
       8,
       std::nullopt,
       base_in,
       {"position@builtin", "world_position@4", "unclipped_depth@6"},
       {"frag_depth@builtin"}},
      {"every_output_multisampled",
       plus(normal_defs, {"MOTION_VECTOR_PREPASS", "DEFERRED_PREPASS", "DEPTH_PREPASS", "MULTISAMPLED",
                          "UNCLIPPED_DEPTH_ORTHO_EMULATION", "VERTEX_UVS_A"}),
       8,
       std::nullopt,
       {"instance_index@builtin", "position@0", "uv@1", "normal@3", "tangent@4"},
       {"position@builtin", "uv@0", "world_normal@2", "world_tangent@3", "world_position@4",
        "previous_world_position@5", "unclipped_depth@6"},
       {"normal@0", "motion_vector@1", "deferred@2", "deferred_lighting_pass_id@3", "frag_depth@builtin"}},
  };
  // One composer serves every case, so this also covers composing the same source repeatedly with
  // different definitions.
  auto composer = prepass_composer();
  ASSERT_TRUE(composer.has_value());
  for (const PrepassCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The definitions are built anew for each case, so a batch size set in one row cannot leak
    // into the next.
    auto defs = st::defs_of(c.defs, c.storage_buffers);
    if (c.batch_size) defs.insert_or_assign("PER_OBJECT_BUFFER_BATCH_SIZE", ShaderDefValue::UInt(*c.batch_size));
    const auto module = st::compose_checked(*composer, prepass_shader_source(), defs, std::string("prepass_") + c.name);
    ASSERT_TRUE(module.has_value());

    const ir::EntryPoint* vertex = entry(*module, "vertex");
    ASSERT_NE(vertex, nullptr);
    // `members_of` below reads just the first argument, so the vertex stage has to take all its
    // inputs through a single struct.
    ASSERT_EQ(vertex->function.arguments.size(), 1U);
    EXPECT_EQ(members_of(*module, vertex->function.arguments[0].ty), c.vertex_in);
    ASSERT_TRUE(vertex->function.result.has_value());
    EXPECT_EQ(members_of(*module, vertex->function.result->ty), c.vertex_out);

    const ir::EntryPoint* fragment = entry(*module, "fragment");
    // Checks both directions: a fragment entry point must exist when outputs are expected and must
    // be absent when the list is empty, as in `depth_only`.
    EXPECT_EQ(fragment != nullptr, !c.fragment_out.empty());
    if (fragment != nullptr) {
      ASSERT_TRUE(fragment->function.result.has_value());
      EXPECT_EQ(members_of(*module, fragment->function.result->ty), c.fragment_out);
    }

    // Group 0 of a prepass pipeline holds only the view, globals, previous view and visibility
    // ranges; group 1 is empty.
    for (const auto& [binding, variable] : st::resource_variables(*module)) {
      // `binding.first` is the group and `binding.second` the slot. The allowed slots are those of
      // the view layouts in the pipeline tests; a case may use fewer, but any other slot would
      // have no entry in that layout.
      if (binding.first == 0) {
        EXPECT_TRUE(std::set<std::uint32_t>({0, 1, 2, 14}).contains(binding.second)) << variable;
      }
      EXPECT_NE(binding.first, 1U) << variable;
    }
  }
}

TEST(PrepassShader, MotionVectorsReadThePreviousViewAtBindingTwo) {
  auto composer = prepass_composer();
  ASSERT_TRUE(composer.has_value());
  const auto module = st::compose_checked(*composer, prepass_shader_source(),
                                          st::defs_of({"PREPASS_FRAGMENT", "MOTION_VECTOR_PREPASS"}, 8),
                                          "prepass_previous_view");
  ASSERT_TRUE(module.has_value());
  const auto bindings = st::resource_variables(*module);
  // Asserted before the lookups, so a missing previous view ends the test with a clear failure.
  ASSERT_TRUE(bindings.contains({0, 2}));
  // The text carries name, address space and type, so it also catches a different buffer declared
  // at the right slot.
  EXPECT_EQ(bindings.at({0, 2}), "previous_view_uniforms: uniform PreviousViewUniforms");
  EXPECT_EQ(bindings.at({0, 0}), "view: uniform View");
}

TEST(PrepassShader, TheTextureReadersFollowTheViewsPrepassesAndSampling) {
  // Each reader exists only with its prepass; with multisampling they read a given sample.
  constexpr const char* USER = R"(
#import kelvra_pbr::prepass_utils

@fragment
fn main(@builtin(position) frag_coord: vec4<f32>) -> @location(0) vec4<f32> {
    var out = vec4<f32>(0.0);
#ifdef DEPTH_PREPASS
    out.x = prepass_utils::prepass_depth(frag_coord, 1u);
#endif
#ifdef NORMAL_PREPASS
    out.y = prepass_utils::prepass_normal(frag_coord, 1u).y;
#endif
#ifdef MOTION_VECTOR_PREPASS
    out.z = prepass_utils::prepass_motion_vector(frag_coord, 1u).x;
#endif
    return out;
}
)";
  auto composer = prepass_composer();
  ASSERT_TRUE(composer.has_value());
  struct Case {
    std::vector<std::string> defs;
    std::vector<std::string> textures;
  };
  // The cases add one condition at a time: no readers, depth alone, all three, then all three
  // multisampled. The user shader passes sample index 1 in each call, so the readers have to
  // accept that argument even when the textures are not multisampled.
  for (const Case& c :
       {Case{{}, {}}, Case{{"DEPTH_PREPASS"}, {"depth_prepass_texture: texture_depth_2d"}},
        Case{{"DEPTH_PREPASS", "NORMAL_PREPASS", "MOTION_VECTOR_PREPASS"},
             {"depth_prepass_texture: texture_depth_2d", "normal_prepass_texture: texture_2d<f32>",
              "motion_vector_prepass_texture: texture_2d<f32>"}},
        Case{{"DEPTH_PREPASS", "NORMAL_PREPASS", "MOTION_VECTOR_PREPASS", "MULTISAMPLED"},
             {"depth_prepass_texture: texture_depth_multisampled_2d",
              "normal_prepass_texture: texture_multisampled_2d<f32>",
              "motion_vector_prepass_texture: texture_multisampled_2d<f32>"}}}) {
    std::string name = "prepass_utils";
    // Gives each case its own module name, such as `prepass_utils_DEPTH_PREPASS`, which also
    // labels its failures.
    for (const auto& def : c.defs) name += "_" + def;
    SCOPED_TRACE(name);
    const auto module = st::compose_checked(*composer, USER, st::defs_of(c.defs, 8), name);
    ASSERT_TRUE(module.has_value());
    std::vector<std::string> textures;
    for (const auto& [binding, variable] : st::resource_variables(*module)) {
      // Slots 20 to 22 of group 0 are the ones compared, so other view resources pulled in by the
      // libraries are ignored. The comparison is ordered: depth, normal, then motion vectors.
      if (binding.first == 0 && binding.second >= 20 && binding.second <= 22) textures.push_back(variable);
    }
    EXPECT_EQ(textures, c.textures);
  }
}

}  // namespace
}  // namespace kelvra_pbr::prepass::prepass_shader_test
