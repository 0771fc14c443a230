// The prepass and shadow-caster pipeline descriptor: definitions, attributes, groups, stages and
// states per key, the material's hook, and the cache that queues each distinct pipeline once.

#include "kelvra_pbr/prepass/specializer.hpp"

#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include "../render/render_device_support.hpp"
#include "../render/mesh_pipeline_support.hpp"
#include "../render/vertex_layout_support.hpp"

#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/uuid.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace prepass_specializer_test {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_mesh::Mesh;
using kelvra_mesh::MeshVertexAttribute;
using kelvra_mesh::MeshVertexBufferLayoutRef;
using kelvra_pbr::material::ErasedMaterialKey;
using kelvra_pbr::material::ErasedMaterialPipelineKey;
using kelvra_pbr::material::MaterialProperties;
using kelvra_pbr::prepass::PrepassPipelineSpecializer;
using Key = kelvra_pbr::render::mesh::MeshPipelineKey;

// Makes a handle from a fixed number without loading an asset. Equal numbers give equal handles,
// so a test can tell by comparison which shader a stage was given: 0x70 is the pipeline's default,
// 0x71 the material's prepass fragment shader and 0x72 its deferred fragment shader.
kelvra_asset::Handle<kelvra_shader::Shader> shader(std::uint64_t n) {
  return kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(platform::base::UuidBits{n}));
}

using kelvra_pbr::render::vertex_layout_support::def_names;
using kelvra_pbr::render::vertex_layout_support::layout_of;

// Matches whole strings, so VERTEX_UVS_A is not counted as VERTEX_UVS. Returning the number of
// hits and not just a yes or no lets the tests catch a definition that is pushed twice, or expect
// one that is.
std::size_t count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// The material's half of the pipeline key. It is built with word 0 throughout these tests, so two
// pipeline keys differ in their mesh bits alone. The hash is taken from the same word that
// equality compares, so equal keys hash alike.
struct PrepassTestKey {
  std::uint64_t word = 0;
  friend bool operator==(PrepassTestKey, PrepassTestKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};

// Supplies the chain behind a test's descriptor: key bits become a pipeline key, a material and
// the labelled layouts become a specializer, and the specializer turns key and mesh layout into
// the descriptor that the test inspects.
struct SpecializerFixture : ::testing::Test {
  // The layout has a label and no entries. The label is what the tests read back to see which
  // layout landed in which group.
  rr::BindGroupLayout layout(const char* label) {
    gpu::BindGroupLayoutDescriptor descriptor;
    descriptor.label = label;
    return rr::BindGroupLayout(gpu_.device.gpu_device().create_bind_group_layout(descriptor));
  }

  // A material with a layout, optionally its own prepass fragment shader, and a hook.
  std::shared_ptr<const MaterialProperties> material(bool prepass_fragment = false, bool bindless = false) {
    auto properties = std::make_shared<MaterialProperties>(MaterialProperties{
        .alpha_mode = kelvra_render::AlphaMode::Opaque{},
        .material_key = ErasedMaterialKey(PrepassTestKey{0}),
        .mesh_pipeline_key_bits = Key(0),
        .material_layout = layout("material"),
        .draw_functions = {},
        .shaders = {},
        .specialize = nullptr,
        .depth_bias = 0.0F,
        .reads_view_transmission_texture = false,
        .bindless = bindless,
        .shadows_enabled = false,
        .prepass_enabled = true,
        .render_method = kelvra_pbr::material::OpaqueRendererMethod{},
        .render_phase = kelvra_pbr::material::MaterialPhaseKind::Opaque});
    // The shader is stored under its interned label, which is how the specializer can find it.
    // Without this entry the material has no prepass fragment shader, and a discarding key then
    // stays depth only.
    if (prepass_fragment) {
      properties->shaders.push_back({kelvra_pbr::material::PrepassFragmentShader{}.intern(), shader(0x71)});
    }
    // Callers get a pointer to const. A test that needs another shader or a hook copies the
    // pointed-to properties into a new object and changes the copy.
    return properties;
  }

