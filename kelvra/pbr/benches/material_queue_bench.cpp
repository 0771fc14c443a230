// The material queueing and the material draw of 10,000 mesh entities on the null device:
// - `QueueSteadyFrame`: a frame of `queue_material_meshes` after the first, every entity unchanged
//   (the phases reset as the extraction does), against `TwoFindsPerEntity`, a loop making only the
//   view-cache find and one cache find per entity: the floor of the steady path.
// - `MaterialDrawFunction`: 10,000 opaque items through the registered material draw function,
//   against `MaterialDrawSteps`, a loop making the same finds and binds with every input fetched
//   once.

#include "kelvra_pbr/material/draw.hpp"
#include "kelvra_pbr/material/queue.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::material::queue_bench {

namespace core_3d = kelvra_core_pipeline::core_3d;
namespace gpu = platform::gpu;
namespace mbg = kelvra_pbr::material_bind_groups;
namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
using kelvra_render::MainEntity;
using kelvra_render::mesh::RenderMesh;
using MeshId = kelvra_asset::AssetId<kelvra_mesh::Mesh>;

constexpr std::uint32_t ENTITIES = 10'000;

// An empty tag: its type id files the bind-group allocator, and it types the material's asset id.
struct BenchMaterial {};
// Equality and hash rest on the same word, so equal keys hash alike. One default key is enough
// here, as there is one material.
struct BenchMaterialKey {
  std::uint64_t word = 0;
  friend bool operator==(BenchMaterialKey, BenchMaterialKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return word; }
};

// Takes its position from the vertex index and reads no vertex attribute, so the pipeline needs no
// vertex buffer layout. The fragment stage writes location 0, matching the single colour target in
// `make_pipeline`.
constexpr const char* BENCH_TRIANGLE = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i), 0.0, 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";

// A render world with 10,000 visible mesh entities of one mesh and one opaque material, one view
// with its groups, and everything both the queueing and the material draw read.
struct MaterialBenchWorld {
  kelvra_render::renderer::RenderAdapter adapter;
  kelvra_render::renderer::RenderDevice device;
  kelvra_ecs::World world;
  gpu::TextureView target;
  // Members are initialized in the order they are declared, so `device` has to stay above this
  // one, whose initializer uses it.
  rr::Buffer uniforms = or_panic(device.create_buffer({"uniforms", 4096, gpu::BufferUsages::UNIFORM, false}));
  kelvra_ecs::Entity view;
  kelvra_render::RetainedViewEntity retained;
  rr::CachedRenderPipelineId pipeline;
  // Ready-made phase items for the two draw benchmarks, one per entity and in spawn order. The
  // queueing benchmark does not read them; it fills the phases in the world instead.
  std::vector<core_3d::Opaque3d> items;
  kelvra_asset::UntypedAssetId material = kelvra_asset::AssetId<BenchMaterial>(kelvra_asset::AssetIndex{0, 1}).untyped();
  MeshId mesh_id = MeshId(kelvra_asset::AssetIndex{0, 1});

  // The adapter and device are made before the object exists because the constructor needs both,
  // and the member initializers already create a buffer on the device.
  static MaterialBenchWorld make() {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    const auto adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
    auto made = adapter.request_device({});
    return MaterialBenchWorld(kelvra_render::renderer::RenderAdapter(adapter),
                              kelvra_render::renderer::RenderDevice(made->first));
  }

