// One render frame's mesh instance work for 10,000 static lit cubes (one mesh, one material) seen
// by one camera and the four cascades of one directional light, on the null GPU back end, on each
// instance-building path. The render world is driven directly with the systems the mesh plugins
// register, in schedule order. The bins are filled once: the queue systems and the sweep are left
// out (material_queue_bench and shadow_queue_bench time them). After a warm-up frame nothing
// changes.
//
// - Frame/Cpu: the CPU path's extraction (every mesh, every frame), the batching of the camera's
//   opaque phase and the four shadow phases (a `MeshUniform` per instance and view), the
//   instance-buffer upload and its clear.
// - Frame/Gpu: the GPU path's buffer clear and extraction (changed meshes only), the indirect
//   parameters' clear, collection, the batching of the same phases (work items and indirect draws),
//   the hand-over of the phase buffers, the uploads of instances, indirect parameters and culling
//   records, the preprocessing bind groups, and the six preprocessing nodes recorded for the camera
//   and submitted (over pipelines with the real layouts and an empty shader).
//
// Counters, in nanoseconds per cube: `building_ns` (extraction, collection and batching: the work
// the GPU path takes off the CPU), `extract_ns`, `collect_ns`, `batch_ns`, `nodes_ns` and
// `frame_ns` (everything above). `bind_groups` counts the preprocessing bind groups and
// `dispatches` the recorded dispatches of a frame (both 0 on the CPU path). Extraction walks the
// meshes on the compute task pool, so its figures depend on the cores free.

#include <benchmark/benchmark.h>

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/render/gpu_mesh_building.hpp"
#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/gpu_preprocess/nodes.hpp"
#include "kelvra_pbr/render/gpu_preprocess/systems.hpp"
#include "kelvra_pbr/render/light/shadow_phase.hpp"
#include "kelvra_pbr/render/light/shadow_views.hpp"
#include "kelvra_pbr/render/mesh_batch_data.hpp"
#include "kelvra_pbr/render/mesh_extraction.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include "../tests/render/render_device_support.hpp"
#include "../tests/render/vertex_layout_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/batching/gpu_preprocessing_batching.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/batching/gpu_preprocessing_systems.hpp>
#include <kelvra_render/batching/no_gpu_preprocessing.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>

#include <platform/gpu/null.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::static_mesh_frame_bench {

namespace gpu = platform::gpu;
namespace mesh = kelvra_pbr::render::mesh;
namespace rp = kelvra_render::render_phase;
namespace cpu_batching = kelvra_render::batching::no_gpu_preprocessing;
namespace gpu_batching = kelvra_render::batching::gpu_preprocessing;
using kelvra_core_pipeline::core_3d::Opaque3d;
using kelvra_ecs::Entity;
using kelvra_render::MainEntity;
using kelvra_render::view::RetainedViewEntity;
using kelvra_transform::GlobalTransform;
using render::light::Shadow;
using Clock = std::chrono::steady_clock;

constexpr std::size_t CUBES = 10'000;
constexpr std::uint32_t CASCADES = 4;
constexpr std::size_t SIDE = 100;

void ran(const kelvra_ecs::SystemResult<void>& result) {
  if (!result) throw std::runtime_error(result.error().to_string());
}

// A system made for the render world once and run as often as asked.
template <auto F>
struct System {
  decltype(kelvra_ecs::into_system<F>()) system = kelvra_ecs::into_system<F>();
  explicit System(kelvra_ecs::World& world) { (void)system.initialize(world); }
  void run(kelvra_ecs::World& world) {
    ran(system.run(world));
    system.apply_deferred(world);
  }
};

const kelvra_asset::UntypedAssetId MATERIAL =
    kelvra_asset::AssetId<kelvra_mesh::Mesh>(platform::base::Uuid::from_u128(0x7001)).untyped();
const kelvra_asset::AssetId<kelvra_mesh::Mesh> CUBE{platform::base::Uuid::from_u128(0x100)};

