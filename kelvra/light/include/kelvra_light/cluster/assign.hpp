#pragma once

// The assignment of lights, light probes and clustered decals to the clusters of every clustered
// view, module kelvra_light::cluster::assign.
//
// `assign_objects_to_clusters` runs once per frame in `PostUpdate`. It gathers the clusterable
// objects into `ClusterableObjectAssignmentData` records (visible point and spot lights, every
// light probe when the device has storage buffers, every clustered decal when the device can use
// them), in kind order: point lights, spot lights, reflection probes, irradiance volumes, decals.
// Through uniform buffers the list is cut to the device's limit, keeping the objects some view can
// see in priority order. Then, for each view, it derives the grid (tile size, counts, depth slices,
// boundary planes), writes it into the view's `Clusters`, lists each object in every cluster its
// bounding sphere (and, for a spot light, its cone) reaches, and records what the view sees in the
// view's `VisibleClusterableObjects` and in `GlobalVisibleClusterableObjects`.
//
// Nothing runs until the renderer has inserted `GlobalClusterSettings`. Every list keeps its storage
// from frame to frame, so a steady scene allocates nothing.

#include "kelvra_light/cluster/components.hpp"
#include "kelvra_light/cluster/config.hpp"
#include "kelvra_light/cluster/visible_objects.hpp"
#include "kelvra_light/point_light.hpp"
#include "kelvra_light/probe.hpp"
#include "kelvra_light/spot_light.hpp"
#include "kelvra_light/volumetric.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/primitives/sphere.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_light::cluster::assign {

// The log target of the assignment's warnings.
inline constexpr std::string_view ASSIGN_LOG_TARGET = "kelvra_light::cluster::assign";

// The most clusters one view's grid may have. Only a scene's explicit counts reach it.
inline constexpr std::uint64_t MAX_VIEW_CLUSTERS = 1048576;

namespace clusterable_object_kind {
struct PointLight {
  bool shadows_enabled = false;
  bool volumetric = false;
  friend constexpr bool operator==(PointLight, PointLight) = default;
};
struct SpotLight {
  bool shadows_enabled = false;
  bool volumetric = false;
  // Half-angle of the cone in radians.
  float outer_angle = 0.0F;
  friend constexpr bool operator==(SpotLight, SpotLight) = default;
};
struct ReflectionProbe {
  friend constexpr bool operator==(ReflectionProbe, ReflectionProbe) = default;
};
struct IrradianceVolume {
  friend constexpr bool operator==(IrradianceVolume, IrradianceVolume) = default;
};
struct Decal {
  friend constexpr bool operator==(Decal, Decal) = default;
};
}  // namespace clusterable_object_kind