  // The order of the body matters: the pipeline id, the view and the draw function id are made
  // first, since the entity loop copies them into its records. Local tables are filled completely
  // and then moved into the world, so anything that needs a table's contents comes before its
  // move.
  MaterialBenchWorld(kelvra_render::renderer::RenderAdapter render_adapter,
                     kelvra_render::renderer::RenderDevice render_device)
      : adapter(std::move(render_adapter)), device(std::move(render_device)) {
    world.insert_resource(device);
    world.insert_resource(rp::DrawFunctions<core_3d::Opaque3d>{});
    world.insert_resource(rp::DrawFunctions<core_3d::AlphaMask3d>{});
    world.insert_resource(rp::DrawFunctions<core_3d::Transmissive3d>{});
    world.insert_resource(rp::DrawFunctions<core_3d::Transparent3d>{});
    world.insert_resource(render::skin::SkinUniforms(device));
    world.insert_resource(render::morph::MorphIndices{});
    world.insert_resource(lightmap::RenderLightmaps{});
    world.insert_resource(kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers{});
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{});
    world.insert_resource(rp::ViewBinnedRenderPhases<core_3d::Opaque3d>{});
    world.insert_resource(rp::ViewBinnedRenderPhases<core_3d::AlphaMask3d>{});
    world.insert_resource(rp::ViewSortedRenderPhases<core_3d::Transmissive3d>{});
    world.insert_resource(rp::ViewSortedRenderPhases<core_3d::Transparent3d>{});
    // Sets `pipeline`, which the batch key and the per-entity cache entries below copy; called
    // after them, it would leave them with a default id.
    make_pipeline();

    // Six offsets, all zero, one for each dynamic binding of the main view group built below.
    view = world.spawn(std::tuple{kelvra_render::view::ViewUniformOffset{0}, render::light::ViewLightsUniformOffset{0},
                                  fog::ViewFogUniformOffset{0}, light_probe::ViewLightProbesUniformOffset{0},
                                  ssr::ViewScreenSpaceReflectionsUniformOffset{0},
                                  light_probe::ViewEnvironmentMapUniformOffset{0}})
               .id();
    // Derived from the spawned view, so it comes after the spawn. It is the key under which the
    // phases and the specialized pipeline cache file this view.
    retained = kelvra_render::RetainedViewEntity{MainEntity{view}};
    const gpu::BindGroupLayout empty_layout = device.gpu_device().create_bind_group_layout({"empty", {}});
    // Makes a real but empty bind group on one shared empty layout. The binds in the draw path
    // then have a valid object to set, with no resources behind it.
    const auto group = [&](const char* label) {
      return rr::BindGroup(device.gpu_device().create_bind_group({label, empty_layout, {}}));
    };
    kelvra_render::view::ExtractedView extracted;
    extracted.retained_view_entity = retained;
    world.entity_mut(view).insert(std::move(extracted));
    // The main view group takes the six dynamic offsets of the view's uniforms.
    gpu::BindGroupLayoutDescriptor view_layout{"view", {}};
    gpu::BindGroupDescriptor view_group{"view", {}, {}};
    // Layout entry and group entry are added in step, so binding numbers agree. Each binding shows
    // 256 bytes from offset 0 of the same buffer, and a dynamic offset is added to that start when
    // the group is set.
    for (std::uint32_t binding = 0; binding < 6; ++binding) {
      view_layout.entries.push_back({binding, gpu::ShaderStages::VERTEX, gpu::BindingType::uniform_buffer(true, 256)});
      view_group.entries.push_back({binding, gpu::BufferBinding{uniforms.value(), 0, 256}});
    }
    // The layout can be created only once its entries are complete, and the group has to name the
    // layout it is built for.
    view_group.layout = device.gpu_device().create_bind_group_layout(view_layout);
    world.entity_mut(view).insert(render::mesh_view_bindings::MeshViewBindGroup{
        rr::BindGroup(device.gpu_device().create_bind_group(view_group)), group("arrays"), group("empty")});

