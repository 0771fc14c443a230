// The cluster buffers of views without clusters: zeroed records, so that the mesh view bind groups
// of every view can be built.

#include "kelvra_pbr/render/mesh_view_bind_groups.hpp"

#include "kelvra_pbr/cluster.hpp"
#include "kelvra_pbr/decal/clustered.hpp"
#include "kelvra_pbr/light_probe/buffers.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/ssr.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/view/view.hpp>

#include <utility>

namespace kelvra_pbr::render::mesh_view_bindings {

namespace gpu = platform::gpu;

namespace {

// Zeroed cluster buffers of the form `binding_type` names.
cluster::ViewClusterBindings fallback_cluster_bindings(const kelvra_render::renderer::RenderDevice& device,
                                                       const kelvra_render::renderer::RenderQueue& queue,
                                                       const gpu::BindingType& binding_type) {
  cluster::ViewClusterBindings bindings(binding_type);
  // Written at once, with no cluster added, because mesh_view_bind_group_entries panics on a view
  // whose index lists or offsets and counts buffer is missing.
  bindings.write_buffers(device, queue);
  return bindings;
}

}  // namespace

// Has to run, with its commands applied, before prepare_mesh_view_bind_groups, which reads the
// cluster bindings of each view it handles.
void prepare_fallback_view_records(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Has<cluster::ViewClusterBindings>,
                                 kelvra_ecs::Has<cluster::ExtractedClusterableObjects>>,
                      kelvra_ecs::With<kelvra_render::view::ExtractedView>>
        views,
    kelvra_ecs::ResMut<cluster::GlobalClusterableObjectMeta> global_clusterable_object_meta) {
  // Written even if no view needs a fallback: without a binding for this buffer
  // mesh_view_shared_bindings returns nothing, and then no view gets its groups.
  global_clusterable_object_meta->gpu_objects.write_buffer(*device, *queue);
  const gpu::BindingType clustered =
      device->get_supported_read_only_binding_type(cluster::CLUSTER_STORAGE_BUFFERS_NEEDED);

  for (auto [entity, has_clusters, has_extracted_clusters] : views.iter()) {
    // A view with extracted clusters but no bindings yet is left alone, so zeroed buffers do not
    // take the place of its own clusters.
    if (!has_clusters && !has_extracted_clusters) {
      commands.entity(entity).insert(fallback_cluster_bindings(*device, *queue, clustered));
    }
  }
}

// Adds a resource only where none exists, so values set earlier are kept and a second call changes
// nothing.
void init_mesh_view_binding_resources(kelvra_ecs::World& world) {
  // R is deduced from the argument, so each call below tests for exactly the type it would insert.
  const auto init = [&world]<class R>(R value) {
    if (!world.contains_resource<R>()) world.insert_resource(std::move(value));
  };
  init(light::LightMeta{});
  init(fog::FogMeta{});
  init(light_probe::LightProbesBuffer{});
  init(light_probe::EnvironmentMapUniformBuffer{});
  init(ssr::ScreenSpaceReflectionsBuffer{});
  init(decal::clustered::DecalsBuffer{});
  init(decal::clustered::RenderClusteredDecals{});
  // Kept apart from the calls above because building the value needs the binding type the device
  // supports. The render device must therefore already be a resource of this world, unless the
  // clusterable object resource is present.
  if (!world.contains_resource<cluster::GlobalClusterableObjectMeta>()) {
    const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
    world.insert_resource(cluster::GlobalClusterableObjectMeta{
        cluster::GpuClusterableObjectBuffer(
            device.get_supported_read_only_binding_type(cluster::CLUSTER_STORAGE_BUFFERS_NEEDED)),
        {}});
  }
}

}  // namespace kelvra_pbr::render::mesh_view_bindings