struct Scene {
  kelvra_app::App app;
  render::device_support::TestRenderDevice gpu_ = render::device_support::null_render_device(
      gpu::null::Preset::Full, gpu::Features(gpu::FeaturesNative::PUSH_CONSTANTS),
      gpu::null::preset_limits(gpu::null::Preset::Full));
  kelvra_ecs::World main;
  kelvra_ecs::World render;
  std::vector<Entity> cubes;
  std::vector<RetainedViewEntity> shadow_views;
  std::vector<Entity> view_entities;
  RetainedViewEntity camera_view;
  bool gpu_path;

  explicit Scene(bool gpu_path_) : gpu_path(gpu_path_) {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_render::register_shader_assets(app);
    render.insert_resource(gpu_.device);
    render.insert_resource(gpu_.queue);
    render.insert_resource(gpu_.adapter);
    render.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));

    // The main world: the camera and the cubes, on a 100 x 100 grid, all visible.
    const Entity camera = main.spawn(kelvra_camera::camera::Camera{}).id();
    const Entity light = main.spawn(kelvra_transform::Transform{}).id();
    for (std::size_t i = 0; i < CUBES; ++i) {
      const auto x = static_cast<float>(i % SIDE) * 2.0F;
      const auto z = static_cast<float>(i / SIDE) * 2.0F;
      const Entity e = main.spawn(std::tuple{kelvra_mesh::Mesh3d{kelvra_asset::Handle<kelvra_mesh::Mesh>(
                                                 platform::base::Uuid::from_u128(0x100))},
                                             GlobalTransform::from_xyz(x, 0.0F, z),
                                             kelvra_camera::primitives::Aabb::from_min_max(
                                                 {-0.5F, -0.5F, -0.5F}, {0.5F, 0.5F, 0.5F}),
                                             kelvra_camera::visibility::ViewVisibility{true}})
                           .id();
      cubes.push_back(e);
    }

    // The render world's mesh resources, as the mesh plugins leave them on each path.
    render.init_resource<material::RenderMaterialInstances>();
    render.init_resource<material::RenderMaterialBindings>();
    render.resource_mut<material::RenderMaterialBindings>().bindings.insert_or_assign(
        MATERIAL, material_bind_groups::MaterialBindingId{{0}, {0}});
    auto& materials = render.resource_mut<material::RenderMaterialInstances>();
    for (const Entity e : cubes)
      materials.entity_materials.insert_or_assign(MainEntity{e},
                                                  material::RenderMaterialInstance{MATERIAL, {}});
    render.insert_resource(mesh::RenderMeshInstances(gpu_path));
    render.init_resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
    // The cube's render mesh, its vertices in slab 2 and its indices in slab 5.
    render.init_resource<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>();
    render.resource_mut<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>().insert(
        CUBE, kelvra_render::mesh::RenderMesh{
                  .morph_targets = std::nullopt,
                  .indexing = {},
                  .layout = render::vertex_layout_support::layout_of(
                      {kelvra_mesh::Mesh::ATTRIBUTE_POSITION, kelvra_mesh::Mesh::ATTRIBUTE_NORMAL})});
    kelvra_render::mesh::allocator::MeshAllocator allocator;
    allocator.vertex_slab_of_mesh[CUBE] = kelvra_render::mesh::allocator::SlabId{2};
    allocator.index_slab_of_mesh[CUBE] = kelvra_render::mesh::allocator::SlabId{5};
    render.insert_resource(std::move(allocator));
    render.init_resource<lightmap::RenderLightmaps>();
    render.insert_resource(render::skin::SkinUniforms(gpu_.device));
    render.insert_resource(kelvra_diagnostic::FrameCount{1});
    render.init_resource<rp::ViewBinnedRenderPhases<Opaque3d>>();
    render.init_resource<rp::ViewBinnedRenderPhases<Shadow>>();
    if (gpu_path) {
      render.init_resource<mesh::RenderMeshInstanceGpuQueues>();
      render.init_resource<mesh::MeshesToReextractNextFrame>();
      render.insert_resource(
          gpu_batching::BatchedInstanceBuffers(sizeof(mesh::MeshUniform), sizeof(mesh::MeshInputUniform)));
      render.insert_resource(gpu_batching::IndirectParametersBuffers{});
      render.init_resource<gpu_batching::PhaseBatchedInstanceBuffers<Opaque3d>>();
      render.init_resource<gpu_batching::PhaseIndirectParametersBuffers<Opaque3d>>();
      render.init_resource<gpu_batching::PhaseBatchedInstanceBuffers<Shadow>>();
      render.init_resource<gpu_batching::PhaseIndirectParametersBuffers<Shadow>>();
      render.init_resource<mesh::MeshCullingDataBuffer>();
      render.insert_resource(
          gpu_batching::GpuPreprocessingSupport{gpu_batching::GpuPreprocessingLevel::WithCulling});
      render.insert_resource(kelvra_render::render_resource::PipelineCache(gpu_.device, gpu_.adapter, false));
      render.insert_resource(render::gpu_preprocess::PreprocessPipelines::from_world(render));
      render.insert_resource(kelvra_render::view::ViewUniforms::from_world(render));
      render.insert_resource(kelvra_core_pipeline::prepass::PreviousViewUniforms{});
    } else {
      render.insert_resource(cpu_batching::BatchedInstanceBuffer<mesh::MeshUniform>(gpu_.device));
    }

    // The views: the camera and one shadow view per cascade, each drawn indirectly on the GPU path.
    const auto add_view = [&](RetainedViewEntity retained) {
      kelvra_render::view::ExtractedView extracted;
      extracted.retained_view_entity = retained;
      view_entities.push_back(render.spawn(extracted).id());
      return retained;
    };
    camera_view = add_view(RetainedViewEntity{MainEntity{camera}, kelvra_ecs::PLACEHOLDER, 0});
    for (std::uint32_t c = 0; c < CASCADES; ++c)
      shadow_views.push_back(add_view(RetainedViewEntity{MainEntity{light}, camera, c}));
    if (gpu_path) {
      auto writer = render.resource_mut<kelvra_render::view::ViewUniforms>().uniforms.get_writer(
          1 + CASCADES, gpu_.device, gpu_.queue);
      for (std::uint32_t v = 0; v < 1 + CASCADES; ++v)
        (void)writer->write(kelvra_render::view::view_uniform({}, {}));
      for (const Entity e : view_entities)
        render.entity_mut(e).insert(kelvra_render::view::ViewUniformOffset{0});
      render.entity_mut(view_entities[0])
          .insert(render::light::ViewLightEntities{{view_entities.begin() + 1, view_entities.end()}});
      queue_stand_in_pipelines();
    }
    render.insert_resource(kelvra_render::MainWorld(main));
  }

  // Every preprocessing record gets the id of a pipeline with its own layout and an empty shader of
  // the same workgroup size, compiled: the nodes record what they would with the real shaders.
  void queue_stand_in_pipelines() {
    namespace rr = kelvra_render::render_resource;
    namespace gp = render::gpu_preprocess;
    const kelvra_asset::Handle<kelvra_shader::Shader> stand_in{platform::base::Uuid::from_u128(0x9E5E)};
    auto& cache = render.resource_mut<rr::PipelineCache>();
    cache.set_shader(stand_in.id(), kelvra_shader::Shader::from_wgsl(
                                        "@compute @workgroup_size(64) fn main() {}", "stand_in.wgsl"));
    auto& p = render.resource_mut<gp::PreprocessPipelines>();
    const auto queue = [&](auto& record, auto key) {
      rr::ComputePipelineDescriptor descriptor = record.specialize(key);
      descriptor.shader = stand_in;
      record.pipeline_id = cache.queue_compute_pipeline(std::move(descriptor));
    };
    queue(p.direct, gp::PreprocessPipelineKey{0});
    queue(p.gpu_frustum_culling, gp::PreprocessPipelineKey{1});
    queue(p.early_gpu_occlusion_culling, gp::PreprocessPipelineKey{7});
    queue(p.late_gpu_occlusion_culling, gp::PreprocessPipelineKey{3});
    queue(p.frustum_culling_build_indexed_indirect_parameters, gp::BuildIndirectParametersPipelineKey{1});
    queue(p.frustum_culling_build_non_indexed_indirect_parameters, gp::BuildIndirectParametersPipelineKey{0});
    // The phases' builder keys without multi-draw-indirect-count: occlusion culling (4) with the
    // early (8), late (16) or main (32) phase, indexed (1) or not.
    const std::pair<gp::PreprocessPhasePipelines*, std::uint8_t> phases[] = {
        {&p.early_phase, 12}, {&p.late_phase, 20}, {&p.main_phase, 36}};
    for (const auto& [phase, bits] : phases) {
      queue(phase->reset_indirect_batch_sets, gp::ResetIndirectBatchSetsPipelineKey{});
      queue(phase->build_indexed_indirect_parameters,
            gp::BuildIndirectParametersPipelineKey{static_cast<std::uint8_t>(bits + 1)});
      queue(phase->build_non_indexed_indirect_parameters, gp::BuildIndirectParametersPipelineKey{bits});
    }
    cache.process_queue();
    cache.process_queue();
  }

  [[nodiscard]] rp::InstanceBuildMode mode() const {
    return gpu_path ? rp::InstanceBuildMode::GpuBuiltCulled : rp::InstanceBuildMode::CpuBuilt;
  }

  void prepare_phases() {
    render.resource_mut<rp::ViewBinnedRenderPhases<Opaque3d>>().prepare_for_new_frame(camera_view, mode());
    for (const auto& view : shadow_views)
      render.resource_mut<rp::ViewBinnedRenderPhases<Shadow>>().prepare_for_new_frame(view, mode());
  }

  // Every cube in one multi-drawable bin of each view's phase, with its input slot.
  void fill_bins() {
    const auto& instances = render.resource<mesh::RenderMeshInstances>();
    kelvra_core_pipeline::core_3d::Opaque3dBatchSetKey opaque_set{};
    opaque_set.index_slab_id = kelvra_render::mesh::allocator::SlabId{0};
    render::light::ShadowBatchSetKey shadow_set{};
    shadow_set.index_slab_id = kelvra_render::mesh::allocator::SlabId{0};
    auto& opaque = *render.resource_mut<rp::ViewBinnedRenderPhases<Opaque3d>>().get(camera_view);
    for (std::size_t i = 0; i < CUBES; ++i) {
      const MainEntity entity{cubes[i]};
      const std::uint32_t slot = gpu_path ? instances.gpu()->at(entity).input_uniform_index : 0;
      const rp::DrawnEntity drawn{Entity::from_index(static_cast<std::uint32_t>(2'000'000 + i)), entity};
      opaque.add(opaque_set, kelvra_core_pipeline::core_3d::Opaque3dBinKey{CUBE.untyped()}, drawn, slot,
                 rp::BinnedRenderPhaseType::MultidrawableMesh);
      for (const auto& view : shadow_views) {
        render.resource_mut<rp::ViewBinnedRenderPhases<Shadow>>().get(view)->add(
            shadow_set, render::light::ShadowBinKey{CUBE.untyped()}, drawn, slot,
            rp::BinnedRenderPhaseType::MultidrawableMesh);
      }
    }
  }

  void next_tick() {
    main.increment_change_tick();
    render.increment_change_tick();
  }
};