  // Each call builds a new pipeline and moves it into the specializer, so tests can vary the
  // device flag and the material without affecting one another.
  PrepassPipelineSpecializer specializer(bool depth_clip_control, std::shared_ptr<const MaterialProperties> properties) {
    // The fields are filled by position. depth_clip_control sits between two flags fixed to false,
    // and swapping neighbours there would still compile, so keep this list in step with the
    // struct's field order.
    kelvra_pbr::prepass::PrepassPipeline pipeline{layout("prepass_view_layout_motion_vectors"),
                                                  layout("prepass_view_layout_no_motion_vectors"),
                                                  mesh_pipeline_.mesh_layouts,
                                                  layout("prepass_empty_layout"),
                                                  shader(0x70),
                                                  false,
                                                  depth_clip_control,
                                                  false,
                                                  kelvra_pbr::material::MaterialPipeline{mesh_pipeline_}};
    return PrepassPipelineSpecializer{std::move(pipeline), std::move(properties)};
  }

  // Null properties mean the plain material, without shaders of its own and without a hook. A
  // failed specialization is recorded as a test failure and answered with an empty descriptor, so
  // the caller never dereferences an empty result.
  rr::RenderPipelineDescriptor descriptor(Key::Bits bits, const MeshVertexBufferLayoutRef& mesh,
                                          std::shared_ptr<const MaterialProperties> properties = nullptr,
                                          bool depth_clip_control = true) {
    const auto made = specializer(depth_clip_control, properties ? std::move(properties) : material())
                          .specialize(key(bits), mesh);
    EXPECT_TRUE(made.has_value());
    return made ? *made : rr::RenderPipelineDescriptor{};
  }

  // The type id must name the same type as the one wrapped in the erased key, here PrepassTestKey
  // in both places.
  static ErasedMaterialPipelineKey key(Key::Bits bits) {
    return ErasedMaterialPipelineKey{Key(bits), ErasedMaterialKey(PrepassTestKey{0}),
                                     kelvra_reflect::type_id_of<PrepassTestKey>()};
  }

  kelvra_pbr::render::device_support::TestRenderDevice gpu_ =
      kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
  // Built from gpu_, so it has to stay declared after it: members are initialized in declaration
  // order.
  kelvra_pbr::render::mesh::MeshPipeline mesh_pipeline_ =
      kelvra_pbr::render::mesh_pipeline_support::bare_mesh_pipeline(gpu_);
  // The smallest mesh layout in use here. Tests take it when vertex attributes do not matter, or
  // when a missing one is the point.
  MeshVertexBufferLayoutRef positions_ = layout_of({Mesh::ATTRIBUTE_POSITION});
};

}  // namespace prepass_specializer_test

using namespace prepass_specializer_test;

using PrepassSpecializer = SpecializerFixture;

