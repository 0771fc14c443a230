// The volumetric lighting node on the null device: the passes it records per fog volume, the hull,
// pipeline and group-1 layout each volume gets, and the views and volumes it leaves out.

#include "kelvra_pbr/volumetric_fog/node.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"
#include "kelvra_pbr/volumetric_fog/pipeline.hpp"

#include "../render/render_device_support.hpp"
#include "../render/view_node_support.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::volumetric_fog {
namespace {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
namespace rr = kelvra_render::render_resource;
namespace allocator = kelvra_render::mesh::allocator;
using kelvra_ecs::Entity;
using kelvra_mesh::Mesh;
using kelvra_pbr::render::view_node_support::Lines;
using kelvra_render::mesh::RenderMesh;
using kelvra_render::mesh::RenderMeshIndexing;
using kelvra_render::render_asset::RenderAssets;
using kelvra_render::texture::GpuImage;
using kelvra_render::view::Msaa;
using ImageId = kelvra_asset::AssetId<kelvra_image::image::Image>;

// What a test lets each view's two pipelines be: made, or one still waiting for its shader.
enum class Readiness : std::uint8_t { Both, TexturedWaiting, TexturelessWaiting };

// The node's render world: the pipeline resource, two records in the uniform buffer, the plane
// (unindexed, 4 vertices at slots 3..7 of "plane vertices") and the cube (indexed, 36 indices at
// 6..42 of "cube indices", vertices at slots 2..26 of "cube vertices") in the mesh slabs and
// prepared, a prepared 3D density image and one that is still loading.
class NodeWorld : public kelvra_pbr::render::view_node_support::ViewNodeWorld {
 public:
  NodeWorld() {
    world.insert_resource(VolumetricFogPipeline::create(
        gpu.device, kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts(gpu.device, gpu.adapter),
        shader_));
    world.insert_resource(VolumetricFogUniformBuffer{});
    world.insert_resource(RenderAssets<GpuImage>{});
    world.insert_resource(RenderAssets<RenderMesh>{});
    world.insert_resource(allocator::MeshAllocator{});
    world.insert_resource(FogAssets{kelvra_asset::Handle<Mesh>(platform::base::Uuid::from_u128(0x91A4E)),
                                    kelvra_asset::Handle<Mesh>(platform::base::Uuid::from_u128(0xC0BE))});
    runner_.emplace(render::VolumetricFogNode{}, world);

    add_hull(plane(), std::nullopt, 3, 4);
    add_hull(cube(), 36, 2, 24);
    world.resource_mut<RenderAssets<GpuImage>>().insert(DENSITY, density_image());

    gpu::BindGroupLayoutDescriptor view_layout{"view", {}};
    for (std::uint32_t binding = 0; binding < kelvra_pbr::render::view_node_support::VIEW_OFFSETS.size();
         ++binding) {
      view_layout.entries.push_back({binding, gpu::ShaderStages::VERTEX | gpu::ShaderStages::FRAGMENT,
                                     gpu::BindingType::uniform_buffer(true, std::uint64_t{16}),
                                     std::nullopt});
    }
    view_layout_.emplace(gpu.device.gpu_device().create_bind_group_layout(view_layout));
  }

  static constexpr ImageId DENSITY{platform::base::Uuid::from_u128(0xDE5)};
  static constexpr ImageId LOADING{platform::base::Uuid::from_u128(0x10AD)};

  [[nodiscard]] kelvra_asset::AssetId<Mesh> plane() { return world.resource<FogAssets>().plane_mesh.id(); }
  [[nodiscard]] kelvra_asset::AssetId<Mesh> cube() { return world.resource<FogAssets>().cube_mesh.id(); }

  // Writes `count` records, giving the uniform buffer its GPU buffer; answers their offsets.
  std::vector<std::uint32_t> write_records(std::size_t count) {
    auto writer =
        world.resource_mut<VolumetricFogUniformBuffer>().buffer.get_writer(count, gpu.device, gpu.queue);
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < count; ++i) offsets.push_back(writer->write(VolumetricFogUniform{}));
    return offsets;
  }