struct GraphLabel : kelvra_render::render_graph::RenderLabelBase<GraphLabel> {
  static constexpr std::string_view NAME = "StaticMeshFrame";
};

// The six preprocessing nodes in graph order, run for the camera's view into one render context,
// whose command buffers are then submitted.
struct PreprocessNodes {
  render::gpu_preprocess::ClearIndirectParametersMetadataNode clear;
  render::gpu_preprocess::EarlyGpuPreprocessNode early;
  render::gpu_preprocess::EarlyPrepassBuildIndirectParametersNode early_build;
  render::gpu_preprocess::LateGpuPreprocessNode late;
  render::gpu_preprocess::LatePrepassBuildIndirectParametersNode late_build;
  render::gpu_preprocess::MainBuildIndirectParametersNode main_build;

  explicit PreprocessNodes(kelvra_ecs::World& world)
      : early(world), early_build(world), late(world), late_build(world) {}

  // Answers the number of commands recorded, when asked to count them.
  std::size_t run(kelvra_ecs::World& world, Entity camera,
                  const kelvra_render::renderer::RenderDevice& device,
                  const kelvra_render::renderer::RenderQueue& queue, bool count_commands) {
    namespace rg = kelvra_render::render_graph;
    const rg::RenderGraph graph;
    const rg::NodeState state(GraphLabel{}.intern(), "preprocessing", std::make_unique<rg::EmptyNode>());
    kelvra_render::renderer::RenderContext context(device, std::nullopt);
    for (rg::Node* node :
         std::initializer_list<rg::Node*>{&clear, &early, &early_build, &late, &late_build, &main_build}) {
      node->update(world);
      rg::OptionalSlotValues outputs;
      rg::RenderGraphContext graph_context(graph, state, {}, outputs);
      graph_context.set_view_entity(camera);
      if (!node->run(graph_context, context, world)) throw std::runtime_error("a preprocessing node failed");
    }
    kelvra_render::renderer::FinishedRenderContext finished = std::move(context).finish();
    std::size_t commands = 0;
    if (count_commands) {
      for (const auto& buffer : finished.command_buffers) {
        for (const std::string& line : buffer.describe()) {
          if (line.starts_with("dispatch")) ++commands;
        }
      }
    }
    (void)queue.value().submit(finished.command_buffers);
    return commands;
  }
};

