// The surface helpers and the two entry shaders of the standard material: "render/pbr.wgsl" in the
// forward and the G-buffer pass and "render/pbr_prepass.wgsl" with and without prepass outputs,
// composed over the definition sets the mesh, prepass and material pipelines give them, validated
// and written to SPIR-V that `spirv-val` accepts.

#include "kelvra_pbr/render/shader_sources.hpp"

#include "pbr_shader_support.hpp"

#include <platform/shader/ir/module.hpp>
#include <platform/shader/spirv/writer.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/testing/spirv_val.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::pbr_surface_shader_test {
namespace {

using namespace shader_testing;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
namespace valid = platform::shader::valid;

// The probe takes only builtins as input and passes the normal and tangent as literals, so it
// composes without a vertex output structure or any binding of its own, whichever definitions are
// set. The discarded colour, the mapped normal and the view vector are summed into the return
// value only so that each result is used; the sum means nothing as a colour.
constexpr const char* SURFACE_USER = R"(
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::pbr_types

@fragment
fn fragment(@builtin(position) position: vec4<f32>, @builtin(front_facing) is_front: bool) -> @location(0) vec4<f32> {
    pbr_functions::visibility_range_dither(position, 8);
    var material = pbr_types::standard_material_new();
    let color = pbr_functions::alpha_discard(material, vec4<f32>(1.0, 0.5, 0.25, 0.5));
    let n = pbr_functions::prepare_world_normal(vec3<f32>(0.0, 0.0, 1.0), true, is_front);
    let tbn = pbr_functions::calculate_tbn_mikktspace(n, vec4<f32>(1.0, 0.0, 0.0, 1.0));
    let mapped = pbr_functions::apply_normal_mapping(material.flags, tbn, true, is_front, vec3<f32>(0.5, 0.5, 1.0));
    let v = pbr_functions::calculate_view(vec4<f32>(position.xyz, 1.0), false);
    return color + vec4<f32>(mapped + v, 0.0);
}
)";

TEST(PbrSurfaceShaders, SurfaceHelpersCompose) {
  // The sets are separate, not cumulative: MAY_DISCARD is off in the third. The tangent and normal
  // map definitions come together, since normal mapping here works from a tangent frame.
  const std::vector<std::vector<std::string>> def_sets{
      {}, {"MAY_DISCARD"}, {"VERTEX_TANGENTS", "STANDARD_MATERIAL_NORMAL_MAP"}};
  for (const auto& defs : def_sets) {
    // This test hands the libraries themselves to compose_checked, while the entry shader tests
    // below register them once in a composer and reuse it. EXPECT rather than ASSERT lets the
    // remaining sets run after one has failed.
    const std::vector<Library> libraries = pbr_libraries();
    EXPECT_TRUE(
        compose_checked(libraries, SURFACE_USER, defs_of(defs, 8), "surface", library_defs()).has_value());
  }
}

// ---- The entry shaders over the pipelines' definitions -------------------------------------------

// What a device with binding arrays lets a bindless material shader do: index its resource arrays
// with a value that differs between invocations.
constexpr std::uint32_t BINDLESS_CAPABILITIES =
    valid::Capabilities::DEFAULT |
    valid::Capabilities::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING |
    valid::Capabilities::SAMPLER_NON_UNIFORM_INDEXING;

// A composer holding every library of the entry shaders, validating against `capabilities`.
std::optional<shadeloom::compose::Composer> entry_composer(std::uint32_t capabilities) {
  // The mask is fixed when the composer is built, so a caller that needs two capability sets needs
  // two composers.
  auto composer = shadeloom::compose::Composer().with_capabilities(capabilities);
  // Libraries are registered in the order pbr_libraries() returns them; nothing here sorts them by
  // their imports.
  for (const Library& library : pbr_libraries()) {
    shadeloom::compose::ComposableModuleDescriptor descriptor;
    descriptor.source = library.source;
    descriptor.file_path = library.file;
    // Every library gets the same library_defs(). What differs between cases arrives later with
    // the entry shader, which is why one composer can serve many definition sets.
    descriptor.shader_defs = library_defs();
    const auto added = composer.add_composable_module(std::move(descriptor));
    // ADD_FAILURE records the error but does not leave the function, and a gtest ASSERT cannot be
    // used in a function that returns a value. The explicit return of nullopt therefore ends the
    // setup, and callers must test the optional before they use it. The composer is passed to the
    // message because the error is formatted against it.
    if (!added) {
      ADD_FAILURE() << added.error().emit_to_string(composer);
      return std::nullopt;
    }
  }
  return composer;
}

