// The volumetric fog pipeline on the null device: the four group-1 layouts, the pipeline each kind
// of view and volume is specialised into, and which views get their two pipelines each frame.

#include "kelvra_pbr/volumetric_fog/pipeline.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"

#include "../render/render_device_support.hpp"
#include "../render/vertex_layout_support.hpp"

#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::volumetric_fog {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_core_pipeline::prepass::DeferredPrepass;
using kelvra_core_pipeline::prepass::DepthPrepass;
using kelvra_core_pipeline::prepass::MotionVectorPrepass;
using kelvra_core_pipeline::prepass::NormalPrepass;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_mesh::Mesh;
using kelvra_pbr::render::mesh_view_bindings::MeshViewLayoutIndex;
using kelvra_pbr::render::vertex_layout_support::def_names;
using kelvra_pbr::render::vertex_layout_support::layout_of;
using kelvra_render::mesh::RenderMesh;
using kelvra_render::render_asset::RenderAssets;
using kelvra_render::view::Msaa;

// Which prepasses a view has.
struct Prepasses {
  // Each flag is turned into a marker component by `PipelineWorld::view`. The designated order
  // matters too, because the cases below fill this struct by position: `{true, true, false,
  // false}` means depth and normal.
  bool depth = false;
  bool normal = false;
  bool motion_vector = false;
  bool deferred = false;
};

// A render world of a null device with the pipeline resource, its cache, the hull meshes' handles
// and no prepared meshes yet.
struct PipelineWorld {
  // The default member initialisers have already run when this body starts, so `prepare` and
  // `hull_layout` exist here. The system is initialised last, after the resources have been
  // inserted, and the tests can then call `run` straight away.
  PipelineWorld()
      : gpu(kelvra_pbr::render::device_support::null_render_device(
            gpu::null::Preset::Full, {}, gpu::null::preset_limits(gpu::null::Preset::Full))) {
    world.insert_resource(gpu.device);
    world.insert_resource(rr::PipelineCache(gpu.device, gpu.adapter, false));
    // The pipeline is built directly here, so no start-up system has to run first. The shader
    // handle has a fixed id with no shader asset behind it, and the tests just compare the handle.
    world.insert_resource(VolumetricFogPipeline::create(
        gpu.device, kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts(gpu.device, gpu.adapter),
        kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(0xF06))));
    world.insert_resource(rr::SpecializedRenderPipelines<VolumetricFogPipeline>{});
    // Two distinct fixed ids are enough, since `prepare_mesh` looks at nothing but a handle's id.
    // No `Mesh` asset is ever created for them.
    world.insert_resource(FogAssets{kelvra_asset::Handle<Mesh>(platform::base::Uuid::from_u128(0x91A4E)),
                                    kelvra_asset::Handle<Mesh>(platform::base::Uuid::from_u128(0xC0BE))});
    // This starts empty on purpose: a test decides with `prepare_mesh` when a hull becomes
    // available, which is the condition the system waits for.
    world.insert_resource(RenderAssets<RenderMesh>{});
    (void)prepare.initialize(world);
  }

  const VolumetricFogPipeline& pipeline() { return world.resource<VolumetricFogPipeline>(); }
  const FogAssets& fog_assets() { return world.resource<FogAssets>(); }

  // Prepares the hull `mesh` on the GPU with the hull layout.
  void prepare_mesh(const kelvra_asset::Handle<Mesh>& mesh) {
    // The same values serve for the plane and the cube. The part that matters to these tests is
    // `hull_layout`, because the expected pipeline keys are built from it.
    world.resource_mut<RenderAssets<RenderMesh>>().insert(mesh.id(),
                                                          RenderMesh{4, std::nullopt, {}, 0, hull_layout});
  }

  // A view with `msaa` and `prepasses`, with volumetric fog when `fog`.
  Entity view(Msaa msaa, bool hdr, Prepasses prepasses = {}, bool fog = true) {
    kelvra_render::view::ExtractedView extracted;
    extracted.hdr = hdr;
    // The view starts with the components common to all the test views; the prepass markers and
    // the fog settings are separate components, so a false flag leaves the component out
    // altogether.
    auto entity = world.spawn(std::tuple{extracted, msaa});
    if (prepasses.depth) entity.insert(DepthPrepass{});
    if (prepasses.normal) entity.insert(NormalPrepass{});
    if (prepasses.motion_vector) entity.insert(MotionVectorPrepass{});
    if (prepasses.deferred) entity.insert(DeferredPrepass{});
    if (fog) entity.insert(kelvra_light::VolumetricFog{});
    return entity.id();
  }

  // Gives null when the view has no pipelines, which is how the tests see that the system skipped
  // it. The result points at the view's own component, so a value to be compared across two runs
  // must be copied first.
  const ViewVolumetricFogPipelines* pipelines_of(Entity view) {
    return world.entity(view).get<ViewVolumetricFogPipelines>();
  }

  // The id the cache holds for `key`: the one a view got when the system specialised that key.
  rr::CachedRenderPipelineId cached_id(const VolumetricFogPipelineKey& key) {
    // This must be called after the system has run. A key equal to the one the system built finds
    // the existing entry and returns its id, while a key that differs in any part would be
    // specialised afresh and give another id, so the comparison in the test would fail.
    return world.resource_mut<rr::SpecializedRenderPipelines<VolumetricFogPipeline>>().specialize(
        world.resource<rr::PipelineCache>(), pipeline(), key);
  }

  // Members are initialised in the order they are declared and destroyed in reverse, so the device
  // support is there before the world and outlives it, along with the resources made from its
  // device.
  kelvra_pbr::render::device_support::TestRenderDevice gpu;
  World world;
  decltype(kelvra_ecs::into_system<&prepare_volumetric_fog_pipelines>()) prepare =
      kelvra_ecs::into_system<&prepare_volumetric_fog_pipelines>();
  // The hulls' layout: positions, then normals, 16 bytes apart.
  kelvra_mesh::MeshVertexBufferLayoutRef hull_layout =
      layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL});
};

