/*
 * Carries the light clusters of camera views from the main world to the GPU bindings the render
 * world uses. extract_clusters flattens a view's grid into one element list, in which a cluster's
 * counts come first and its objects follow. prepare_clusters then turns that list into
 * ViewClusterBindings, looking objects up in the index map of GlobalClusterableObjectMeta, which
 * therefore has to be filled before it runs. Both steps skip views whose grid lists no objects and
 * has not changed, since such a result cannot depend on any other entity.
 */
#include "kelvra_pbr/cluster/systems.hpp"

#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/format.hpp>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace kelvra_pbr::cluster {

namespace {

using Element = ExtractedClusterableObjectElement;

// The main-world entities of a view's probes of kind C, in the order of its probe list, which is
// the order the probe shaders index; `storage` holds them.
template <class C>
std::span<const kelvra_ecs::Entity> view_probe_entities(const light_probe::RenderViewLightProbes<C>* probes,
                                                        std::vector<kelvra_ecs::Entity>& storage) {
  // The returned span points into `storage`, so it holds only until that vector is next changed.
  // Two spans that are needed at once need two vectors. A view without probes of this kind gives
  // an empty span.
  storage.clear();
  if (probes == nullptr) return {};
  for (const kelvra_render::MainEntity main : probes->probe_entities) storage.push_back(main.entity);
  return storage;
}

// Appends one cluster's elements: its counts, then each object that can be reached from the render
// world. A light or decal without a render twin is left out and its kind's count lowered.
void extract_cluster(std::vector<Element>& elements, const kelvra_light::cluster::VisibleClusterableObjects& cluster,
                     RenderTwinQuery& render_entities) {
  const std::size_t counts_at = elements.size();
  elements.push_back(Element{Element::ClusterCounts{cluster.counts}});
  // This reference points into `elements` and is used while more elements are pushed. The caller
  // must have reserved room for the whole list, as extract_clusters does, because a reallocation
  // would leave it dangling.
  ClusterObjectCounts& counts = std::get<Element::ClusterCounts>(elements[counts_at].value).counts;

  // The entities come grouped by kind in the counts' order.
  const ClusterObjectCounts& announced = cluster.counts;
  // The bounds come from the announced counts, not from the copy that is lowered below, so they
  // stay put during the loop. With 2 point lights, 1 spot light, 1 reflection probe and 1
  // irradiance volume, spots start at 2, probes at 3 and decals at 5.
  const std::size_t spot_start = announced.point_lights;
  const std::size_t probe_start = spot_start + announced.spot_lights;
  const std::size_t decal_start =
      probe_start + std::size_t{announced.reflection_probes} + std::size_t{announced.irradiance_volumes};
  for (std::size_t i = 0; i < cluster.entities.size(); ++i) {
    const kelvra_ecs::Entity entity = cluster.entities[i];
    // Probes keep their main-world entity and need no twin, so their counts are never lowered.
    // This matches the main-world entities that view_probe_entities gathers for the lookup.
    if (i >= probe_start && i < decal_start) {
      elements.push_back(Element{Element::LightProbeEntity{entity}});
      continue;
    }
    if (auto twin = render_entities.get(entity)) {
      elements.push_back(Element{Element::ObjectEntity{*twin}});
      continue;
    }
    // The position in the list tells the kind. With the bounds 2, 3 and 5, a missing twin at index
    // 2 lowers the spot count from 1 to 0.
    std::uint32_t& count = i < spot_start ? counts.point_lights : i < probe_start ? counts.spot_lights : counts.decals;
    // The count is unsigned, so lowering it at zero would wrap to a huge number.
    if (count > 0) --count;
  }
}

}  // namespace

void init_global_clusterable_object_meta(kelvra_ecs::Commands commands,
                                         kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device) {
  // The binding type depends on how many storage buffers the device offers. The index map starts
  // empty.
  const auto binding_type = device->get_supported_read_only_binding_type(CLUSTER_STORAGE_BUFFERS_NEEDED);
  commands.insert_resource(GlobalClusterableObjectMeta{GpuClusterableObjectBuffer(binding_type), {}});
}