// The material's feature definitions and its fourteen texture-channel definitions.
const std::vector<std::string> MATERIAL_FEATURES{"STANDARD_MATERIAL_NORMAL_MAP",
                                                 "RELIEF_MAPPING",
                                                 "STANDARD_MATERIAL_DIFFUSE_TRANSMISSION",
                                                 "STANDARD_MATERIAL_SPECULAR_TRANSMISSION",
                                                 "STANDARD_MATERIAL_DIFFUSE_OR_SPECULAR_TRANSMISSION",
                                                 "STANDARD_MATERIAL_CLEARCOAT",
                                                 "STANDARD_MATERIAL_CLEARCOAT_NORMAL_MAP",
                                                 "STANDARD_MATERIAL_ANISOTROPY"};
// Cases take this list whole, even with a mesh that has only the first UV set, so the shaders must
// also compose when a texture asks for a channel the vertices lack. No case spells these names out
// by itself, so a name dropped here leaves that texture's second-channel choice untested.
const std::vector<std::string> SECOND_UV_CHANNELS{"STANDARD_MATERIAL_BASE_COLOR_UV_B",
                                                  "STANDARD_MATERIAL_EMISSIVE_UV_B",
                                                  "STANDARD_MATERIAL_METALLIC_ROUGHNESS_UV_B",
                                                  "STANDARD_MATERIAL_OCCLUSION_UV_B",
                                                  "STANDARD_MATERIAL_SPECULAR_TRANSMISSION_UV_B",
                                                  "STANDARD_MATERIAL_THICKNESS_UV_B",
                                                  "STANDARD_MATERIAL_DIFFUSE_TRANSMISSION_UV_B",
                                                  "STANDARD_MATERIAL_NORMAL_MAP_UV_B",
                                                  "STANDARD_MATERIAL_CLEARCOAT_UV_B",
                                                  "STANDARD_MATERIAL_CLEARCOAT_ROUGHNESS_UV_B",
                                                  "STANDARD_MATERIAL_CLEARCOAT_NORMAL_UV_B",
                                                  "STANDARD_MATERIAL_ANISOTROPY_UV_B",
                                                  "STANDARD_MATERIAL_SPECULAR_UV_B",
                                                  "STANDARD_MATERIAL_SPECULAR_TINT_UV_B"};
// VERTEX_UVS stands for having any UV set, and the A and B names say which. Every definition set
// in these tests that has VERTEX_UVS also names at least one of the two; keep to that in new
// cases.
const std::vector<std::string> ALL_ATTRIBUTES{"VERTEX_UVS", "VERTEX_UVS_A", "VERTEX_UVS_B", "VERTEX_TANGENTS",
                                              "VERTEX_COLORS"};
// What the mesh pipeline sets for every main pass of this device.
const std::vector<std::string> MESH_PIPELINE_ALWAYS{"MESH_PIPELINE", "VERTEX_OUTPUT_INSTANCE_INDEX",
                                                    "IRRADIANCE_VOLUMES_ARE_USABLE"};
// The main-pass definitions of a view with every screen-space, prepass and probe input.
const std::vector<std::string> MAIN_PASS_VIEW{
    "SCREEN_SPACE_AMBIENT_OCCLUSION", "NORMAL_PREPASS",  "DEPTH_PREPASS",     "MOTION_VECTOR_PREPASS",
    "LOAD_PREPASS_NORMALS",           "ENVIRONMENT_MAP", "IRRADIANCE_VOLUME", "TEMPORAL_JITTER",
    "VISIBILITY_RANGE_DITHER",        "DISTANCE_FOG",    "LIGHTMAP",          "MAY_DISCARD"};

// This selects the source text, not the pass. The G-buffer cases also use Forward, and it is
// DEFERRED_PREPASS among their definitions that sets them apart from the main pass.
enum class Entry { Forward, Prepass };

// One composition: the entry shader, its boolean definitions, a tonemapping method (or none), the
// storage buffers of a shader stage and whether the material is bindless.
struct Case {
  // Used as the trace label and as the name given to compose_checked. This pointer and
  // tonemap_method are not owned: they must refer to string literals, because the cases outlive
  // entry_cases().
  const char* name;
  Entry entry;
  // The groups are held by value, so a case stays valid after the local lists it was built from
  // are gone. defs_of_case joins them into one flat list.
  std::vector<std::vector<std::string>> def_groups;
  // Null leaves TONEMAP_IN_SHADER undefined. That differs from TONEMAP_METHOD_NONE, which switches
  // in-shader tonemapping on and then selects that method.
  const char* tonemap_method = nullptr;
  // The count goes to defs_of and also decides the mesh record form: a case with 2 gets
  // PER_OBJECT_BUFFER_BATCH_SIZE, while the default 8 leaves it undefined.
  std::uint32_t storage_buffers = 8;
  // Cases are initialised by position, so one that sets this flag must also write out the two
  // members before it, as in "nullptr, 8, true".
  bool bindless = false;
};