    // The material, its allocator and its built group.
    mbg::MaterialBindGroupAllocators allocators;
    // No bindless descriptor is passed, so the material gets a bind group of its own rather than a
    // place in a slab.
    allocators.insert(kelvra_ecs::type_id<BenchMaterial>(), kelvra_reflect::type_id_of<BenchMaterial>(),
                      mbg::MaterialBindGroupAllocator::create(device, "BenchMaterial", std::nullopt,
                                                              rr::BindGroupLayout(empty_layout), std::nullopt));
    // The group is handed over already built, so no prepare pass is needed before drawing. The
    // allocation goes through the local table and therefore precedes its move into the world.
    const mbg::MaterialBindingId binding =
        allocators.get(kelvra_ecs::type_id<BenchMaterial>())->allocate_prepared(rr::PreparedBindGroup{{}, group("material")});
    world.insert_resource(std::move(allocators));
    // Uses the four `DrawFunctions` resources inserted at the top. It has to come before the id
    // lookup below, which dereferences its result without a check.
    add_material_draw_commands(world);
    // The read guard is a temporary that ends with this statement; the id is copied out, so no
    // lock is held afterwards.
    const rp::DrawFunctionId draw_id = *world.resource<rp::DrawFunctions<core_3d::Opaque3d>>()
                                            .read()
                                            ->get_id<DrawMeshWithMaterialFunction<core_3d::Opaque3d>>();
    auto properties = std::make_shared<MaterialProperties>(
        MaterialProperties{.alpha_mode = {},
                           .material_key = ErasedMaterialKey(BenchMaterialKey{}),
                           .mesh_pipeline_key_bits = {},
                           .material_layout = {},
                           .draw_functions = {},
                           .shaders = {},
                           .render_method = {}});
    // Ties the interned label to the opaque draw function's id. The same `draw_id` goes into the
    // batch key below, so the prebuilt items and the material name the same function.
    properties->draw_functions.push_back({MaterialDrawFunction{}.intern(), draw_id});
    PreparedMaterials materials;
    // The middle link of the way to a bind group: `RenderMaterialInstances` gives an entity's
    // material id, this table gives the binding for that id, and the allocator holds the group for
    // the binding.
    materials.insert(material, PreparedMaterial{binding, std::move(properties)});
    world.insert_resource(std::move(materials));

    // The entities.
    render::mesh::RenderMeshInstances instances(true);
    RenderMaterialInstances material_instances;
    kelvra_render::view::visibility::RenderVisibleEntities visible;
    // A reference into `visible`, as `cache` below is one into `caches`. Both are filled in the
    // loop before their owners are moved into the world.
    auto& pairs = visible.entities[kelvra_ecs::type_id<kelvra_mesh::Mesh3d>()];
    SpecializedMaterialPipelineCache caches;
    auto& cache = caches.views[retained];
    // One key is shared by all items, so they have the same pipeline and draw function.
    // `BM_MaterialDrawFunction` relies on this when it looks the function up from the first item
    // alone.
    core_3d::Opaque3dBatchSetKey key;
    key.pipeline = pipeline;
    key.draw_function = draw_id;
    for (std::uint32_t i = 0; i < ENTITIES; ++i) {
      const kelvra_ecs::Entity entity = world.spawn_empty().id();
      // There is no separate main world here, so the same entity serves as render entity and as
      // main entity. The tables below are keyed by the latter.
      const MainEntity main{entity};
      render::mesh::RenderMeshInstanceGpu record;
      record.shared.mesh_asset_id = mesh_id;
      record.shared.flags = render::mesh::mesh_instance_flags::AUTO_BATCH;
      // Each entity gets its own input index, 0 to 9,999, although all share one mesh and one
      // material.
      record.input_uniform_index = i;
      (*instances.gpu())[main] = record;
      material_instances.entity_materials.insert_or_assign(main, RenderMaterialInstance{material, {}});
      pairs.emplace_back(entity, main);
      // `BM_TwoFindsPerEntity` fills its own map with this same tick, 3, so its comparison holds
      // for each entity. A change here has to be made there too.
      cache[main] = {kelvra_ecs::Tick{3}, pipeline};
      // The range 0..1 covers a single instance, so the draw benchmarks issue one draw per entity
      // instead of one merged batch.
      items.emplace_back(key, core_3d::Opaque3dBinKey{mesh_id.untyped()}, rp::DrawnEntity{entity, main},
                         platform::base::Range<std::uint32_t>{0, 1}, rp::ExtraIndex::none());
    }
    world.insert_resource(std::move(instances));
    world.insert_resource(std::move(material_instances));
    world.insert_resource(std::move(caches));
    world.entity_mut(view).insert(std::move(visible));