  // The two pipelines of a view with or without MSAA: stand-ins whose group 0 takes the six view
  // offsets and whose group 1 is the layout the real pipeline would use, "textureless <index>" and
  // "textured <index>".
  ViewVolumetricFogPipelines pipelines(bool multisampled, Readiness readiness = Readiness::Both) {
    const std::uint8_t index = multisampled ? 1 : 0;
    return {queue_pipeline("textureless", index, readiness != Readiness::TexturelessWaiting),
            queue_pipeline("textured", index | 2U, readiness != Readiness::TexturedWaiting)};
  }

  // A view named `name` with `msaa` (its depth texture multisampled to match), the given pipelines
  // and fog volumes.
  Entity view(const std::string& name, Msaa msaa, ViewVolumetricFogPipelines pipelines,
              std::vector<ViewFogVolume> volumes) {
    auto entity = world.spawn(view_offsets());
    entity.insert(std::tuple{mesh_view_bind_group(), view_target(name), depth_texture(name, msaa.samples()),
                             msaa, pipelines, ViewVolumetricFog{std::move(volumes)}});
    return entity.id();
  }

  void compile() {
    world.resource_mut<rr::PipelineCache>().set_shader(
        shader_.id(), kelvra_shader::Shader::from_wgsl(kelvra_pbr::render::view_node_support::STAND_IN_SOURCE,
                                                       "hull.wgsl"));
    ViewNodeWorld::compile();
  }

  Lines run(Entity view, Lines* created = nullptr, Lines* spans = nullptr) {
    return ViewNodeWorld::run(*runner_, view, created, spans);
  }

 private:
  // Places `mesh` in slabs of its own: `vertex_count` vertices from slot `first_vertex`, and with
  // `index_count` that many indices from element 6; and prepares it.
  void add_hull(kelvra_asset::AssetId<Mesh> mesh, std::optional<std::uint32_t> index_count,
                std::uint32_t first_vertex, std::uint32_t vertex_count) {
    RenderMesh prepared{vertex_count, std::nullopt, {}, 0, hull_layout()};
    if (index_count)
      prepared.indexing.value = RenderMeshIndexing::Indexed{*index_count, gpu::IndexFormat::Uint16};
    world.resource_mut<RenderAssets<RenderMesh>>().insert(mesh, std::move(prepared));

    auto& slabs = world.resource_mut<allocator::MeshAllocator>();
    const bool is_plane = mesh == plane();
    const auto add_slab = [&](const std::string& label, gpu::BufferUsages usage,
                              allocator::ElementLayout element, std::uint32_t first_slot,
                              std::uint32_t slot_count) {
      allocator::GeneralSlab slab{platform::base::RangeAllocator(64),
                                  or_panic(gpu.device.create_buffer({label, 64 * element.slot_size(), usage, false})),
                                  {},
                                  {},
                                  element,
                                  64};
      slab.written_ranges.emplace(mesh, allocator::SlabAllocation{{first_slot, 0}, slot_count});
      const allocator::SlabId id{static_cast<std::uint32_t>(slabs.slabs.size())};
      slabs.slabs.emplace(id, std::move(slab));
      return id;
    };
    const std::string name = is_plane ? "plane" : "cube";
    slabs.vertex_slab_of_mesh[mesh] =
        add_slab(name + " vertices", gpu::BufferUsages::VERTEX, allocator::ElementLayout::vertex(32),
                 first_vertex, vertex_count);
    if (index_count) {
      // Two indices to a slot: slots 3.. hold elements 6..
      slabs.index_slab_of_mesh[mesh] =
          add_slab(name + " indices", gpu::BufferUsages::INDEX,
                   allocator::ElementLayout::index(gpu::IndexFormat::Uint16), 3, *index_count / 2);
    }
  }

