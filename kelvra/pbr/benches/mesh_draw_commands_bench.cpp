// The mesh group and mesh draw of 256 items that share one mesh, recorded into one pass on the null
// device:
// - through the registered draw function (`RenderCommandState`), which fetches the parameters and
//   the view's query item for every item (`DrawFunction`);
// - against calling the untyped steps with inputs fetched once (`UntypedSteps`), the floor the
//   draw function's per-item fetches are measured from.

#include "kelvra_pbr/render/mesh_draw_commands.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::mesh::draw_commands_bench {

namespace gpu = platform::gpu;
namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
using kelvra_render::MainEntity;
using kelvra_render::mesh::RenderMesh;
using MeshAllocator = kelvra_render::mesh::allocator::MeshAllocator;
using MeshId = kelvra_asset::AssetId<kelvra_mesh::Mesh>;

// Used for the number of entities, and so of draws per pass, and for the item count reported by
// both benchmarks.
constexpr std::uint32_t ITEMS = 256;

// Supplies the members that the draw code asks of a phase item. One entity serves as both render
// and main entity, which works because `BenchWorld` keys its mesh instances by that same entity.
class BenchItem {
 public:
  explicit BenchItem(kelvra_ecs::Entity entity) : entity_(entity) {}
  [[nodiscard]] kelvra_ecs::Entity entity() const noexcept { return entity_; }
  [[nodiscard]] MainEntity main_entity() const noexcept { return MainEntity{entity_}; }
  [[nodiscard]] rp::DrawFunctionId draw_function() const noexcept { return 0; }
  [[nodiscard]] platform::base::Range<std::uint32_t>& batch_range() noexcept { return range_; }
  [[nodiscard]] const platform::base::Range<std::uint32_t>& batch_range() const noexcept { return range_; }
  [[nodiscard]] rp::ExtraIndex extra_index() const { return rp::ExtraIndex::none(); }
  [[nodiscard]] rp::ExtraIndex& extra_index_mut() noexcept { return extra_; }

 private:
  kelvra_ecs::Entity entity_;
  // A range of one instance, so each item is a draw of its own and nothing is merged.
  platform::base::Range<std::uint32_t> range_{0, 1};
  rp::ExtraIndex extra_ = rp::ExtraIndex::none();
};

// The vertex stage reads only the vertex index, so the pipeline needs neither vertex buffer
// layouts nor bind groups. The three points of a triangle would be (0, 0), (1, 0) and (2, 0), all
// on one line; the picture is of no interest here, only the recording.
constexpr const char* TRIANGLE = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i), 0.0, 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";

// Holds everything needed to record a pass: the world with the resources the draw steps read, the
// render target, the pipeline and the items. Both benchmarks build it the same way, so their
// difference lies in how the steps are called.
struct BenchWorld {
  kelvra_render::renderer::RenderAdapter adapter;
  kelvra_render::renderer::RenderDevice device;
  kelvra_ecs::World world;
  gpu::TextureView target;
  // Optional because it can only be created at the end of the constructor body; it is set from
  // then on, and `record` dereferences it without a check.
  std::optional<rr::RenderPipeline> pipeline;
  std::vector<BenchItem> items;
  kelvra_ecs::Entity view;
  rp::DrawFunctionId id = 0;

  // The adapter is needed first to request the device, and the constructor then takes both. The
  // result is constructed directly in the caller's variable.
  static BenchWorld make() {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    const auto adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
    auto made = adapter.request_device({});
    return BenchWorld(kelvra_render::renderer::RenderAdapter(adapter), kelvra_render::renderer::RenderDevice(made->first));
  }

  BenchWorld(kelvra_render::renderer::RenderAdapter render_adapter, kelvra_render::renderer::RenderDevice render_device)
      : adapter(std::move(render_adapter)), device(std::move(render_device)) {
    // Passed as an lvalue, so the member stays usable for creating the buffers, groups and
    // pipeline below.
    world.insert_resource(device);
    world.insert_resource(rp::DrawFunctions<BenchItem>{});
    world.insert_resource(skin::SkinUniforms(device));
    world.insert_resource(morph::MorphIndices{});
    world.insert_resource(lightmap::RenderLightmaps{});
    world.insert_resource(kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers{});
    world.insert_resource(rr::PipelineCache(device, adapter, false));
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{});