    // The render mesh, in a vertex slab.
    auto layout = std::make_shared<kelvra_mesh::MeshVertexBufferLayout>();
    layout->attribute_ids.emplace_back(0);
    kelvra_render::render_asset::RenderAssets<RenderMesh> meshes;
    meshes.insert(mesh_id, RenderMesh{4, std::nullopt, {}, 0, kelvra_mesh::MeshVertexBufferLayoutRef(std::move(layout))});
    world.insert_resource(std::move(meshes));
    kelvra_render::mesh::allocator::MeshAllocator allocator;
    // The slab is put together by hand instead of through the allocator's own allocation path, so
    // its records have to be kept consistent here.
    kelvra_render::mesh::allocator::GeneralSlab slab{
        platform::base::RangeAllocator(64),
        or_panic(device.create_buffer({"vertices", 256, gpu::BufferUsages::VERTEX, false})),
        {},
        {},
        kelvra_render::mesh::allocator::ElementLayout::vertex(16),
        64};
    // Mesh data is found in two steps, from mesh id to slab id and from slab to the mesh's range,
    // so both maps need an entry. The range is recorded first because the slab is moved on the
    // next line.
    slab.written_ranges.emplace(mesh_id, kelvra_render::mesh::allocator::SlabAllocation{{0, 0}, 4});
    allocator.slabs.emplace(kelvra_render::mesh::allocator::SlabId{0}, std::move(slab));
    allocator.vertex_slab_of_mesh[mesh_id] = kelvra_render::mesh::allocator::SlabId{0};
    world.insert_resource(std::move(allocator));
    render::mesh::MeshPhaseBindGroups mesh_groups;
    // Skins, morph targets and lightmaps get no entries in this world, so the one group filled is
    // the model-only one.
    mesh_groups.model_only_group = group("model");
    world.insert_resource(render::mesh::MeshBindGroups{render::mesh::MeshBindGroups::Cpu{std::move(mesh_groups)}});

    gpu::TextureDescriptor texture;
    texture.label = "target";
    texture.size = {4, 4, 1};
    // Has to equal the colour target format in `make_pipeline`, since a pipeline can be set only
    // in a pass whose attachments match its targets. The 4 × 4 size is of no importance to the CPU
    // cost being measured.
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    target = device.gpu_device().create_texture(texture).create_view({});
  }

  // Builds the cache locally, registers the shader, queues one pipeline and then moves the cache
  // into the world. The id kept in `pipeline` refers to that moved cache, so the world must keep
  // this one and not a replacement.
  void make_pipeline() {
    rr::PipelineCache cache(device, adapter, false);
    const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(0xB3C));
    cache.set_shader(shader.id(), kelvra_shader::Shader::from_wgsl(BENCH_TRIANGLE, "triangle.wgsl"));
    rr::RenderPipelineDescriptor descriptor;
    descriptor.label = "material";
    descriptor.vertex.shader = shader;
    rr::FragmentState fragment;
    fragment.shader = shader;
    // No blend state, and the format of the `target` texture.
    fragment.targets.push_back(gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL});
    descriptor.fragment = fragment;
    pipeline = cache.queue_render_pipeline(descriptor);
    // The benchmarks do not process the queue themselves, so the pipeline is dealt with here,
    // after its shader has been set and before the cache is given away.
    cache.process_queue();
    world.insert_resource(std::move(cache));
  }

  // Readies the view's entry in all four phases. It is needed before the first queueing run as
  // well, since the constructor inserts the phase resources without an entry for the view.
  void new_frame() {
    const auto mode = rp::InstanceBuildMode::GpuBuiltCulled;
    world.resource_mut<rp::ViewBinnedRenderPhases<core_3d::Opaque3d>>().prepare_for_new_frame(retained, mode);
    world.resource_mut<rp::ViewBinnedRenderPhases<core_3d::AlphaMask3d>>().prepare_for_new_frame(retained, mode);
    world.resource_mut<rp::ViewSortedRenderPhases<core_3d::Transmissive3d>>().insert_or_clear(retained);
    world.resource_mut<rp::ViewSortedRenderPhases<core_3d::Transparent3d>>().insert_or_clear(retained);
  }

  // Runs `body` inside one render pass on a new encoder. Both draw benchmarks go through here, so
  // the cost of opening the pass and finishing the encoder is the same in each and does not
  // distort the comparison.
  template <class Body>
  void record(Body&& body) {
    gpu::RenderPassDescriptor descriptor;
    descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
    const auto encoder = device.gpu_device().create_command_encoder();
    {
      // The inner scope destroys the pass before `finish` is called, because an encoder cannot be
      // finished while a pass on it is still open.
      rp::TrackedRenderPass pass(device, encoder.begin_render_pass(descriptor));
      body(pass);
    }
    benchmark::DoNotOptimize(encoder.finish());
  }
};