TEST_F(PrepassSpecializer, ADepthOnlyKeyHasNoFragmentStageAndTheFixedGroupsAndStates) {
  const auto made = descriptor(Key::DEPTH_PREPASS, positions_);
  EXPECT_EQ(made.label, "prepass_pipeline");
  EXPECT_FALSE(made.fragment.has_value());
  // An assertion that stops the test, because the lines below index up to group 3.
  ASSERT_EQ(made.layout.size(), 4U);
  EXPECT_EQ(made.layout[0].value.label(), "prepass_view_layout_no_motion_vectors");
  EXPECT_EQ(made.layout[1].value.label(), "prepass_empty_layout");
  // Compared by id and not by label: the group must be the very layout that the mesh pipeline
  // already owns, not a second one that looks the same.
  EXPECT_EQ(made.layout[2].id, mesh_pipeline_.mesh_layouts.model_only.id);
  EXPECT_EQ(made.layout[3].value.label(), "material");
  EXPECT_EQ(made.vertex.shader, shader(0x70)) << "the default prepass shader";
  // The whole list is compared in order, so an added, dropped or reordered definition fails here.
  // The other tests only count single names.
  EXPECT_EQ(def_names(made.vertex.shader_defs),
            (std::vector<std::string>{"PREPASS_PIPELINE", "MATERIAL_BIND_GROUP", "VERTEX_OUTPUT_INSTANCE_INDEX",
                                      "DEPTH_PREPASS", "VERTEX_POSITIONS"}));
  ASSERT_TRUE(made.depth_stencil.has_value());
  EXPECT_EQ(made.depth_stencil->format, gpu::TextureFormat::Depth32Float);
  EXPECT_TRUE(made.depth_stencil->depth_write_enabled);
  // Depth runs in reverse, with larger values nearer to the viewer, so GreaterEqual keeps the
  // nearest surface.
  EXPECT_EQ(made.depth_stencil->depth_compare, gpu::CompareFunction::GreaterEqual);
  EXPECT_EQ(made.depth_stencil->stencil, gpu::StencilState{});
  EXPECT_EQ(made.primitive.cull_mode, std::nullopt);
  EXPECT_EQ(made.primitive.front_face, gpu::FrontFace::Ccw);
  EXPECT_FALSE(made.primitive.unclipped_depth);
  // The key leaves the sample count field at zero, which means one sample.
  EXPECT_EQ(made.multisample.count, 1U);
  EXPECT_FALSE(made.multisample.alpha_to_coverage_enabled);

  // A motion-vector prepass takes the view layout with the previous view.
  EXPECT_EQ(descriptor(Key::MOTION_VECTOR_PREPASS, positions_).layout[0].value.label(),
            "prepass_view_layout_motion_vectors");
}

TEST_F(PrepassSpecializer, FragmentStagesComeWithTargetsTheEmulationOrAMaterialThatDiscards) {
  // Discard with the material's own prepass fragment shader: a fragment stage without targets.
  const auto discarding = descriptor(Key::DEPTH_PREPASS | Key::MAY_DISCARD, positions_, material(true));
  // Checked with a stopping assertion because the next lines dereference the optional.
  ASSERT_TRUE(discarding.fragment.has_value());
  EXPECT_TRUE(discarding.fragment->targets.empty());
  EXPECT_EQ(discarding.fragment->shader, shader(0x71));
  // Discard without one stays depth only.
  EXPECT_FALSE(descriptor(Key::DEPTH_PREPASS | Key::MAY_DISCARD, positions_).fragment.has_value());

  // Unclipped depth: switched off by the device when it can, else emulated in the fragment stage.
  const auto clipped_off = descriptor(Key::DEPTH_PREPASS | Key::UNCLIPPED_DEPTH_ORTHO, positions_, nullptr, true);
  // With depth clip control the primitive state does the work, so neither the emulation definition
  // nor a fragment stage may appear.
  EXPECT_TRUE(clipped_off.primitive.unclipped_depth);
  EXPECT_EQ(count(def_names(clipped_off.vertex.shader_defs), "UNCLIPPED_DEPTH_ORTHO_EMULATION"), 0U);
  EXPECT_EQ(count(def_names(clipped_off.vertex.shader_defs), "PREPASS_FRAGMENT"), 0U);
  EXPECT_FALSE(clipped_off.fragment.has_value());
  // The same key, mesh and material as before. The device flag alone differs, so the changes below
  // come from it.
  const auto emulated = descriptor(Key::DEPTH_PREPASS | Key::UNCLIPPED_DEPTH_ORTHO, positions_, nullptr, false);
  EXPECT_FALSE(emulated.primitive.unclipped_depth);
  EXPECT_EQ(count(def_names(emulated.vertex.shader_defs), "UNCLIPPED_DEPTH_ORTHO_EMULATION"), 1U);
  EXPECT_EQ(count(def_names(emulated.vertex.shader_defs), "PREPASS_FRAGMENT"), 1U);
  ASSERT_TRUE(emulated.fragment.has_value());
  // The stage exists for the sake of depth, so it has no colour targets, as in the discarding
  // case.
  EXPECT_TRUE(emulated.fragment->targets.empty());
}