void extract_clusters(kelvra_ecs::Commands commands, kelvra_render::Extract<ClusteredCameraQuery> views,
                      kelvra_render::Extract<RenderTwinQuery> render_entities,
                      ExtractedClusterViewQuery extracted_views,
                      kelvra_ecs::Local<ClusterExtractionState> local_state) {
  ClusterExtractionState& state = *local_state;
  // The scratch list gathers this run's views that list nothing, while `listed_nothing` still
  // holds those of the run before.
  state.scratch.clear();
  const auto listed_nothing_before = [&](kelvra_ecs::Entity render_entity) {
    return std::find(state.listed_nothing.begin(), state.listed_nothing.end(), render_entity) !=
           state.listed_nothing.end();
  };
  views->for_each([&](kelvra_ecs::Entity render_entity,
                      kelvra_ecs::Ref<kelvra_light::cluster::Clusters> clusters_ref,
                      const kelvra_camera::camera::Camera& camera) {
    // The query yields render entities, so a failed lookup means the view was never mirrored, and
    // extraction cannot go on.
    auto found = commands.get_entity(render_entity);
    if (!found) {
      platform::base::panic(fmt::format("Clusters entity wasn't synced.: {}", found.error().debug_string()));
    }
    kelvra_ecs::EntityCommands& view = *found;
    if (!camera.is_active) {
      // An inactive camera is not put on the scratch list either, so its grid is extracted again
      // in full once it is active.
      view.remove<std::tuple<ExtractedClusterableObjects, ExtractedClusterConfig>>();
      return;
    }
    // With no object in the grid nothing depends on the render twins: an unchanged grid gives
    // what it gave.
    if (!clusters_ref.is_changed() && listed_nothing_before(render_entity) &&
        extracted_views.contains(render_entity)) {
      // The view has to be listed again, or the next run would no longer know it as empty and
      // would extract it once more.
      state.scratch.push_back(render_entity);
      return;
    }

    const kelvra_light::cluster::Clusters& clusters = *clusters_ref;
    // One element per cluster header plus one per object: 24 clusters with 10 objects in all
    // reserve 34. Dropped objects only make the list shorter, so extract_cluster never outgrows
    // this.
    std::size_t element_count = clusters.cluster_objects.size();
    for (const auto& cluster : clusters.cluster_objects) element_count += cluster.entities.size();
    // Equal numbers mean that no cluster holds an object.
    if (element_count == clusters.cluster_objects.size()) state.scratch.push_back(render_entity);
    ExtractedClusterableObjects extracted;
    extracted.elements.reserve(element_count);
    for (const auto& cluster : clusters.cluster_objects)
      extract_cluster(extracted.elements, cluster, *render_entities);

    view.insert(std::tuple<ExtractedClusterableObjects, ExtractedClusterConfig>(
        std::move(extracted), ExtractedClusterConfig{clusters.near, clusters.far, clusters.dimensions}));
  });
  // This run's list becomes the one to compare with next time; the old one is cleared at the start
  // of that run.
  std::swap(state.listed_nothing, state.scratch);
}

void prepare_clusters(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                      kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                      kelvra_ecs::Res<render::mesh::MeshPipeline> mesh_pipeline,
                      kelvra_ecs::Res<GlobalClusterableObjectMeta> global_clusterable_object_meta,
                      ClusterViewQuery views) {
  const platform::gpu::BindingType& binding_type = mesh_pipeline->clustered_forward_buffer_binding_type;
  const auto& index_by_entity = global_clusterable_object_meta->index_by_entity;
  // Declared outside the loop so that their memory is reused from view to view, and apart because
  // both spans are alive in the same call.
  std::vector<kelvra_ecs::Entity> reflection_probe_entities;
  std::vector<kelvra_ecs::Entity> irradiance_volume_entities;
  const bool storage = is_storage_binding(binding_type);
  for (auto [entity, extracted_ref, reflection_probes, irradiance_volumes, previous] : views.iter()) {
    const ExtractedClusterableObjects& extracted = *extracted_ref;
    // Bindings with one entry per element and no index were built from cluster headers alone;
    // while those are unchanged the bindings are what a new walk would write.
    if (!extracted_ref.is_changed() && previous != nullptr && previous->is_storage() == storage &&
        previous->index_count() == 0 && previous->cluster_count() == extracted.elements.size() &&
        previous->offsets_and_counts_binding()) {
      continue;
    }
    ViewClusterBindings bindings(binding_type);
    bindings.reset();
    fill_view_cluster_bindings(bindings, extracted.elements, index_by_entity,
                               ViewProbeEntities{view_probe_entities(reflection_probes, reflection_probe_entities),
                                                 view_probe_entities(irradiance_volumes, irradiance_volume_entities)});
    // The buffers are written before the bindings move into the command, which leaves the local
    // object moved-from.
    bindings.write_buffers(*device, *queue);
    commands.entity(entity).insert(std::move(bindings));
  }
}

}  // namespace kelvra_pbr::cluster