void BM_QueueSteadyFrame(benchmark::State& state) {
  MaterialBenchWorld w = MaterialBenchWorld::make();
  auto system = kelvra_ecs::into_system<&queue_material_meshes>();
  (void)system.initialize(w.world);
  w.new_frame();
  (void)system.run(w.world);  // the first frame files every entity
  for (auto _ : state) {
    // The phase reset is inside the timing, so the figure is reset plus queueing. The two-finds
    // loop has no such reset, which matters when the two are compared.
    w.new_frame();
    benchmark::DoNotOptimize(system.run(w.world));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ENTITIES);
}
BENCHMARK(BM_QueueSteadyFrame);

// Copies the shape of the steady path without its work: one find for the view per iteration, then
// one in the pipeline cache and one in a tick map per entity.
void BM_TwoFindsPerEntity(benchmark::State& state) {
  MaterialBenchWorld w = MaterialBenchWorld::make();
  const auto& caches = w.world.resource<SpecializedMaterialPipelineCache>();
  const auto& visible = *w.world.entity(w.view).get<kelvra_render::view::visibility::RenderVisibleEntities>();
  kelvra_render::sync_world::MainEntityHashMap<kelvra_ecs::Tick> ticks;
  for (const auto& [render_entity, main] : visible.get<kelvra_mesh::Mesh3d>()) ticks[main] = kelvra_ecs::Tick{3};
  for (auto _ : state) {
    const auto& cache = caches.views.find(w.retained)->second;
    std::uint32_t confirmed = 0;
    for (const auto& [render_entity, main] : visible.get<kelvra_mesh::Mesh3d>()) {
      // Both iterators are tested before either is dereferenced. Each entity is in both maps with
      // tick 3, so `confirmed` comes to 10,000 and the comparison is carried out in full every
      // time.
      const auto entry = cache.find(main);
      const auto tick = ticks.find(main);
      confirmed += static_cast<std::uint32_t>(entry != cache.end() && tick != ticks.end() && tick->second == entry->second.first);
    }
    benchmark::DoNotOptimize(confirmed);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ENTITIES);
}
BENCHMARK(BM_TwoFindsPerEntity);

void BM_MaterialDrawFunction(benchmark::State& state) {
  MaterialBenchWorld w = MaterialBenchWorld::make();
  for (auto _ : state) {
    w.record([&](rp::TrackedRenderPass& pass) {
      // The write guard lives to the end of the lambda, and `draw` refers into what it protects,
      // so the loop has to stay within this scope. Taking the guard is paid once per pass, not
      // once per item.
      auto functions = w.world.resource<rp::DrawFunctions<core_3d::Opaque3d>>().write();
      // Has to come before the draws and is timed with them; spread over 10,000 items its share is
      // small.
      functions->prepare(w.world);
      rp::Draw<core_3d::Opaque3d>& draw = *functions->get(w.items.front().draw_function());
      for (const core_3d::Opaque3d& item : w.items) benchmark::DoNotOptimize(draw.draw(w.world, pass, w.view, item));
    });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ENTITIES);
}
BENCHMARK(BM_MaterialDrawFunction);