TEST_F(PrepassSpecializer, AttributesSitAtTheirFixedLocations) {
  const auto mesh = layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_UV_0, Mesh::ATTRIBUTE_UV_1,
                               Mesh::ATTRIBUTE_NORMAL, Mesh::ATTRIBUTE_TANGENT, Mesh::ATTRIBUTE_COLOR});
  const auto made = descriptor(Key::NORMAL_PREPASS, mesh);
  const auto names = def_names(made.vertex.shader_defs);
  // Two, because each UV set pushes the shared name along with its own: set 0 gives VERTEX_UVS and
  // VERTEX_UVS_A, set 1 gives VERTEX_UVS and VERTEX_UVS_B.
  EXPECT_EQ(count(names, "VERTEX_UVS"), 2U);
  EXPECT_EQ(count(names, "VERTEX_UVS_A"), 1U);
  EXPECT_EQ(count(names, "VERTEX_UVS_B"), 1U);
  EXPECT_EQ(count(names, "VERTEX_NORMALS"), 1U);
  EXPECT_EQ(count(names, "VERTEX_TANGENTS"), 1U);
  EXPECT_EQ(count(names, "VERTEX_COLORS"), 1U);
  ASSERT_EQ(made.vertex.buffers.size(), 1U);
  std::vector<std::uint32_t> locations;
  for (const auto& attribute : made.vertex.buffers[0].attributes) locations.push_back(attribute.shader_location);
  // Six attributes take six locations, with 5 and 6 left out. The numbers are fixed and not
  // counted up, since the shader refers to them: a mesh lacking an attribute must leave a gap and
  // not shift the later ones.
  EXPECT_EQ(locations, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 7}));
  ASSERT_TRUE(made.fragment.has_value());
  // The target list keeps its four slots even though this key fills just the first. An unused slot
  // is an empty optional, so the others keep their index.
  EXPECT_EQ(made.fragment->targets.size(), 4U);
  EXPECT_TRUE(made.fragment->targets[0].has_value());
  EXPECT_FALSE(made.fragment->targets[1].has_value());
  // Without a normal or deferred prepass, normals and tangents are not asked for.
  const auto depth = descriptor(Key::DEPTH_PREPASS, mesh);
  // Six attributes less the normal and the tangent leave four.
  EXPECT_EQ(depth.vertex.buffers[0].attributes.size(), 4U);
}

TEST_F(PrepassSpecializer, DeferredKeysTakeFourSlotsAndTheMaterialsDeferredShaders) {
  // A copy, because material() hands out const properties. The deferred shader is then added to
  // the copy before it is passed on.
  auto properties = std::make_shared<MaterialProperties>(*material());
  properties->shaders.push_back({kelvra_pbr::material::DeferredFragmentShader{}.intern(), shader(0x72)});
  const auto made = descriptor(Key::DEFERRED_PREPASS, layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL}),
                               properties);
  ASSERT_TRUE(made.fragment.has_value());
  ASSERT_EQ(made.fragment->targets.size(), 4U);
  // Slots 0 and 1 stay empty but present, so that the deferred outputs remain at 2 and 3.
  EXPECT_FALSE(made.fragment->targets[0].has_value());
  EXPECT_FALSE(made.fragment->targets[1].has_value());
  EXPECT_TRUE(made.fragment->targets[2].has_value());
  EXPECT_TRUE(made.fragment->targets[3].has_value());
  EXPECT_EQ(made.fragment->shader, shader(0x72));
  EXPECT_EQ(made.vertex.shader, shader(0x70)) << "no deferred vertex shader: the default";
  const auto names = def_names(made.vertex.shader_defs);
  // The shared name is set by a deferred key too, though NORMAL_PREPASS is not in this key. It is
  // also why the mesh's normals are asked for.
  EXPECT_EQ(count(names, "NORMAL_PREPASS_OR_DEFERRED_PREPASS"), 1U);
  EXPECT_EQ(count(names, "VERTEX_NORMALS"), 1U);
  EXPECT_EQ(count(names, "DEFERRED_PREPASS"), 1U);
  EXPECT_EQ(count(names, "PREPASS_FRAGMENT"), 1U);
}

