#pragma once

// How a camera asks for its clustered-forward grid, module kelvra_light::cluster: `ClusterConfig`
// with its depth settings `ClusterZConfig` and `ClusterFarZMode`, and the device limits of
// clustering, `GlobalClusterSettings`. Reflection: kelvra_light/reflect/cluster.hpp.

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_reflect/debug.hpp>

#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace kelvra_light::cluster {

// The log target of the cluster module's warnings.
inline constexpr std::string_view CLUSTER_LOG_TARGET = "kelvra_light::cluster";

namespace cluster_far_z_mode {
// The far bound is the farthest view depth any gathered clusterable object reaches, found anew
// every frame for each view.
struct MaxClusterableObjectRange {
  friend constexpr bool operator==(MaxClusterableObjectRange, MaxClusterableObjectRange) = default;
};
// The far bound is this view-space depth.
struct Constant {
  float field0 = 0.0F;
  friend constexpr bool operator==(Constant, Constant) = default;
};
}  // namespace cluster_far_z_mode

// How the far end of the last depth slice is chosen. The value-initialised form is
// `MaxClusterableObjectRange`, which the depth settings start from; reflection gives it no default.
struct ClusterFarZMode
    : std::variant<cluster_far_z_mode::MaxClusterableObjectRange, cluster_far_z_mode::Constant> {
  using MaxClusterableObjectRange = cluster_far_z_mode::MaxClusterableObjectRange;
  using Constant = cluster_far_z_mode::Constant;
  using variant::variant;

  static constexpr std::array<std::string_view, 2> VARIANT_NAMES = {"MaxClusterableObjectRange", "Constant"};
  [[nodiscard]] constexpr std::string_view variant_name() const noexcept { return VARIANT_NAMES[index()]; }

  // "MaxClusterableObjectRange", or "Constant(depth)".
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  friend bool operator==(const ClusterFarZMode& a, const ClusterFarZMode& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

// Depth slicing of a grid.
struct ClusterZConfig {
  // View-space depth at which the first depth slice ends.
  float first_slice_depth = 5.0F;
  ClusterFarZMode far_z_mode{};

  // "ClusterZConfig { first_slice_depth: 5.0, far_z_mode: MaxClusterableObjectRange }".
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  friend bool operator==(const ClusterZConfig&, const ClusterZConfig&) = default;
};

namespace cluster_config {
// No clustering for the view.
struct None {
  friend constexpr bool operator==(None, None) = default;
};
// One cluster covering the whole view.
struct Single {
  friend constexpr bool operator==(Single, Single) = default;
};
// Explicit counts along x, y and z; the tiles need not be square.
struct XYZ {
  vecmath::UVec3 dimensions{};
  ClusterZConfig z_config{};
  bool dynamic_resizing = false;
  friend bool operator==(const XYZ&, const XYZ&) = default;
};
// A fixed number of depth slices; x and y share out `total / z_slices` by the screen's aspect
// ratio, which keeps the tiles nearly square.
struct FixedZ {
  std::uint32_t total = 4096;
  std::uint32_t z_slices = 24;
  ClusterZConfig z_config{};
  bool dynamic_resizing = true;
  friend bool operator==(const FixedZ&, const FixedZ&) = default;
};
}  // namespace cluster_config

// The grid a camera asks for, a mutable table component. The default is `FixedZ` with 4096 clusters in 24
// slices, the default depth settings and dynamic resizing on. `dynamic_resizing` lets the assignment lower
// the x and y counts of a view whose object lists would not fit the device's index capacity. Owns no heap
// data.
struct ClusterConfig : std::variant<cluster_config::None, cluster_config::Single, cluster_config::XYZ,
                                    cluster_config::FixedZ> {
  using None = cluster_config::None;
  using Single = cluster_config::Single;
  using XYZ = cluster_config::XYZ;
  using FixedZ = cluster_config::FixedZ;
  using variant::variant;
  ClusterConfig() noexcept : variant(std::in_place_type<FixedZ>) {}

  static constexpr std::array<std::string_view, 4> VARIANT_NAMES = {"None", "Single", "XYZ", "FixedZ"};
  [[nodiscard]] constexpr std::string_view variant_name() const noexcept { return VARIANT_NAMES[index()]; }

  // The cluster counts (x, y, z) asked for at a screen of `screen_size` physical pixels. `None`
  // gives (0, 0, 0), `Single` (1, 1, 1) and `XYZ` its own dimensions, whatever the size. `FixedZ`
  // clamps its slices to `total` (logging a warning each time it has to) and shares the clusters
  // of one slice out by the aspect ratio; a zero width or height stops the program.
  [[nodiscard]] vecmath::UVec3 dimensions_for_screen_size(vecmath::UVec2 screen_size) const;

  // The settings the assignment reads of a configuration with a grid. `None` answers as `Single`:
  // the assignment never asks it.
  [[nodiscard]] float first_slice_depth() const noexcept;
  [[nodiscard]] ClusterFarZMode far_z_mode() const noexcept;
  [[nodiscard]] bool dynamic_resizing() const noexcept;

  // The variant name, with its fields in braces for `XYZ` and `FixedZ`.
  kelvra_reflect::FmtResult debug(kelvra_reflect::Formatter& f) const;

  // Entity clones copy the configuration.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<ClusterConfig>();
  }

  friend bool operator==(const ClusterConfig& a, const ClusterConfig& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

// What the device allows of clustering: a main-world resource the renderer inserts once, when its
// plugin finishes. While it is absent no view's clusters are assigned.
struct GlobalClusterSettings {
  // The most clusterable objects one assignment keeps for all views together when the clustered
  // data goes through uniform buffers.
  std::size_t max_uniform_buffer_clusterable_objects = 0;
  // The most object indices the cluster lists of one view may hold together.
  std::size_t max_view_cluster_indices = 0;
  // Without storage buffers the gathered objects are capped at
  // `max_uniform_buffer_clusterable_objects` and light probes are not clustered.
  bool storage_buffers_supported = false;
  // When false, decals are not clustered.
  bool clustered_decals_usable = false;
};

}  // namespace kelvra_light::cluster

namespace kelvra_light {
using cluster::ClusterConfig;
using cluster::ClusterFarZMode;
using cluster::ClusterZConfig;
using cluster::GlobalClusterSettings;
}  // namespace kelvra_light