// The inputs are gathered before the loop, so the gap to `BM_MaterialDrawFunction` shows what
// going through the registered function adds per item. The timed loop does not alter the world, so
// what was fetched stays current.
void BM_MaterialDrawSteps(benchmark::State& state) {
  MaterialBenchWorld w = MaterialBenchWorld::make();
  const kelvra_ecs::World& world = w.world;
  using kelvra_render::render_asset::RenderAssets;
  const render::mesh::MeshBindGroupInputs groups{world.resource<kelvra_render::renderer::RenderDevice>(),
                                                 &world.resource<render::mesh::MeshBindGroups>(),
                                                 world.resource<render::mesh::RenderMeshInstances>(),
                                                 world.resource<render::skin::SkinUniforms>(),
                                                 world.resource<render::morph::MorphIndices>(),
                                                 world.resource<lightmap::RenderLightmaps>(),
                                                 world.resource<RenderAssets<RenderMesh>>()};
  const render::mesh::DrawMeshInputs draws{world.resource<RenderAssets<RenderMesh>>(),
                                           world.resource<render::mesh::RenderMeshInstances>(),
                                           world.resource<kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers>(),
                                           world.resource<rr::PipelineCache>(),
                                           world.resource<kelvra_render::mesh::allocator::MeshAllocator>(),
                                           nullptr,
                                           world.resource<kelvra_render::batching::GpuPreprocessingSupport>()};
  const auto& cache = world.resource<rr::PipelineCache>();
  const auto& materials = world.resource<PreparedMaterials>();
  const auto& instances = world.resource<RenderMaterialInstances>();
  const auto& allocators = world.resource<mbg::MaterialBindGroupAllocators>();
  const auto& view_groups = *w.world.entity(w.view).get<render::mesh_view_bindings::MeshViewBindGroup>();
  // The six zero offsets the view was spawned with, written out again. Their number has to match
  // the six dynamic bindings of the main view group, or setting group 0 is invalid.
  const auto view_offsets = render::mesh::mesh_view_offsets(
      kelvra_render::view::ViewUniformOffset{0}, render::light::ViewLightsUniformOffset{0}, fog::ViewFogUniformOffset{0},
      light_probe::ViewLightProbesUniformOffset{0}, ssr::ViewScreenSpaceReflectionsUniformOffset{0},
      light_probe::ViewEnvironmentMapUniformOffset{0}, nullptr);
  const kelvra_ecs::TypeId phase = kelvra_ecs::type_id<core_3d::Opaque3d>();
  for (auto _ : state) {
    w.record([&](rp::TrackedRenderPass& pass) {
      // Pipeline first, then groups 0 to 3 for view, binding arrays, mesh and material, then the
      // draw, which needs all of them set. The steps are repeated for each item even though the
      // pipeline and view groups do not change, as the items are drawn independently.
      for (const core_3d::Opaque3d& item : w.items) {
        benchmark::DoNotOptimize(rp::SetItemPipeline::set_pipeline(cache, item.cached_pipeline(), pass));
        render::mesh::set_bind_group(pass, 0, view_groups.main, view_offsets.span());
        // This group was built on the empty layout, so it takes no dynamic offsets.
        render::mesh::set_bind_group(pass, 1, view_groups.binding_array, {});
        benchmark::DoNotOptimize(
            render::mesh::set_mesh_bind_group(2, groups, phase, item.main_entity(), item.extra_index(), false, pass));
        benchmark::DoNotOptimize(set_material_bind_group(3, materials, instances, allocators, item.main_entity(), pass));
        benchmark::DoNotOptimize(render::mesh::draw_mesh(draws, false, phase, item.main_entity(), item.batch_range(),
                                                         item.extra_index(), pass));
      }
    });
  }
  // Counts one item per entity, as `BM_MaterialDrawFunction` does, so the two rates can be set
  // side by side.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ENTITIES);
}
BENCHMARK(BM_MaterialDrawSteps);

}  // namespace kelvra_pbr::material::queue_bench