// Checks the layouts twice: through the labels and entry counts the null device records, then
// through the exact entries computed for each key.
TEST(VolumetricFogPipeline, FourGroupOneLayoutsByMultisampleAndDensityBits) {
  PipelineWorld env;
  // Tracing starts after `PipelineWorld` has made its own pipeline, so the recorded calls come
  // from the second `create` below. That call is given the existing mesh view layouts, which keeps
  // their creation out of the trace as well.
  gpu::null::start_trace(env.gpu.device.gpu_device());
  const VolumetricFogPipeline made =
      VolumetricFogPipeline::create(env.gpu.device, env.pipeline().mesh_view_layouts, {});
  std::vector<std::string> labels;
  // Taking the trace yields every recorded call; the prefix ends in a space so that just the
  // layout creations match, not a longer call name that starts the same way.
  for (const std::string& line : gpu::null::take_trace(env.gpu.device.gpu_device())) {
    if (line.starts_with("create_bind_group_layout ")) labels.push_back(line);
  }
  // The comparison is ordered, and the order is that of the key bits: 0 is plain, 1 multisampled,
  // 2 with density texture, 3 with both. The array index used when specialising depends on that
  // order.
  EXPECT_EQ(
      labels,
      (std::vector<std::string>{
          "create_bind_group_layout 'volumetric lighting view bind group layout' entries 2",
          "create_bind_group_layout 'volumetric lighting view bind group layout (multisampled)' entries 2",
          "create_bind_group_layout 'volumetric lighting view bind group layout (density texture)' "
          "entries 4",
          "create_bind_group_layout 'volumetric lighting view bind group layout (multisampled, density "
          "texture)' entries 4"}));

  const gpu::ShaderStages fragment = gpu::ShaderStages::FRAGMENT;
  // Bit 0 chooses a multisampled depth texture and bit 1 adds the density texture with its
  // sampler. For bits 3, binding 1 is multisampled and bindings 2 and 3 are present, which makes
  // the 4 entries named in the last label.
  for (std::uint8_t bits = 0; bits < VolumetricFogBindGroupLayoutKey::COUNT; ++bits) {
    SCOPED_TRACE(int{bits});
    const bool multisampled = (bits & 1U) != 0;
    std::vector<gpu::BindGroupLayoutEntry> expected{
        {0, gpu::ShaderStages::VERTEX | fragment, gpu::BindingType::uniform_buffer(true, 288), std::nullopt},
        {1, fragment,
         gpu::BindingType::texture(gpu::TextureSampleType::Depth, gpu::TextureViewDimension::D2,
                                   multisampled),
         std::nullopt}};
    // The density volume is a 3D texture and is not multisampled, whatever bit 0 says. Its two
    // bindings come after the shared ones, so bindings 0 and 1 keep their numbers in all four
    // layouts.
    if ((bits & 2U) != 0) {
      expected.push_back(
          {2, fragment,
           gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D3, false),
           std::nullopt});
      expected.push_back(
          {3, fragment, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt});
    }
    EXPECT_EQ(volumetric_view_bind_group_layout_entries(VolumetricFogBindGroupLayoutKey{bits}), expected);
  }
  // Each index has a layout of its own.
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t b = a + 1; b < 4; ++b)
      EXPECT_NE(made.volumetric_view_bind_group_layouts[a].id, made.volumetric_view_bind_group_layouts[b].id);
}

