/*
 * Times light-cluster preparation for one view in two ways over identically built worlds. `Scene`
 * sets up the render resources, the map from light entity to index, and a view holding one flat
 * list in which each counts record is followed by its light entities. One benchmark runs the real
 * system and applies its deferred commands; the other walks that list itself and creates the
 * buffers directly. Scene building stays outside both timed loops, and both report clusters as
 * items, so their rates compare directly.
 */
#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>

#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kelvra_pbr/cluster/systems.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

// One view's cluster preparation on the null back end, storage form: a 17 x 9 x 24 grid (3,672
// clusters) over 1,000 lights, each cluster listing 6 point and 2 spot lights (29,376 indices),
// against the least that work can cost: a loop doing the same map look-ups, packing the same
// words into two new lists and creating two buffers holding them.
namespace cluster_bench {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using kelvra_pbr::cluster::ClusterObjectCounts;
using kelvra_pbr::cluster::ExtractedClusterableObjects;
using kelvra_pbr::cluster::GlobalClusterableObjectMeta;
using Element = kelvra_pbr::cluster::ExtractedClusterableObjectElement;

constexpr std::size_t CLUSTERS = 17 * 9 * 24;
constexpr std::size_t LIGHTS = 1000;
// The constructor writes these two numbers into each counts record and then emits their sum, 8, of
// entities after it, so record and list stay in step when either changes.
constexpr std::uint32_t POINTS_PER_CLUSTER = 6;
constexpr std::uint32_t SPOTS_PER_CLUSTER = 2;

struct Scene {
  kelvra_ecs::World world;
  Entity view;
  // Points at the device resource held by `world`, so it is valid only as long as that resource
  // stays in place.
  kelvra_render::renderer::RenderDevice* device = nullptr;

  Scene() {
    gpu::InstanceDescriptor instance;
    // The no-op back end executes no GPU work, so the timings are CPU cost alone.
    instance.backends = gpu::Backends::NOOP;
    const gpu::Adapter adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
    auto made = adapter.request_device({});
    const kelvra_render::renderer::RenderDevice render_device(made->first);
    const kelvra_render::renderer::RenderAdapter render_adapter(adapter);
    world.insert_resource(render_device);
    world.insert_resource(render_adapter);
    world.insert_resource(kelvra_render::renderer::RenderQueue(made->second));
    // One answer serves both the mesh pipeline and the clusterable object buffer below, so the two
    // agree on the binding form.
    const auto binding_type = render_device.get_supported_read_only_binding_type(3);
    namespace mesh = kelvra_pbr::render::mesh;
    world.insert_resource(mesh::MeshPipeline(
        kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts(render_device, render_adapter), nullptr,
        binding_type, mesh::MeshLayouts::create(render_device, render_adapter), {}, std::nullopt, false, false,
        false));
    GlobalClusterableObjectMeta meta{kelvra_pbr::cluster::GpuClusterableObjectBuffer(binding_type), {}};
    std::vector<Entity> lights;
    for (std::size_t i = 0; i < LIGHTS; ++i) {
      lights.push_back(world.spawn_empty().id());
      // A light's index is its spawn order, counted from 0.
      meta.index_by_entity.emplace(lights.back(), i);
    }
    world.insert_resource(std::move(meta));

    ExtractedClusterableObjects extracted;
    const std::uint32_t per_cluster = POINTS_PER_CLUSTER + SPOTS_PER_CLUSTER;
    // Order carries the grouping: entities belong to the last counts record before them. The list
    // ends up with 3,672 x 9 = 33,048 elements.
    for (std::size_t c = 0; c < CLUSTERS; ++c) {
      extracted.elements.push_back(
          Element{Element::ClusterCounts{ClusterObjectCounts{POINTS_PER_CLUSTER, SPOTS_PER_CLUSTER, 0, 0, 0}}});
      for (std::uint32_t i = 0; i < per_cluster; ++i) {
        // Spreads the look-ups over the map instead of reading it in order. Cluster 0 takes lights
        // 0, 131, 262 and so on to 917; cluster 12 starts at 84 and its last, 1001, wraps to 1.
        // The eight steps stay below 1,000, so no light repeats within a cluster.
        extracted.elements.push_back(Element{Element::ObjectEntity{lights[(c * 7 + i * 131) % LIGHTS]}});
      }
    }
    view = world.spawn(std::move(extracted)).id();
    // Taken from the world because the local `render_device` ends with this constructor.
    device = &world.resource_mut<kelvra_render::renderer::RenderDevice>();
  }
};

void BM_PrepareClusters(benchmark::State& state) {
  Scene scene;
  auto prepare = kelvra_ecs::into_system<&kelvra_pbr::cluster::prepare_clusters>();
  (void)prepare.initialize(scene.world);
  for (auto _ : state) {
    (void)prepare.run(scene.world);
    // Applied inside the timed loop, so the cost of the deferred commands counts and none pile up
    // across iterations.
    prepare.apply_deferred(scene.world);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(CLUSTERS));
}
BENCHMARK(BM_PrepareClusters);

// The same look-ups and words, straight into two new lists and two buffers made with them.
void BM_PrepareClustersRawLoop(benchmark::State& state) {
  Scene scene;
  const auto& elements = scene.world.entity(scene.view).get<ExtractedClusterableObjects>()->elements;
  const auto& map = scene.world.resource<GlobalClusterableObjectMeta>().index_by_entity;
  // The span only borrows the list's storage, so the list must outlive its use. `list[0]` sits
  // inside `sizeof` and is never evaluated, which keeps an empty list valid.
  const auto bytes_of = [](const auto& list) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(list.data()),
                                         list.size() * sizeof(list[0]));
  };
  for (auto _ : state) {
    // Declared inside the loop so that each iteration pays for allocating and growing both lists.
    std::vector<std::array<std::uint32_t, 8>> offsets_and_counts;
    std::vector<std::uint32_t> indices;
    for (const Element& element : elements) {
      if (const auto* cluster = std::get_if<Element::ClusterCounts>(&element.value)) {
        const ClusterObjectCounts& c = cluster->counts;
        // The offset is the index count before this cluster's own lights are appended: 0 for the
        // first cluster, 8 for the second, 29,368 for the last.
        offsets_and_counts.push_back({static_cast<std::uint32_t>(indices.size()), c.point_lights, c.spot_lights,
                                      c.reflection_probes, c.irradiance_volumes, c.decals, 0, 0});
      } else if (const auto* object = std::get_if<Element::ObjectEntity>(&element.value)) {
        // Every light of the scene is in the map, so each record is followed by exactly eight
        // indices; an entity not found would add none.
        if (const auto found = map.find(object->entity); found != map.end()) {
          indices.push_back(static_cast<std::uint32_t>(found->second));
        }
      }
    }
    auto index_buffer = scene.device->create_buffer_with_data(
        gpu::BufferInitDescriptor{std::nullopt, bytes_of(indices), gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_DST});
    auto offsets_buffer = scene.device->create_buffer_with_data(gpu::BufferInitDescriptor{
        std::nullopt, bytes_of(offsets_and_counts), gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_DST});
    // Keeps the compiler from discarding buffers that nothing else reads.
    benchmark::DoNotOptimize(index_buffer);
    benchmark::DoNotOptimize(offsets_buffer);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(CLUSTERS));
}
BENCHMARK(BM_PrepareClustersRawLoop);

}  // namespace cluster_bench