  // The hulls' layout: positions, then normals.
  static kelvra_mesh::MeshVertexBufferLayoutRef hull_layout() {
    kelvra_mesh::MeshVertexBufferLayout layout;
    layout.attribute_ids = {Mesh::ATTRIBUTE_POSITION.id, Mesh::ATTRIBUTE_NORMAL.id};
    layout.layout = gpu::VertexBufferLayout{
        32,
        gpu::VertexStepMode::Vertex,
        {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Float32x3, 16, 1}}};
    return kelvra_mesh::MeshVertexBufferLayoutRef(
        std::make_shared<const kelvra_mesh::MeshVertexBufferLayout>(std::move(layout)));
  }

  GpuImage density_image() {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "density";
    descriptor.size = {4, 4, 4};
    descriptor.dimension = gpu::TextureDimension::D3;
    descriptor.format = gpu::TextureFormat::Rgba8Unorm;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    rr::Texture texture = or_panic(gpu.device.create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    view.label = "density";
    view.dimension = gpu::TextureViewDimension::D3;
    rr::TextureView texture_view(texture.value().create_view(view));
    gpu::SamplerDescriptor sampler;
    sampler.label = "density sampler";
    sampler.mag_filter = gpu::FilterMode::Linear;
    sampler.min_filter = gpu::FilterMode::Linear;
    return GpuImage{std::move(texture), std::move(texture_view),
                    descriptor.format,  or_panic(gpu.device.create_sampler(sampler)),
                    descriptor.size,    1};
  }

  kelvra_render::view::ViewDepthTexture depth_texture(const std::string& name, std::uint32_t samples) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = name + " depth";
    descriptor.size = {4, 4, 1};
    descriptor.sample_count = samples;
    descriptor.format = gpu::TextureFormat::Depth32Float;
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
    rr::Texture texture = or_panic(gpu.device.create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    view.label = name + " depth";
    rr::TextureView texture_view(texture.value().create_view(view));
    return kelvra_render::view::ViewDepthTexture({std::move(texture), std::move(texture_view)}, 0.0F);
  }

  // Queues "<label> <layout index>" over the view stand-in and group-1 layout `index`, reading the
  // hull's positions; with `ready` false its shader never arrives.
  rr::CachedRenderPipelineId queue_pipeline(const std::string& label, std::uint8_t index, bool ready) {
    rr::RenderPipelineDescriptor descriptor;
    descriptor.label = label + " " + std::to_string(index);
    descriptor.layout = {*view_layout_,
                         world.resource<VolumetricFogPipeline>().volumetric_view_bind_group_layouts[index]};
    const kelvra_asset::Handle<kelvra_shader::Shader> shader =
        ready ? shader_
              : kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(0x3A171));
    descriptor.vertex.shader = shader;
    descriptor.vertex.buffers = {
        gpu::VertexBufferLayout{32, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}}};
    rr::FragmentState fragment;
    fragment.shader = shader;
    fragment.targets.emplace_back(
        gpu::ColorTargetState{gpu::TextureFormat::Rgba8UnormSrgb, std::nullopt, gpu::ColorWrites::ALL});
    descriptor.fragment = std::move(fragment);
    return world.resource<rr::PipelineCache>().queue_render_pipeline(std::move(descriptor));
  }

  std::optional<rg::ViewNodeRunner<render::VolumetricFogNode>> runner_;
  std::optional<rr::BindGroupLayout> view_layout_;
  kelvra_asset::Handle<kelvra_shader::Shader> shader_{platform::base::Uuid::from_u128(0x4011)};
};

const std::string OFFSETS_LINE =
    "set_bind_group 0 'mesh_view_bind_group' offsets [256, 512, 768, 1024, 1280, 1536]";

TEST(VolumetricFogNode, OnePassPerVolumeInTheDebugGroupThePlaneFromInsideTheCubeFromOutside) {
  NodeWorld env;
  const std::vector<std::uint32_t> offsets = env.write_records(2);
  ASSERT_GT(offsets[1], 0U);
  const Entity view = env.view(
      "view", Msaa::Off, env.pipelines(false),
      {ViewFogVolume{std::nullopt, offsets[0], false}, ViewFogVolume{std::nullopt, offsets[1], true}});
  EXPECT_TRUE(env.run(view).empty()) << "the pipelines are still compiling";
  env.compile();

  Lines created;
  Lines spans;
  const std::string pass = "begin_render_pass 'volumetric lighting pass' color[0] 'view main a' load store";
  EXPECT_EQ(
      env.run(view, &created, &spans),
      (Lines{
          "push_debug_group 'volumetric_lighting'",
          // Inside the first volume: the plane, unindexed.
          pass, "set_vertex_buffer 0 'plane vertices' 0..2048", "set_pipeline 'textureless 0'", OFFSETS_LINE,
          "set_bind_group 1 (unlabelled) offsets [0]", "draw vertices 3..7 instances 0..1", "end_render_pass",
          // Outside the second: the cube, indexed from its slab's first element.
          pass, "set_vertex_buffer 0 'cube vertices' 0..2048", "set_pipeline 'textureless 0'", OFFSETS_LINE,
          "set_bind_group 1 (unlabelled) offsets [" + std::to_string(offsets[1]) + "]",
          "set_index_buffer 'cube indices' uint16 0..256",
          "draw_indexed indices 6..42 base_vertex 2 instances 0..1", "end_render_pass", "pop_debug_group"}));
  // Group 1 is made anew for each volume, over the record and the depth texture only.
  EXPECT_EQ(created,
            (Lines{"create_bind_group (unlabelled) entries 2", "create_bind_group (unlabelled) entries 2"}));
  EXPECT_EQ(spans, (Lines{"volumetric_lighting"}));
}