    const MeshId mesh_id(kelvra_asset::AssetIndex{0, 1});
    // `false` selects the CPU form, which the dereference of `cpu()` in the loop relies on.
    RenderMeshInstances instances(false);
    for (std::uint32_t i = 0; i < ITEMS; ++i) {
      // Indexing the map creates a default instance record, and only its mesh id is filled in. All
      // 256 records name the same mesh.
      const kelvra_ecs::Entity entity = world.spawn_empty().id();
      (*instances.cpu())[MainEntity{entity}].shared.mesh_asset_id = mesh_id;
      items.emplace_back(entity);
    }
    world.insert_resource(std::move(instances));
    auto layout = std::make_shared<kelvra_mesh::MeshVertexBufferLayout>();
    layout->attribute_ids.emplace_back(0);
    kelvra_render::render_asset::RenderAssets<RenderMesh> meshes;
    meshes.insert(mesh_id, RenderMesh{4, std::nullopt, {}, 0, kelvra_mesh::MeshVertexBufferLayoutRef(std::move(layout))});
    world.insert_resource(std::move(meshes));
    MeshAllocator allocator;
    // The slab is put together by hand around a real vertex buffer, so no mesh data has to be
    // uploaded before the draws can find their buffer.
    kelvra_render::mesh::allocator::GeneralSlab slab{
        platform::base::RangeAllocator(64),
        or_panic(device.create_buffer({"vertices", 256, gpu::BufferUsages::VERTEX, false})),
        {},
        {},
        kelvra_render::mesh::allocator::ElementLayout::vertex(16),
        64};
    // Entered before the slab is moved into the allocator, since the local `slab` is spent after
    // that.
    slab.written_ranges.emplace(mesh_id, kelvra_render::mesh::allocator::SlabAllocation{{0, 0}, 4});
    allocator.slabs.emplace(kelvra_render::mesh::allocator::SlabId{0}, std::move(slab));
    // Closes the chain from mesh id to slab 0 to the mesh's written range. The same mesh id and
    // slab id must appear in all three entries, or the draw would not find its vertices.
    allocator.vertex_slab_of_mesh[mesh_id] = kelvra_render::mesh::allocator::SlabId{0};
    world.insert_resource(std::move(allocator));
    const gpu::BindGroupLayout group_layout = device.gpu_device().create_bind_group_layout({"model", {}});
    MeshPhaseBindGroups groups;
    // Only the model-only group is filled. The skin, morph and lightmap resources hold nothing for
    // these entities, so they have no need of another group.
    groups.model_only_group = rr::BindGroup(device.gpu_device().create_bind_group({"model", group_layout, {}}));
    world.insert_resource(MeshBindGroups{MeshBindGroups::Cpu{std::move(groups)}});

    view = world.spawn_empty().id();
    // Needs the `DrawFunctions<BenchItem>` resource inserted above. The steps run in the order
    // listed, bind group before draw, and the returned id is what `BM_DrawFunction` uses to fetch
    // the function.
    id = rp::add_render_command<BenchItem, SetMeshBindGroup<2>, DrawMesh>(world);

