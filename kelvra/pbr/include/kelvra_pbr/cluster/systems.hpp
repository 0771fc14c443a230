#pragma once

// The cluster systems of the render world, module kelvra_pbr::cluster. The root plugin adds them:
//
// - `init_global_clusterable_object_meta` (`RenderStartup`): the clusterable-object resource in
//   the device's form.
// - `extract_clusters` (`ExtractSchedule`): each active camera's grid and cluster lists.
// - `prepare_clusters` (`Render`, `RenderSystems::PrepareResources`): each view's cluster buffers.

#include "kelvra_pbr/cluster.hpp"
#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_light/cluster/components.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/sync_world.hpp>

#include <tuple>
#include <vector>

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::render::mesh {
struct MeshPipeline;
}  // namespace kelvra_pbr::render::mesh

namespace kelvra_pbr::cluster {

// Queues the insertion of a `GlobalClusterableObjectMeta`: an empty storage list when three
// read-only buffers may be storage buffers, else 204 zeroed uniform records; an empty map.
void init_global_clusterable_object_meta(kelvra_ecs::Commands commands,
                                         kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device);

// Main world: the cameras with a cluster grid, and the render twins of clustered objects.
using ClusteredCameraQuery = kelvra_ecs::Query<
    std::tuple<kelvra_render::sync_world::RenderEntity, kelvra_ecs::Ref<kelvra_light::cluster::Clusters>,
               const kelvra_camera::camera::Camera&>>;
using RenderTwinQuery = kelvra_ecs::Query<kelvra_render::sync_world::RenderEntity>;
// Render world: the views that hold both extracted cluster components.
using ExtractedClusterViewQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, std::tuple<kelvra_ecs::With<ExtractedClusterableObjects>,
                                                     kelvra_ecs::With<ExtractedClusterConfig>>>;

// What the extraction remembers between frames: the render entities whose last extracted grid
// listed no object at all.
struct ClusterExtractionState {
  std::vector<kelvra_ecs::Entity> listed_nothing;
  std::vector<kelvra_ecs::Entity> scratch;
};

// For every main-world camera with a grid: stops with "Clusters entity wasn't synced.: <error>"
// when its render entity is missing; for an inactive camera queues the removal of both extracted
// components; else queues the insertion of its `ExtractedClusterableObjects` and
// `ExtractedClusterConfig`. A light or decal without a render twin is left out and its kind's
// count in its cluster lowered; light probes go in by main-world entity. A grid unchanged since
// the last extraction, which listed no object then, is left as extracted: the components it gave
// are still what it would give.
void extract_clusters(kelvra_ecs::Commands commands, kelvra_render::Extract<ClusteredCameraQuery> views,
                      kelvra_render::Extract<RenderTwinQuery> render_entities,
                      ExtractedClusterViewQuery extracted_views,
                      kelvra_ecs::Local<ClusterExtractionState> state);

// The views with extracted cluster lists, the light probes each sees and its cluster bindings.
using ClusterViewQuery = kelvra_ecs::Query<std::tuple<
    kelvra_ecs::Entity, kelvra_ecs::Ref<ExtractedClusterableObjects>,
    kelvra_ecs::Option<const light_probe::RenderViewLightProbes<kelvra_light::probe::EnvironmentMapLight>&>,
    kelvra_ecs::Option<const light_probe::RenderViewLightProbes<kelvra_light::probe::IrradianceVolume>&>,
    kelvra_ecs::Option<const ViewClusterBindings&>>>;

// For every view with `ExtractedClusterableObjects`: builds its `ViewClusterBindings` in the mesh
// pipeline's clustered-forward form with `fill_view_cluster_bindings`, uploads them and queues
// their insertion, replacing last frame's. A view whose lists are unchanged since the last run and
// name no object keeps the bindings built from them: they hold only zeroed entries, the same
// whatever the objects' indices.
void prepare_clusters(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                      kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                      kelvra_ecs::Res<render::mesh::MeshPipeline> mesh_pipeline,
                      kelvra_ecs::Res<GlobalClusterableObjectMeta> global_clusterable_object_meta,
                      ClusterViewQuery views);

}  // namespace kelvra_pbr::cluster