// Which pipeline and group-1 layout a volume is drawn with, by the view's MSAA and the state of
// the volume's density texture. The stand-in pipelines take only the layout the real one would, so
// a bind group on another layout fails the draw's validation.
TEST(VolumetricFogNode, PipelineAndLayoutFollowMultisamplingAndAPreparedDensityTexture) {
  struct Case {
    const char* name;
    Msaa msaa;
    std::optional<ImageId> density;
    const char* pipeline;
    const char* bind_group;
  };
  const std::vector<Case> cases{
      {"no MSAA, no texture", Msaa::Off, std::nullopt, "textureless 0",
       "create_bind_group (unlabelled) entries 2"},
      {"4x MSAA, prepared texture", Msaa::Sample4, NodeWorld::DENSITY, "textured 3",
       "create_bind_group (unlabelled) entries 4"},
      {"no MSAA, prepared texture", Msaa::Off, NodeWorld::DENSITY, "textured 2",
       "create_bind_group (unlabelled) entries 4"},
      {"no MSAA, texture loading", Msaa::Off, NodeWorld::LOADING, "textureless 0",
       "create_bind_group (unlabelled) entries 2"},
      {"4x MSAA, texture loading", Msaa::Sample4, NodeWorld::LOADING, "textureless 1",
       "create_bind_group (unlabelled) entries 2"},
      {"4x MSAA, no texture", Msaa::Sample4, std::nullopt, "textureless 1",
       "create_bind_group (unlabelled) entries 2"},
  };
  NodeWorld env;
  env.write_records(1);
  std::vector<Entity> views;
  for (const Case& c : cases) {
    views.push_back(
        env.view(c.name, c.msaa, env.pipelines(c.msaa.samples() > 1), {ViewFogVolume{c.density, 0, false}}));
  }
  env.compile();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Lines created;
    const Lines lines = env.run(views[i], &created);
    ASSERT_EQ(lines.size(), 9U);
    // The main texture, single-sampled, also for a multisampled view.
    EXPECT_EQ(lines[1], std::string("begin_render_pass 'volumetric lighting pass' color[0] '") + c.name +
                            " main a' load store");
    EXPECT_EQ(lines[3], std::string("set_pipeline '") + c.pipeline + "'");
    EXPECT_EQ(created, Lines{c.bind_group});
  }
}

TEST(VolumetricFogNode, NothingIsRecordedUntilBothPipelinesAndTheRecordsAreReady) {
  NodeWorld env;
  const std::vector<ViewFogVolume> volume{ViewFogVolume{std::nullopt, 0, false}};
  const Entity textured_waiting =
      env.view("textured waiting", Msaa::Off, env.pipelines(false, Readiness::TexturedWaiting), volume);
  const Entity textureless_waiting =
      env.view("textureless waiting", Msaa::Off, env.pipelines(false, Readiness::TexturelessWaiting), volume);
  const Entity ready = env.view("ready", Msaa::Off, env.pipelines(false), volume);
  const Entity empty = env.view("empty", Msaa::Off, env.pipelines(false), {});
  env.compile();

  // No record has a buffer yet.
  EXPECT_TRUE(env.run(ready).empty());
  env.write_records(1);
  EXPECT_EQ(env.run(ready).size(), 9U);
  // Either pipeline not ready: not even the volumes without a density texture are drawn.
  EXPECT_TRUE(env.run(textured_waiting).empty());
  EXPECT_TRUE(env.run(textureless_waiting).empty());
  // No volumes: the debug group and the span, and no pass.
  Lines spans;
  EXPECT_EQ(env.run(empty, nullptr, &spans),
            (Lines{"push_debug_group 'volumetric_lighting'", "pop_debug_group"}));
  EXPECT_EQ(spans, (Lines{"volumetric_lighting"}));

  // A view lacking its pipelines or its volume list is not the node's.
  const Entity no_pipelines = env.view("no pipelines", Msaa::Off, env.pipelines(false), volume);
  env.world.entity_mut(no_pipelines).remove<ViewVolumetricFogPipelines>();
  const Entity no_volumes = env.view("no volumes", Msaa::Off, env.pipelines(false), volume);
  env.world.entity_mut(no_volumes).remove<ViewVolumetricFog>();
  EXPECT_TRUE(env.run(no_pipelines).empty());
  EXPECT_TRUE(env.run(no_volumes).empty());
}