// What a gathered object is. The variant index is the kind's place in every cluster's list and in
// `ClusterObjectCounts`.
struct ClusterableObjectKind
    : std::variant<clusterable_object_kind::PointLight, clusterable_object_kind::SpotLight,
                   clusterable_object_kind::ReflectionProbe, clusterable_object_kind::IrradianceVolume,
                   clusterable_object_kind::Decal> {
  using PointLight = clusterable_object_kind::PointLight;
  using SpotLight = clusterable_object_kind::SpotLight;
  using ReflectionProbe = clusterable_object_kind::ReflectionProbe;
  using IrradianceVolume = clusterable_object_kind::IrradianceVolume;
  using Decal = clusterable_object_kind::Decal;
  using variant::variant;

  friend bool operator==(const ClusterableObjectKind& a, const ClusterableObjectKind& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

// Two opposite corners (NDC x, NDC y, view z) of the screen-space box of a sphere.
struct ObjectClusterBounds {
  vecmath::Vec3 min;
  vecmath::Vec3 max;
};

// One gathered object. Its bounding sphere is centred on the translation of `transform`.
struct ClusterableObjectAssignmentData {
  kelvra_ecs::Entity entity;
  // A point light keeps only its translation; every other kind its whole world transform.
  kelvra_transform::GlobalTransform transform;
  // Radius of the bounding sphere in world units.
  float range = 0.0F;
  ClusterableObjectKind kind;
  // Compared with each view's layers. Probes and decals always have layer 0 alone.
  kelvra_camera::visibility::RenderLayers render_layers;
};

// The state the system keeps between runs; only the storage of its lists survives a run.
struct ClusterAssignmentState {
  std::vector<ClusterableObjectAssignmentData> gathered_objects;
  // The bounding sphere of each cluster of the view being assigned, made when a spot light first
  // needs it, and the grid they were made for: a view whose grid is the same keeps them.
  std::vector<std::optional<kelvra_camera::primitives::Sphere>> cluster_bounding_spheres;
  struct GridKey {
    vecmath::UVec2 screen_size;
    vecmath::UVec2 tile_size;
    vecmath::UVec3 dimensions;
    float z_near = 0.0F;
    float z_far = 0.0F;
    vecmath::Mat4 view_from_clip;
    friend bool operator==(const GridKey&, const GridKey&) = default;
  };
  GridKey sphere_grid;
  // The uniform-buffer limit has been reported; never reset.
  bool limit_warning_emitted = false;
  // Cameras whose grid has been reported as too large.
  kelvra_ecs::EntityHashSet oversized_grid_warned;
  // Point and spot lights left out for a NaN or infinite position or reach, named once each until
  // they are whole again.
  kelvra_ecs::EntityHashSet left_out_lights;
  // Views whose grid the last assignment left without objects, with the change tick it left on
  // their `Clusters`: while nothing else has changed them and nothing is gathered, a grid like the
  // last one is already what the assignment would write.
  kelvra_ecs::EntityHashMap<kelvra_ecs::Tick> emptied_grids;

  // Scratch storage of one run: the limit's priority keys (kind and flags, entity, gathering
  // position), the records in priority order, the views' frusta and the planes of one view's grid.
  struct PriorityKey {
    std::uint32_t rank = 0;
    std::uint64_t entity = 0;
    std::uint32_t position = 0;
  };
  std::vector<PriorityKey> priority_keys;
  std::vector<ClusterableObjectAssignmentData> reordered;
  std::vector<kelvra_camera::primitives::Frustum> view_frusta;
  // The screen-space boxes the grid's index estimate worked out, by record.
  std::vector<std::optional<ObjectClusterBounds>> record_bounds;
  std::vector<kelvra_camera::primitives::HalfSpace> x_planes;
  std::vector<kelvra_camera::primitives::HalfSpace> y_planes;
  std::vector<kelvra_camera::primitives::HalfSpace> z_planes;
};

using ClusterViewsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&, const kelvra_camera::camera::Camera&,
               const kelvra_camera::primitives::Frustum&, const ClusterConfig&, kelvra_ecs::Mut<Clusters>,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>,
               kelvra_ecs::Option<kelvra_ecs::Mut<VisibleClusterableObjects>>>>;
using ClusterPointLightsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&, const PointLight&,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>,
               kelvra_ecs::Has<volumetric::VolumetricLight>, const kelvra_camera::visibility::ViewVisibility&>>;
using ClusterSpotLightsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&, const SpotLight&,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>,
               kelvra_ecs::Has<volumetric::VolumetricLight>, const kelvra_camera::visibility::ViewVisibility&>>;
using ClusterLightProbesQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&,
                                 kelvra_ecs::Has<probe::EnvironmentMapLight>>,
                      kelvra_ecs::With<probe::LightProbe>>;
using ClusterDecalsQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&>,
                      kelvra_ecs::With<ClusteredDecal>>;

// Turns a view-space depth into a depth slice: orthographic floor((z - a) * b), perspective the
// truncation of ln(-z) * a - b + 1, where (a, b) are `slice_factors`; at most `z_slices` - 1. A
// depth behind the eye lands in slice 0.
[[nodiscard]] std::uint32_t z_slice_for_view_z(vecmath::Vec2 slice_factors, std::uint32_t z_slices, float view_z,
                                               bool orthographic) noexcept;

// The view-space z (negative in front of the camera) of the boundary between slices k - 1 and k:
// orthographic an even division of [z_near, z_far], perspective 0 for k = 0, else geometric from
// z_near at k = 1 to z_far at k = z_slices.
[[nodiscard]] float view_z_for_z_slice(float z_near, float z_far, std::uint32_t z_slices, std::uint32_t k,
                                       bool orthographic) noexcept;

// The screen-space box of a world sphere: its view-space box with both depths kept in front of the
// eye, its four corners at those depths projected, and NDC x and y clamped to [-1, 1].
[[nodiscard]] ObjectClusterBounds object_cluster_bounds(const vecmath::Mat4& view_from_world,
                                                        vecmath::Vec3 view_inv_scale,
                                                        const vecmath::Mat4& clip_from_view,
                                                        const kelvra_camera::primitives::Sphere& sphere) noexcept;

// The first half of the assignment: refills `state.gathered_objects` in kind order and, on a device
// without storage buffers, cuts it to `max_uniform_buffer_clusterable_objects` records in priority
// order (kind, then shadow casters, then volumetric lights, then entity), keeping only records whose
// sphere reaches some view's frustum, with one warning the first time the limit is exceeded.
void gather_clusterable_objects(ClusterAssignmentState& state, const GlobalClusterSettings& settings,
                                ClusterViewsQuery& views, ClusterPointLightsQuery& point_lights,
                                ClusterSpotLightsQuery& spot_lights, ClusterLightProbesQuery& light_probes,
                                ClusterDecalsQuery& decals);

// Gathers the clusterable objects and assigns them to the clusters of every view of `views`.
void assign_objects_to_clusters(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<GlobalVisibleClusterableObjects> global_visible,
    ClusterViewsQuery views, ClusterPointLightsQuery point_lights, ClusterSpotLightsQuery spot_lights,
    ClusterLightProbesQuery light_probes, ClusterDecalsQuery decals, kelvra_ecs::Local<ClusterAssignmentState> state,
    std::optional<kelvra_ecs::Res<GlobalClusterSettings>> settings);

}  // namespace kelvra_light::cluster::assign

namespace kelvra_light {
using cluster::assign::assign_objects_to_clusters;
}  // namespace kelvra_light