// Per-stage wall time, summed over the iterations.
struct Stages {
  double extract = 0;
  double collect = 0;
  double batch = 0;
  double nodes = 0;
  double frame = 0;
};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void report(benchmark::State& state, const Stages& s, double bind_groups) {
  const double per = static_cast<double>(CUBES);
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["extract_ns"] = benchmark::Counter(s.extract / per, avg);
  state.counters["collect_ns"] = benchmark::Counter(s.collect / per, avg);
  state.counters["batch_ns"] = benchmark::Counter(s.batch / per, avg);
  state.counters["building_ns"] = benchmark::Counter((s.extract + s.collect + s.batch) / per, avg);
  state.counters["nodes_ns"] = benchmark::Counter(s.nodes / per, avg);
  state.counters["frame_ns"] = benchmark::Counter(s.frame / per, avg);
  state.counters["bind_groups"] = bind_groups;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * CUBES));
}

void BM_StaticFrameCpu(benchmark::State& state) {
  Scene scene(false);
  auto& w = scene.render;
  System<&mesh::extract_meshes_for_cpu_building> extract(w);
  System<&cpu_batching::batch_and_prepare_binned_render_phase<Opaque3d, mesh::MeshPipelineBatchData>>
      batch_opaque(w);
  System<&cpu_batching::batch_and_prepare_binned_render_phase<Shadow, mesh::MeshPipelineBatchData>>
      batch_shadow(w);
  System<&cpu_batching::write_batched_instance_buffer<mesh::MeshUniform>> write(w);
  System<&cpu_batching::clear_batched_cpu_instance_buffers<mesh::MeshUniform>> clear(w);
  const auto frame = [&](Stages* stages) {
    const auto start = Clock::now();
    scene.prepare_phases();
    extract.run(w);
    const auto extracted = Clock::now();
    batch_opaque.run(w);
    batch_shadow.run(w);
    const auto batched = Clock::now();
    write.run(w);
    clear.run(w);
    if (stages != nullptr) {
      stages->extract += std::chrono::duration<double, std::nano>(extracted - start).count();
      stages->batch += std::chrono::duration<double, std::nano>(batched - extracted).count();
      stages->frame += since(start);
    }
    scene.next_tick();
  };
  scene.prepare_phases();
  extract.run(w);
  scene.fill_bins();
  frame(nullptr);
  Stages stages;
  for (auto _ : state) frame(&stages);
  report(state, stages, 0);
}
BENCHMARK(BM_StaticFrameCpu)->Name("Frame/Cpu")->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StaticFrameGpu(benchmark::State& state) {
  Scene scene(true);
  auto& w = scene.render;
  System<&gpu_batching::clear_batched_gpu_instance_buffers> clear(w);
  System<&mesh::extract_meshes_for_gpu_building> extract(w);
  System<&gpu_batching::clear_indirect_parameters_buffers> clear_indirect(w);
  System<&mesh::collect_meshes_for_gpu_building> collect(w);
  System<&gpu_batching::delete_old_work_item_buffers> delete_old(w);
  System<&gpu_batching::batch_and_prepare_binned_render_phase<Opaque3d, mesh::MeshPipelineBatchData>>
      batch_opaque(w);
  System<&gpu_batching::batch_and_prepare_binned_render_phase<Shadow, mesh::MeshPipelineBatchData>>
      batch_shadow(w);
  System<&gpu_batching::collect_buffers_for_phase<Opaque3d>> hand_over_opaque(w);
  System<&gpu_batching::collect_buffers_for_phase<Shadow>> hand_over_shadow(w);
  System<&gpu_batching::write_batched_instance_buffers> write(w);
  System<&gpu_batching::write_indirect_parameters_buffers> write_indirect(w);
  System<&mesh::write_mesh_culling_data_buffer> write_culling(w);
  System<&render::gpu_preprocess::prepare_preprocess_bind_groups> bind_groups(w);
  PreprocessNodes nodes(w);
  std::size_t commands = 0;
  const auto frame = [&](Stages* stages) {
    const auto start = Clock::now();
    scene.prepare_phases();
    clear.run(w);
    extract.run(w);
    const auto extracted = Clock::now();
    clear_indirect.run(w);
    collect.run(w);
    const auto collected = Clock::now();
    delete_old.run(w);
    batch_opaque.run(w);
    batch_shadow.run(w);
    hand_over_opaque.run(w);
    hand_over_shadow.run(w);
    const auto batched = Clock::now();
    write.run(w);
    write_indirect.run(w);
    write_culling.run(w);
    bind_groups.run(w);
    const auto bound = Clock::now();
    const std::size_t recorded =
        nodes.run(w, scene.view_entities[0], scene.gpu_.device, scene.gpu_.queue, stages == nullptr);
    if (stages == nullptr) commands = recorded;
    if (stages != nullptr) {
      stages->nodes += since(bound);
      stages->extract += std::chrono::duration<double, std::nano>(extracted - start).count();
      stages->collect += std::chrono::duration<double, std::nano>(collected - extracted).count();
      stages->batch += std::chrono::duration<double, std::nano>(batched - collected).count();
      stages->frame += since(start);
    }
    scene.next_tick();
  };
  // The first frame gives every cube its input slot; the bins take those slots.
  scene.prepare_phases();
  clear.run(w);
  extract.run(w);
  collect.run(w);
  scene.next_tick();
  scene.fill_bins();
  frame(nullptr);
  Stages stages;
  for (auto _ : state) frame(&stages);
  double groups = 0;
  for (const Entity entity : scene.view_entities) {
    if (const auto* made = w.entity(entity).get<render::gpu_preprocess::PreprocessBindGroups>()) {
      for (const auto& [phase, value] : made->phases) {
        (void)phase;
        if (const auto* culled =
                std::get_if<render::gpu_preprocess::PhasePreprocessBindGroups::IndirectFrustumCulling>(
                    &value.value))
          groups += (culled->indexed ? 1 : 0) + (culled->non_indexed ? 1 : 0);
        else
          groups += 1;
      }
    }
  }
  report(state, stages, groups);
  state.counters["dispatches"] = static_cast<double>(commands);
  // One culling group per view (indexed draws only), and per view a preprocessing dispatch plus a
  // reset and a build per phase.
  if (groups != 1 + CASCADES || commands != 1 + CASCADES + 4)
    state.SkipWithError("the frame did not bind or dispatch every view's preprocessing");
}
BENCHMARK(BM_StaticFrameGpu)->Name("Frame/Gpu")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace kelvra_pbr::static_mesh_frame_bench