TEST(VolumetricFogNode, HullsNotYetOnTheGpuSkipTheirVolumeOrEndTheView) {
  NodeWorld env;
  const std::vector<std::uint32_t> offsets = env.write_records(3);
  const ViewFogVolume inside{std::nullopt, offsets[0], false};
  const ViewFogVolume outside{std::nullopt, offsets[1], true};
  const ViewFogVolume also_inside{std::nullopt, offsets[2], false};
  const Entity view = env.view("view", Msaa::Off, env.pipelines(false), {outside, inside, also_inside});
  env.compile();
  const auto passes = [](const Lines& lines) {
    std::vector<std::string> drawn;
    for (const std::string& line : lines)
      if (line.starts_with("set_vertex_buffer") || line.starts_with("draw") || line == "end_render_pass")
        drawn.push_back(line);
    return drawn;
  };

  // The cube without its index slice: its pass ends empty and the planes follow.
  auto& slabs = env.world.resource_mut<allocator::MeshAllocator>();
  const allocator::SlabId cube_indices = slabs.index_slab_of_mesh.at(env.cube());
  slabs.index_slab_of_mesh.erase(env.cube());
  EXPECT_EQ(passes(env.run(view)),
            (Lines{"set_vertex_buffer 0 'cube vertices' 0..2048", "end_render_pass",
                   "set_vertex_buffer 0 'plane vertices' 0..2048", "draw vertices 3..7 instances 0..1",
                   "end_render_pass", "set_vertex_buffer 0 'plane vertices' 0..2048",
                   "draw vertices 3..7 instances 0..1", "end_render_pass"}));
  slabs.index_slab_of_mesh[env.cube()] = cube_indices;

  // The cube not in the slabs: its volume is skipped without a pass.
  const allocator::SlabId cube_vertices = slabs.vertex_slab_of_mesh.at(env.cube());
  slabs.vertex_slab_of_mesh.erase(env.cube());
  Lines lines = env.run(view);
  EXPECT_EQ(passes(lines),
            (Lines{"set_vertex_buffer 0 'plane vertices' 0..2048", "draw vertices 3..7 instances 0..1",
                   "end_render_pass", "set_vertex_buffer 0 'plane vertices' 0..2048",
                   "draw vertices 3..7 instances 0..1", "end_render_pass"}));
  EXPECT_EQ(lines.front(), "push_debug_group 'volumetric_lighting'");
  EXPECT_EQ(lines.back(), "pop_debug_group");
  slabs.vertex_slab_of_mesh[env.cube()] = cube_vertices;

  // The plane in the slabs but not prepared: the view ends at the first plane, the group closed;
  // the cube before it is drawn.
  auto& meshes = env.world.resource_mut<RenderAssets<RenderMesh>>();
  std::optional<RenderMesh> plane = meshes.remove(env.plane());
  ASSERT_TRUE(plane.has_value());
  Lines spans;
  lines = env.run(view, nullptr, &spans);
  EXPECT_EQ(passes(lines),
            (Lines{"set_vertex_buffer 0 'cube vertices' 0..2048",
                   "draw_indexed indices 6..42 base_vertex 2 instances 0..1", "end_render_pass"}));
  EXPECT_EQ(lines.back(), "pop_debug_group");
  EXPECT_EQ(spans, (Lines{"volumetric_lighting"}));
  meshes.insert(env.plane(), std::move(*plane));
  EXPECT_EQ(passes(env.run(view)).size(), 9U);
}

}  // namespace
}  // namespace kelvra_pbr::volumetric_fog