// Boolean names are gathered first and turned into definitions by defs_of; the definitions that
// carry a number are added afterwards. With insert_or_assign, a number set here replaces any value
// defs_of gave the same name.
ShaderDefs defs_of_case(const Case& c) {
  std::vector<std::string> names;
  for (const auto& group : c.def_groups) names.insert(names.end(), group.begin(), group.end());
  if (c.bindless) names.emplace_back("BINDLESS");
  if (c.tonemap_method != nullptr) {
    names.emplace_back("TONEMAP_IN_SHADER");
    names.emplace_back(c.tonemap_method);
  }
  ShaderDefs defs = defs_of(names, c.storage_buffers);
  // The group check in EntryShadersComposeOverThePipelineDefinitions looks for group 3 by number,
  // so the two must change together.
  defs.insert_or_assign("MATERIAL_BIND_GROUP", ShaderDefValue::UInt(3));
  defs.insert_or_assign("SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS", ShaderDefValue::Int(8));
  if (c.tonemap_method != nullptr) {
    // The lookup table's binding numbers are defined only when the shader tonemaps, and for every
    // method alike, whether or not it reads a table.
    defs.insert_or_assign("TONEMAPPING_LUT_TEXTURE_BINDING_INDEX", ShaderDefValue::UInt(18));
    defs.insert_or_assign("TONEMAPPING_LUT_SAMPLER_BINDING_INDEX", ShaderDefValue::UInt(19));
  }
  // Without three storage buffers per stage the mesh records are a uniform array in batches.
  if (c.storage_buffers < 3) defs.insert_or_assign("PER_OBJECT_BUFFER_BATCH_SIZE", ShaderDefValue::UInt(93));
  return defs;
}

