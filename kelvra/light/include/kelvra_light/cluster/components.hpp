#pragma once

// The per-view cluster components and the clustered decal, module kelvra_light::cluster.
//
// - `Clusters`: a camera's grid and the objects of each of its clusters. The entry of cluster
//   (x, y, z) sits at index (y * x count + x) * z count + z of `cluster_objects`: z varies fastest,
//   then x, then y; the shaders index the extracted data the same way.
// - `VisibleClusterableObjects`: a list of clusterable objects with its per-kind counts; the
//   objects of one cluster, and, on a camera, the objects found in that view.
// - `ClusteredDecal`: a decal projected through the clusters. Adding it brings `Transform`,
//   `Visibility` and `VisibilityClass` and files the entity under `ClusterVisibilityClass`.
//
// All are mutable table components. Reflection (of the decal only): kelvra_light/reflect/cluster.hpp.

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_reflect/debug.hpp>

#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_light::cluster {

// How many entries of each kind a `VisibleClusterableObjects` list holds, in the kind order of
// every cluster's entries: point lights, spot lights, reflection probes (light probes with an
// environment map), irradiance volumes (light probes without one), decals.
struct ClusterObjectCounts {
  std::uint32_t point_lights = 0;
  std::uint32_t spot_lights = 0;
  std::uint32_t reflection_probes = 0;
  std::uint32_t irradiance_volumes = 0;
  std::uint32_t decals = 0;

  friend constexpr bool operator==(const ClusterObjectCounts&, const ClusterObjectCounts&) = default;
};

// Lights, light probes and decals in the order the assignment adds them, with their counts by
// kind. Copying copies the list and the counts.
struct VisibleClusterableObjects {
  std::vector<kelvra_ecs::Entity> entities;
  ClusterObjectCounts counts;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<VisibleClusterableObjects>();
  }

  friend bool operator==(const VisibleClusterableObjects&, const VisibleClusterableObjects&) = default;
};

// A view's grid. The default (tile (0, 0), no dimensions, depths 0.0, no entries) is what a camera
// first receives; a view without a grid keeps tile (1, 1) and the rest empty. After an assignment
// with a grid, `cluster_objects` holds x * y * z entries. Not copyable: it owns every cluster's
// list, and entity clones leave it to the cloner's default treatment.
struct Clusters {
  // Width and height of one tile in physical pixels.
  vecmath::UVec2 tile_size{0, 0};
  // Cluster counts along x, y and z.
  vecmath::UVec3 dimensions{0, 0, 0};
  // Near and far depth of the depth slicing, along the view direction.
  float near = 0.0F;
  float far = 0.0F;
  std::vector<VisibleClusterableObjects> cluster_objects;

  Clusters() = default;
  Clusters(const Clusters&) = delete;
  Clusters& operator=(const Clusters&) = delete;
  Clusters(Clusters&&) noexcept = default;
  Clusters& operator=(Clusters&&) noexcept = default;
  ~Clusters() = default;
};

// The visibility class of lights and clustered decals: their add hooks file the entity under this
// type's identity.
struct ClusterVisibilityClass {};

// A decal projected through the clusters, placed and sized by the entity's `GlobalTransform`. It
// has no default of its own (reflection offers none): whoever creates it gives both fields. Clones
// copy it, so a strong image handle gains a reference.
struct ClusteredDecal {
  kelvra_asset::Handle<kelvra_image::image::Image> image;
  // The user's own value, handed to the shaders with the decal.
  std::uint32_t tag;

  // "ClusteredDecal { image: <the handle's own text>, tag: 7 }".
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static void on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<ClusteredDecal>();
  }

  friend bool operator==(const ClusteredDecal&, const ClusteredDecal&) = default;
};

}  // namespace kelvra_light::cluster

namespace kelvra_light {
using cluster::ClusteredDecal;
using cluster::ClusterObjectCounts;
using cluster::Clusters;
using cluster::ClusterVisibilityClass;
using cluster::VisibleClusterableObjects;
}  // namespace kelvra_light