// The two pipelines of each kind of view: the key the system gives it and the descriptor that key
// specialises into.
TEST(VolumetricFogPipeline, EachViewKindGetsTheKeysAndDescriptorsOfItsTwoPipelines) {
  // One kind of view with the results expected for it. The textureless and textured pipelines
  // share all of these values, and the loop adds what the density texture changes.
  struct Case {
    const char* name;
    Msaa msaa;
    bool hdr;
    Prepasses prepasses;
    // The expected mesh view layout index, a sum of bits: 1 multisampled, 2 depth, 4 normal, 8
    // motion vectors, 16 deferred. The first case gives 1 + 2 + 4 = 7 and the third 1 + 8 + 16 =
    // 25.
    std::uint8_t index;
    gpu::TextureFormat format;
    // The shader definitions without `DENSITY_TEXTURE`, in the order the descriptor lists them,
    // since they are compared as vectors.
    std::vector<std::string> defs;
  };
  const std::vector<Case> cases{
      {"4x MSAA, depth and normal prepasses, SDR",
       Msaa::Sample4,
       false,
       {true, true, false, false},
       7,
       gpu::TextureFormat::Rgba8UnormSrgb,
       {"SHADOW_FILTER_METHOD_HARDWARE_2X2", "MULTISAMPLED"}},
      {"HDR without prepasses",
       Msaa::Off,
       true,
       {},
       0,
       gpu::TextureFormat::Rgba16Float,
       {"SHADOW_FILTER_METHOD_HARDWARE_2X2"}},
      {"motion vectors and deferred, 2x MSAA",
       Msaa::Sample2,
       false,
       {false, false, true, true},
       25,
       gpu::TextureFormat::Rgba8UnormSrgb,
       {"SHADOW_FILTER_METHOD_HARDWARE_2X2", "MULTISAMPLED"}},
  };
  PipelineWorld env;
  // Preparing the plane alone is enough for a view to get both its pipelines; the cube stays
  // unprepared throughout this test.
  env.prepare_mesh(env.fog_assets().plane_mesh);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The world is shared by all the cases, so views of earlier cases are still there when the
    // system runs again. Each case reads the component of its own new view.
    const Entity view = env.view(c.msaa, c.hdr, c.prepasses);
    ASSERT_TRUE(env.prepare.run(env.world));
    const ViewVolumetricFogPipelines* ids = env.pipelines_of(view);
    ASSERT_NE(ids, nullptr);
    EXPECT_NE(ids->textureless, ids->textured);

    // The zero is spelled as `std::uint8_t` so that the braces do not hold a narrowing conversion
    // from `int`.
    const VolumetricFogPipelineKeyFlags flags{c.hdr ? VolumetricFogPipelineKeyFlags::HDR : std::uint8_t{0}};
    const VolumetricFogPipelineKey textureless{MeshViewLayoutIndex{c.index}, env.hull_layout, flags};
    // The second key differs from the first in one flag bit. The mesh view layout, the vertex
    // layout and the HDR flag stay equal, so differing ids come from the density texture alone.
    VolumetricFogPipelineKey textured = textureless;
    textured.flags.bits |= VolumetricFogPipelineKeyFlags::DENSITY_TEXTURE;
    EXPECT_EQ(env.cached_id(textureless), ids->textureless);
    EXPECT_EQ(env.cached_id(textured), ids->textured);

    // Group 1 depends on just the multisample bit of the mesh view index and on the density
    // texture. Index 7 gives layouts 1 and 3, and index 0 gives layouts 0 and 2.
    const std::uint8_t multisampled = c.index & 1U;
    for (const auto& [key, layout] : {std::pair{textureless, multisampled},
                                      std::pair{textured, static_cast<std::uint8_t>(multisampled | 2U)}}) {
      SCOPED_TRACE(int{layout});
      // Specialises the key directly, without the cache, so that the descriptor itself can be
      // inspected field by field.
      const rr::RenderPipelineDescriptor d = env.pipeline().specialize(key);
      EXPECT_EQ(d.label, std::optional<std::string>("volumetric lighting pipeline"));
      ASSERT_EQ(d.layout.size(), 2U);
      // Group 0 is the mesh view layout chosen by the full index, prepass bits included, whereas
      // group 1 is chosen by the two low bits computed above.
      EXPECT_EQ(d.layout[0].id,
                env.pipeline().mesh_view_layouts[MeshViewLayoutIndex{c.index}].main_layout.id);
      EXPECT_EQ(d.layout[1].id, env.pipeline().volumetric_view_bind_group_layouts[layout].id);
      EXPECT_TRUE(d.push_constant_ranges.empty());
      std::vector<std::string> defs = c.defs;
      // The density definition is expected last, after the multisample one if there is any, and in
      // both shader stages.
      if ((layout & 2U) != 0) defs.emplace_back("DENSITY_TEXTURE");
      EXPECT_EQ(def_names(d.vertex.shader_defs), defs);
      EXPECT_EQ(d.vertex.shader, env.pipeline().shader);
      EXPECT_FALSE(d.vertex.entry_point.has_value());
      // Only the hull's positions, at location 0 with the mesh's stride.
      EXPECT_EQ(d.vertex.buffers,
                (std::vector<gpu::VertexBufferLayout>{
                    {32, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}}}));
      EXPECT_EQ(d.primitive,
                (gpu::PrimitiveState{gpu::PrimitiveTopology::TriangleList, std::nullopt, gpu::FrontFace::Ccw,
                                     gpu::Face::Back, false, gpu::PolygonMode::Fill, false}));
      // The pass has no depth attachment. Scene depth reaches the shader as the texture at binding
      // 1 of group 1.
      EXPECT_FALSE(d.depth_stencil.has_value());
      // One sample also for the multisampled views: the pass draws into the resolved main texture.
      EXPECT_EQ(d.multisample, (gpu::MultisampleState{1, ~0ULL, false}));
      EXPECT_FALSE(d.zero_initialize_workgroup_memory);
      ASSERT_TRUE(d.fragment.has_value());
      EXPECT_EQ(d.fragment->shader, env.pipeline().shader);
      EXPECT_FALSE(d.fragment->entry_point.has_value());
      EXPECT_EQ(def_names(d.fragment->shader_defs), defs);
      // Scattered light added over the scene, which the fog's opacity dims; the target's alpha kept.
      const gpu::BlendState blend{
          {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
          {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
      // With the blend above, a scene value of 0.8 under fog of colour 0.3 and alpha 0.25 becomes
      // 0.3 + 0.8 × (1 − 0.25) = 0.9. The alpha equation takes 0 of the source and 1 of the
      // target. The format follows the view's HDR setting.
      EXPECT_EQ(d.fragment->targets, (std::vector<std::optional<gpu::ColorTargetState>>{
                                         gpu::ColorTargetState{c.format, blend, gpu::ColorWrites::ALL}}));
    }
  }
}

// Follows the same four views over several runs: without the plane, with it, and after one view's
// key has changed.
TEST(VolumetricFogPipeline, ViewsGetTheirPipelinesOnceThePlaneIsOnTheGpuEqualKeysSharingThem) {
  PipelineWorld env;
  const Entity first = env.view(Msaa::Sample4, false);
  const Entity twin = env.view(Msaa::Sample4, false);
  const Entity hdr = env.view(Msaa::Sample4, true);
  // Equal to `first` apart from the missing fog component, so any difference in outcome is due to
  // that component.
  const Entity no_fog = env.view(Msaa::Sample4, false, {}, false);

  // Neither the plane nor the cube is prepared, then only the cube: no view is touched.
  ASSERT_TRUE(env.prepare.run(env.world));
  // The cube alone must not release the system, which shows that the plane is the mesh being
  // waited for.
  env.prepare_mesh(env.fog_assets().cube_mesh);
  ASSERT_TRUE(env.prepare.run(env.world));
  for (const Entity view : {first, twin, hdr, no_fog}) EXPECT_EQ(env.pipelines_of(view), nullptr);

  env.prepare_mesh(env.fog_assets().plane_mesh);
  ASSERT_TRUE(env.prepare.run(env.world));
  ASSERT_NE(env.pipelines_of(first), nullptr);
  ASSERT_NE(env.pipelines_of(twin), nullptr);
  ASSERT_NE(env.pipelines_of(hdr), nullptr);
  EXPECT_EQ(env.pipelines_of(no_fog), nullptr);
  // Both views lead to the same pair of keys, so both ids agree, even though each view has a
  // component of its own.
  EXPECT_EQ(*env.pipelines_of(first), *env.pipelines_of(twin));
  EXPECT_NE(env.pipelines_of(first)->textureless, env.pipelines_of(hdr)->textureless);
  EXPECT_NE(env.pipelines_of(first)->textured, env.pipelines_of(hdr)->textured);

  // Later frames look the same keys up again; a view whose key changed gets new ids.
  const ViewVolumetricFogPipelines before = *env.pipelines_of(first);
  // Inserting again replaces the component. The twin's layout index drops from 1 to 0, while its
  // flags stay the same.
  env.world.entity_mut(twin).insert(Msaa{Msaa::Off});
  ASSERT_TRUE(env.prepare.run(env.world));
  EXPECT_EQ(*env.pipelines_of(first), before);
  EXPECT_NE(env.pipelines_of(twin)->textureless, before.textureless);
  // The twin now has index 0 without HDR and the third view index 1 with HDR, so the new id must
  // not coincide with that one either.
  EXPECT_NE(env.pipelines_of(twin)->textureless, env.pipelines_of(hdr)->textureless);
}

TEST(VolumetricFogPipeline, AHullWithoutPositionsOrAnIndexPastTheLayoutsStopsTheProgram) {
  PipelineWorld env;
  // The index and flags are defaults that are valid in themselves, which leaves the missing
  // position attribute as the cause of the panic.
  const VolumetricFogPipelineKey no_positions{MeshViewLayoutIndex{}, layout_of({Mesh::ATTRIBUTE_NORMAL}), {}};
  EXPECT_EQ(platform::testing::panic_text([&] { (void)env.pipeline().specialize(no_positions); }),
            "Failed to get vertex layout for volumetric fog hull");
  // The layouts are indexed from 0 to 63, so 64 is the first index past the end. This key has
  // positions, so the bounds check is what stops it.
  const VolumetricFogPipelineKey beyond{MeshViewLayoutIndex{64}, env.hull_layout, {}};
  EXPECT_EQ(platform::testing::panic_text([&] { (void)env.pipeline().specialize(beyond); }),
            "index out of bounds: the len is 64 but the index is 64");
}

}  // namespace
}  // namespace kelvra_pbr::volumetric_fog