    gpu::TextureDescriptor texture;
    texture.label = "target";
    texture.size = {4, 4, 1};
    // Must equal the format of the pipeline's color target below, because a pipeline can only be
    // used in a pass whose attachment formats match its own.
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    target = device.gpu_device().create_texture(texture).create_view({});
    const auto module = device.gpu_device().create_shader_module({"mesh", gpu::ShaderSource::from_wgsl(TRIANGLE)});
    gpu::RenderPipelineDescriptor d;
    d.label = "mesh";
    // The layout is empty because the shader declares no bindings.
    d.layout = device.gpu_device().create_pipeline_layout({"mesh", {}, {}});
    d.vertex.module = module;
    d.fragment = gpu::FragmentState{
        module,
        std::nullopt,
        {},
        {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}};
    pipeline.emplace(rr::RenderPipelineId::next(), device.gpu_device().create_render_pipeline(d));
  }

  // Records one pass that starts with the pipeline and runs `body` on it.
  template <class Body>
  void record(Body&& body) {
    // A fresh pass and encoder are made on every call, so their cost is part of both benchmarks
    // and is spread over 256 items.
    gpu::RenderPassDescriptor descriptor;
    descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
    const auto encoder = device.gpu_device().create_command_encoder();
    {
      // The inner scope ends the pass before `finish()` is called, as an encoder can't be finished
      // while a pass on it is still open.
      rp::TrackedRenderPass pass(device, encoder.begin_render_pass(descriptor));
      // Set in every pass, because a pass doesn't inherit the pipeline of an earlier one.
      pass.set_render_pipeline(*pipeline);
      body(pass);
    }
    // The finished command buffer is handed to the benchmark library and not submitted, so only
    // recording is timed.
    benchmark::DoNotOptimize(encoder.finish());
  }
};

void BM_DrawFunction(benchmark::State& state) {
  BenchWorld w = BenchWorld::make();
  for (auto _ : state) {
    w.record([&](rp::TrackedRenderPass& pass) {
      // The write guard lives until the lambda returns, which keeps the `draw` reference below
      // valid for all items. Taking it, preparing and fetching the function happen once per pass,
      // not once per item.
      auto functions = w.world.resource<rp::DrawFunctions<BenchItem>>().write();
      // Comes before the first draw, so the draw functions are brought up to date with the world
      // they then read from.
      functions->prepare(w.world);
      rp::Draw<BenchItem>& draw = *functions->get(w.id);
      for (const BenchItem& item : w.items) benchmark::DoNotOptimize(draw.draw(w.world, pass, w.view, item));
    });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ITEMS);
}
BENCHMARK(BM_DrawFunction);

void BM_UntypedSteps(benchmark::State& state) {
  BenchWorld w = BenchWorld::make();
  const kelvra_ecs::World& world = w.world;
  // Both input structs are filled once, before the timed loop, from resources that stay in place
  // while it runs. Nothing may replace these resources in the meantime.
  const MeshBindGroupInputs groups{world.resource<kelvra_render::renderer::RenderDevice>(),
                                   &world.resource<MeshBindGroups>(),
                                   world.resource<RenderMeshInstances>(),
                                   world.resource<skin::SkinUniforms>(),
                                   world.resource<morph::MorphIndices>(),
                                   world.resource<lightmap::RenderLightmaps>(),
                                   world.resource<kelvra_render::render_asset::RenderAssets<RenderMesh>>()};
  const DrawMeshInputs draws{world.resource<kelvra_render::render_asset::RenderAssets<RenderMesh>>(),
                             world.resource<RenderMeshInstances>(),
                             world.resource<kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers>(),
                             world.resource<rr::PipelineCache>(),
                             world.resource<MeshAllocator>(),
                             nullptr,
                             world.resource<kelvra_render::batching::GpuPreprocessingSupport>()};
  // The run-time counterpart of the `BenchItem` template argument that the registered draw
  // function is built with.
  const kelvra_ecs::TypeId phase = kelvra_ecs::type_id<BenchItem>();
  for (auto _ : state) {
    w.record([&](rp::TrackedRenderPass& pass) {
      for (const BenchItem& item : w.items) {
        // Group index 2 matches `SetMeshBindGroup<2>` in the registered function, and the bind
        // group is again set before the draw. The two benchmarks would no longer be comparable if
        // the steps or their order differed.
        benchmark::DoNotOptimize(
            set_mesh_bind_group(2, groups, phase, item.main_entity(), item.extra_index(), false, pass));
        benchmark::DoNotOptimize(
            draw_mesh(draws, false, phase, item.main_entity(), item.batch_range(), item.extra_index(), pass));
      }
    });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ITEMS);
}
BENCHMARK(BM_UntypedSteps);

}  // namespace kelvra_pbr::render::mesh::draw_commands_bench