std::vector<Case> entry_cases() {
  const std::vector<std::string>& M = MATERIAL_FEATURES;
  const std::vector<std::string>& UV_B = SECOND_UV_CHANNELS;
  const std::vector<std::string>& A = ALL_ATTRIBUTES;
  const std::vector<std::string>& ALWAYS = MESH_PIPELINE_ALWAYS;
  const std::vector<std::string>& VIEW = MAIN_PASS_VIEW;
  // The shared base of the G-buffer cases and of most prepass cases. The barest prepass cases
  // write PREPASS_PIPELINE alone instead, which also covers a prepass without an instance index.
  const std::vector<std::string> prepass{"PREPASS_PIPELINE", "VERTEX_OUTPUT_INSTANCE_INDEX"};
  // PREPASS_FRAGMENT separates a prepass with outputs from a depth-only one: the depth-only cases
  // below leave it out.
  const std::vector<std::string> prepass_outputs{"PREPASS_FRAGMENT", "NORMAL_PREPASS",
                                                 "MOTION_VECTOR_PREPASS", "DEPTH_PREPASS",
                                                 "UNCLIPPED_DEPTH_ORTHO_EMULATION"};
  // Options that exclude each other are spread over the cases. For example, the three large
  // forward cases use the hardware, Gaussian and temporal shadow filters in turn, and both
  // projections occur among them. A new alternative needs a case that names it, since "everything"
  // covers only one of each kind.
  std::vector<Case> cases{
      // The forward main passes.
      {"forward_bare", Entry::Forward, {ALWAYS}},
      {"forward_everything",
       Entry::Forward,
       {ALWAYS,
        A,
        M,
        UV_B,
        VIEW,
        {"VIEW_PROJECTION_PERSPECTIVE", "SHADOW_FILTER_METHOD_HARDWARE_2X2", "ALPHA_TO_COVERAGE",
         "PREMULTIPLY_ALPHA", "BLEND_PREMULTIPLIED_ALPHA", "OIT_ENABLED", "DEBAND_DITHER", "FORWARD_DECAL",
         "CLUSTERED_DECALS_ARE_USABLE", "MULTIPLE_LIGHT_PROBES_IN_ARRAY", "MULTIPLE_LIGHTMAPS_IN_ARRAY"}},
       "TONEMAP_METHOD_TONY_MC_MAPFACE"},
      {"forward_everything_bindless",
       Entry::Forward,
       {ALWAYS,
        A,
        M,
        UV_B,
        VIEW,
        {"VIEW_PROJECTION_ORTHOGRAPHIC", "SHADOW_FILTER_METHOD_GAUSSIAN", "PREMULTIPLY_ALPHA",
         "BLEND_MULTIPLY", "FORWARD_DECAL", "SCREEN_SPACE_REFLECTIONS", "MULTIPLE_LIGHT_PROBES_IN_ARRAY"}},
       "TONEMAP_METHOD_AGX",
       8,
       true},
      // A device of two storage buffers per stage: uniform cluster tables and mesh batches.
      {"forward_uniform_buffers",
       Entry::Forward,
       {ALWAYS,
        A,
        M,
        {"SHADOW_FILTER_METHOD_TEMPORAL", "VIEW_PROJECTION_ORTHOGRAPHIC", "MULTISAMPLED", "NORMAL_PREPASS",
         "DEPTH_PREPASS", "ALPHA_TO_COVERAGE", "OIT_ENABLED", "DISTANCE_FOG"}},
       nullptr,
       2},
      // First UV set only, and second UV set only, with every texture reading the second set.
      {"forward_first_uvs",
       Entry::Forward,
       {ALWAYS, M, UV_B, {"VERTEX_UVS", "VERTEX_UVS_A", "VERTEX_TANGENTS", "LIGHTMAP", "FORWARD_DECAL"}}},
      {"forward_second_uvs",
       Entry::Forward,
       {ALWAYS, M, UV_B, {"VERTEX_UVS", "VERTEX_UVS_B", "VERTEX_TANGENTS", "LIGHTMAP", "FORWARD_DECAL"}}},
      // A vertex stage that hands over no instance index reads the first mesh record.
      {"forward_without_instance_index", Entry::Forward, {A, {"MAY_DISCARD", "VIEW_PROJECTION_PERSPECTIVE"}}},
      // The G-buffer pass.
      {"deferred_bare", Entry::Forward, {prepass, {"PREPASS_FRAGMENT", "DEFERRED_PREPASS"}}},
      {"deferred_everything",
       Entry::Forward,
       {prepass,
        prepass_outputs,
        A,
        M,
        UV_B,
        {"DEFERRED_PREPASS", "MAY_DISCARD", "VISIBILITY_RANGE_DITHER"}}},
      {"deferred_everything_bindless",
       Entry::Forward,
       {prepass, prepass_outputs, A, M, UV_B, {"DEFERRED_PREPASS", "MAY_DISCARD", "VISIBILITY_RANGE_DITHER"}},
       nullptr,
       8,
       true},
      {"deferred_uniform_buffers",
       Entry::Forward,
       {prepass, A, M, {"PREPASS_FRAGMENT", "DEFERRED_PREPASS", "NORMAL_PREPASS", "MAY_DISCARD"}},
       nullptr,
       2},
      // The depth-only prepass and the prepass with outputs.
      {"prepass_depth_only",
       Entry::Prepass,
       {prepass,
        A,
        M,
        {"DEPTH_PREPASS", "MAY_DISCARD", "BLEND_PREMULTIPLIED_ALPHA", "VISIBILITY_RANGE_DITHER"}}},
      {"prepass_depth_only_bindless",
       Entry::Prepass,
       {prepass, A, M, UV_B, {"DEPTH_PREPASS", "MAY_DISCARD"}},
       nullptr,
       8,
       true},
      {"prepass_depth_only_bare", Entry::Prepass, {{"PREPASS_PIPELINE", "DEPTH_PREPASS"}}},
      {"prepass_outputs",
       Entry::Prepass,
       {prepass,
        prepass_outputs,
        A,
        M,
        UV_B,
        {"MAY_DISCARD", "VISIBILITY_RANGE_DITHER", "BLEND_PREMULTIPLIED_ALPHA"}}},
      {"prepass_outputs_bindless",
       Entry::Prepass,
       {prepass, prepass_outputs, A, M, UV_B, {"MAY_DISCARD", "VISIBILITY_RANGE_DITHER"}},
       nullptr,
       8,
       true},
      {"prepass_outputs_uniform_buffers",
       Entry::Prepass,
       {prepass,
        {"PREPASS_FRAGMENT", "NORMAL_PREPASS", "VERTEX_UVS", "VERTEX_UVS_A", "VERTEX_TANGENTS",
         "STANDARD_MATERIAL_NORMAL_MAP", "MAY_DISCARD"}},
       nullptr,
       2},
      {"prepass_normals_only", Entry::Prepass, {{"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "NORMAL_PREPASS"}}},
      {"prepass_motion_vectors_only",
       Entry::Prepass,
       {{"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "MOTION_VECTOR_PREPASS"}}},
  };
  // Every in-shader tonemapping method once.
  for (const char* method :
       {"TONEMAP_METHOD_NONE", "TONEMAP_METHOD_REINHARD", "TONEMAP_METHOD_REINHARD_LUMINANCE",
        "TONEMAP_METHOD_ACES_FITTED", "TONEMAP_METHOD_SOMEWHAT_BORING_DISPLAY_TRANSFORM",
        "TONEMAP_METHOD_BLENDER_FILMIC"}) {
    // The method string serves twice, as the case's name and as its tonemapping definition. Six
    // methods are added here; the two large forward cases already carry TONY_MC_MAPFACE and AGX,
    // so each of the eight is composed once.
    cases.push_back({method,
                     Entry::Forward,
                     {ALWAYS, {"VERTEX_UVS", "VERTEX_UVS_A", "VIEW_PROJECTION_PERSPECTIVE", "DEBAND_DITHER"}},
                     method});
  }
  return cases;
}

// Both composers are built once, before the loop, so the libraries are registered twice in all
// rather than once per case.
TEST(PbrSurfaceShaders, EntryShadersComposeOverThePipelineDefinitions) {
  auto plain = entry_composer(valid::Capabilities::DEFAULT);
  auto bindless = entry_composer(BINDLESS_CAPABILITIES);
  ASSERT_TRUE(plain.has_value() && bindless.has_value());
  for (const Case& c : entry_cases()) {
    SCOPED_TRACE(c.name);
    const std::string_view source =
        c.entry == Entry::Forward ? pbr_shader_source() : pbr_prepass_shader_source();
    // The same flag picks the composer and the mask passed beside it, so both sides agree on
    // whether non-uniform indexing is allowed. Both operands of the first conditional are lvalues
    // of one type, so it yields a reference and no composer is copied.
    const auto module = compose_checked(c.bindless ? *bindless : *plain, source, defs_of_case(c), c.name,
                                      c.bindless ? BINDLESS_CAPABILITIES : valid::Capabilities::DEFAULT);
    // The module is dereferenced next, so this must be an ASSERT. It ends the whole test, and the
    // cases after the failing one do not run.
    ASSERT_TRUE(module.has_value());
    // The material group is read in the form the material's allocator binds.
    for (const auto& [slot, variable] : resource_variables(*module)) {
      // A slot is a pair of group and binding. Only the material's group is checked, and a module
      // with no variable in it passes.
      if (slot.first != 3) continue;
      if (c.bindless) {
        EXPECT_TRUE(slot.second == 0 || slot.second == 1 || slot.second == 5 || slot.second == 10)
            << variable;
      } else {
        // The plain form has bindings 0 to 12. The parallax probe of the GPU tests, for instance,
        // binds its depth map at 11 and the sampler at 12, the top of this range.
        EXPECT_LE(slot.second, 12U) << variable;
      }
    }
  }
}

// A shader naming the placeholder only inside a block no pipeline enables.
constexpr const char* INACTIVE_MESHLET_IMPORT = R"(
#ifdef MESHLET_MESH_MATERIAL_PASS
#import kelvra_pbr::meshlet_visibility_buffer_resolve::resolve_vertex_output
#endif
#import kelvra_pbr::pbr_fragment::pbr_input_from_standard_material
#import kelvra_pbr::forward_io::VertexOutput

@fragment
fn fragment(in: VertexOutput, @builtin(front_facing) is_front: bool) -> @location(0) vec4<f32> {
    return pbr_input_from_standard_material(in, is_front).material.base_color;
}
)";

TEST(PbrSurfaceShaders, TheMeshletPlaceholderImportedInAnInactiveBlockComposes) {
  auto composer = entry_composer(valid::Capabilities::DEFAULT);
  ASSERT_TRUE(composer.has_value());
  // The set is built by hand, without defs_of_case. MESHLET_MESH_MATERIAL_PASS must stay out of
  // it, since defining it would make the import active and change what is tested. The UV and
  // instance index names shape the VertexOutput that the fragment stage receives.
  ShaderDefs defs = defs_of({"VERTEX_OUTPUT_INSTANCE_INDEX", "VERTEX_UVS", "VERTEX_UVS_A"}, 8);
  defs.insert_or_assign("MATERIAL_BIND_GROUP", ShaderDefValue::UInt(3));
  EXPECT_TRUE(compose_checked(*composer, INACTIVE_MESHLET_IMPORT, defs, "meshlet_inactive",
                            valid::Capabilities::DEFAULT)
                  .has_value());
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_surface_shader_test