TEST_F(PrepassSpecializer, TopologyAndSampleCountComeFromTheirKeyFields) {
  // The field value is typed as Key::Bits before the shift, so the shift happens at the key's
  // width and not at that of int.
  EXPECT_EQ(descriptor(Key::DEPTH_PREPASS | (Key::Bits{7} << Key::PRIMITIVE_TOPOLOGY_SHIFT_BITS), positions_)
                .primitive.topology,
            gpu::PrimitiveTopology::TriangleList);
  EXPECT_EQ(descriptor(Key::DEPTH_PREPASS | (Key::Bits{1} << Key::PRIMITIVE_TOPOLOGY_SHIFT_BITS), positions_)
                .primitive.topology,
            gpu::PrimitiveTopology::LineList);
  // A field value of 2 gives 4 samples and 0 gives 1, as in the depth-only test: the field holds
  // the power of two, not the count.
  EXPECT_EQ(descriptor(Key::DEPTH_PREPASS | (Key::Bits{2} << Key::MSAA_SHIFT_BITS), positions_).multisample.count, 4U);
}

TEST_F(PrepassSpecializer, ANormalPrepassWithoutNormalsWarnsAndBuildsWithoutThem) {
  // Has to exist before the descriptor is built, or the warning would be missed.
  const platform::log::CaptureLogs logs;
  const auto made = descriptor(Key::NORMAL_PREPASS, positions_);
  // The missing attribute is not an error: a descriptor still comes back, just without the normals
  // definition.
  EXPECT_EQ(count(def_names(made.vertex.shader_defs), "VERTEX_NORMALS"), 0U);
  std::size_t warnings = 0;
  for (const auto& record : logs.records()) {
    warnings += record.message == "The default normal prepass expects the mesh to have vertex normal attributes." ? 1 : 0;
  }
  // Exactly one, so a warning repeated within a single specialization fails as well.
  EXPECT_EQ(warnings, 1U);
}

TEST_F(PrepassSpecializer, TheCacheQueuesOnePipelinePerKeyAndNamesItselfInErrors) {
  rr::PipelineCache cache(gpu_.device, gpu_.adapter, false);
  kelvra_pbr::prepass::PrepassMeshPipelines pipelines;
  // One specializer serves the first three requests, which leaves the key as the only thing that
  // changes between them.
  const PrepassPipelineSpecializer made = specializer(true, material());
  const auto first = pipelines.specialize(cache, made, key(Key::DEPTH_PREPASS), positions_);
  const auto second = pipelines.specialize(cache, made, key(Key::DEPTH_PREPASS), positions_);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // The same key and the same mesh layout give the same pipeline id, so the second request queued
  // nothing new.
  EXPECT_EQ(*first, *second);
  EXPECT_NE(*pipelines.specialize(cache, made, key(Key::NORMAL_PREPASS), positions_), *first);

  // A material hook's error comes back with the specializer's type.
  auto refusing = std::make_shared<MaterialProperties>(*material());
  // This hook refuses whatever it is given, with an error built by hand that names the tangent
  // attribute.
  refusing->specialize = [](const kelvra_pbr::material::MaterialPipeline&, rr::RenderPipelineDescriptor&,
                            const MeshVertexBufferLayoutRef&,
                            ErasedMaterialPipelineKey) -> platform::base::Expected<void, rr::SpecializedMeshPipelineError> {
    return platform::base::Unexpected(rr::SpecializedMeshPipelineError{
        kelvra_mesh::MissingVertexAttributeError{std::nullopt, Mesh::ATTRIBUTE_TANGENT.id, Mesh::ATTRIBUTE_TANGENT.name}});
  };
  // The key differs from those requested above, so no earlier result can answer for it and the
  // refusing hook has to run.
  const auto failed =
      pipelines.specialize(cache, specializer(true, refusing), key(Key::DEPTH_PREPASS | Key::MAY_DISCARD), positions_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().error.pipeline_type, std::optional<std::string_view>(
                                                    "kelvra_pbr::prepass::PrepassPipelineSpecializer"));
}
