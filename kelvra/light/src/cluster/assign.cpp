/*
 * Sorts lights, probes and decals into the cells of a 3D grid per camera, so that a cell lists the
 * objects that may reach it. One run gathers records shared by the views, cuts them down where
 * storage buffers are missing, then settles depth range and cell counts view by view, builds the
 * boundary planes and walks the cells around each object. The buffers in ClusterAssignmentState
 * outlive a run and are refilled per run or per view. Planes must exist before assignment, which
 * reads them. Records stay in kind order, which keeps a cell's entities grouped by kind.
 */
#include "kelvra_light/cluster/assign.hpp"

#include <platform/base/hash.hpp>
#include <platform/base/saturating.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <span>

namespace kelvra_light::cluster::assign {

namespace {

using kelvra_camera::primitives::Frustum;
using kelvra_camera::primitives::HalfSpace;
using kelvra_camera::primitives::Sphere;
using kelvra_camera::visibility::RenderLayers;
using vecmath::Mat4;
using vecmath::UVec2;
using vecmath::UVec3;
using vecmath::Vec2;
using vecmath::Vec3;
using vecmath::Vec4;

using Record = ClusterableObjectAssignmentData;

// A float already rounded to a whole number, as u32: NaN and negative values give 0, values past
// the range the largest u32.
std::uint32_t saturate_u32(float value) noexcept {
  return platform::base::saturating_float_to_int<std::uint32_t>(value);
}

Vec3 xyz(Vec4 v) noexcept { return {v.x, v.y, v.z}; }

// The smaller and the larger of two floats, passing over a NaN operand unless both are NaN.
float min_of(float a, float b) noexcept { return (b < a || a != a) ? b : a; }
// Both max_of(NaN, 3) and max_of(3, NaN) give 3, which lets max_object_depth start from NaN.
float max_of(float a, float b) noexcept { return (b > a || a != a) ? b : a; }

// Whether the sphere reaches into all six half-spaces; touching a plane from outside, or a NaN,
// is outside.
bool sphere_in_frustum(const Frustum& frustum, Vec3 center, float radius) noexcept {
  for (const HalfSpace& half_space : frustum.half_spaces) {
    const Vec4 p = half_space.normal_d;
    // The comparison is negated so that a NaN sum fails it. With the centre 2 outside a plane, a
    // radius of 2 sums to 0 and is out, while a radius of 3 sums to 1 and passes. Near a corner a
    // sphere can pass the six tests without touching the frustum, so the answer errs towards
    // inside.
    if (!(p.x * center.x + p.y * center.y + p.z * center.z + p.w + radius > 0.0F)) return false;
  }
  return true;
}

// The scale of a world transform: its axis lengths, the first signed by the determinant.
Vec3 transform_scale(const kelvra_transform::GlobalTransform& transform) noexcept {
  const vecmath::Mat3A& m = transform.matrix3();
  // Axis lengths are positive even in a mirrored transform, and they cannot tell which axis was
  // flipped, so x takes the sign. z stays positive, which the depth formulas rely on; code that
  // needs plain sizes takes absolute values.
  const float sign = m.determinant() < 0.0F ? -1.0F : 1.0F;
  return {Vec3(m.x_axis).length() * sign, Vec3(m.y_axis).length(), Vec3(m.z_axis).length()};
}

// The matrix's product with the point q, divided by the result's w.
Vec3 unproject(const Mat4& view_from_clip, Vec4 q) noexcept {
  const Vec4 p = view_from_clip * q;
  return Vec3(p.x, p.y, p.z) * (1.0F / p.w);
}

// ---------------------------------------------------------------------------------------------
// Gathering

// Whether a point or spot light can be placed in clusters: a NaN or infinite position, or a reach of
// NaN or minus infinity, lands in no cluster, and the light would go unseen and unnamed. A range of
// plus infinity is a light without a far limit. Branch-free on the bits: a value is NaN or infinite
// when its exponent bits are all set.
bool unplaceable_light(const kelvra_transform::GlobalTransform& transform, float range) noexcept {
  constexpr std::uint32_t EXPONENT_BITS = 0x7f80'0000U;
  const vecmath::Vec3A& at = transform.affine().translation;
  // The negated comparison catches NaN and minus infinity in one go, while plus infinity and
  // finite negative ranges pass.
  bool bad = !(range >= -std::numeric_limits<float>::max());
  for (const float value : {at.x, at.y, at.z}) bad |= (std::bit_cast<std::uint32_t>(value) & EXPONENT_BITS) == EXPONENT_BITS;
  return bad;
}

// Leaves an unplaceable light out, with the light extraction's warning the first time in a row.
bool left_out_of_clusters(bool bad, kelvra_ecs::Entity entity, kelvra_ecs::EntityHashSet& named) {
  if (!bad) [[likely]] {
    // A light that is placeable again is forgotten, so a later bad value is logged anew. The empty
    // test spares the lookup when no light is on the list.
    if (!named.empty()) named.erase(entity);
    return false;
  }
  if (named.insert(entity).second) {
    platform::log::warn(CLUSTER_LOG_TARGET, "Light {} has a NaN or infinite value and is left out of the frame",
                        entity);
  }
  return true;
}

// The limit's ordering: kind, then shadow casters first, then volumetric lights first.
std::uint32_t priority_rank(const ClusterableObjectKind& kind) noexcept {
  bool shadows = false;
  bool volumetric = false;
  if (const auto* point = std::get_if<ClusterableObjectKind::PointLight>(&kind)) {
    shadows = point->shadows_enabled;
    volumetric = point->volumetric;
  } else if (const auto* spot = std::get_if<ClusterableObjectKind::SpotLight>(&kind)) {
    shadows = spot->shadows_enabled;
    volumetric = spot->volumetric;
  }
  // The kind takes the bits above the two flags, and a lower rank goes first. A point light
  // without shadows or volumetrics gets 3, a spot light with both gets 4, so the plainest point
  // light still precedes the best spot light.
  return static_cast<std::uint32_t>(kind.index()) << 2 | (shadows ? 0U : 2U) | (volumetric ? 0U : 1U);
}

// Refills the record list in kind order: point lights, spot lights, reflection probes, irradiance
// volumes, decals. Lights are tested for bad values before visibility, so a hidden light with a
// NaN position is still logged. Probes and decals are taken without a visibility test, when the
// settings allow them, and get default render layers.
void gather(ClusterAssignmentState& state, const GlobalClusterSettings& settings,
            ClusterPointLightsQuery& point_lights, ClusterSpotLightsQuery& spot_lights,
            ClusterLightProbesQuery& light_probes, ClusterDecalsQuery& decals) {
  std::vector<Record>& gathered = state.gathered_objects;
  gathered.clear();
  const auto layers_of = [](const RenderLayers* layers) { return layers != nullptr ? *layers : RenderLayers{}; };

  point_lights.for_each([&](kelvra_ecs::Entity entity, const kelvra_transform::GlobalTransform& transform,
                            const PointLight& light, const RenderLayers* layers, bool volumetric,
                            const kelvra_camera::visibility::ViewVisibility& visibility) {
    if (left_out_of_clusters(unplaceable_light(transform, light.range), entity, state.left_out_lights)) return;
    if (!visibility.get()) return;
    // A point light reaches equally far in every direction, so the record keeps the position and
    // drops rotation and scale.
    gathered.push_back(Record{
        entity,
        kelvra_transform::GlobalTransform(vecmath::Affine3A::from_translation(vecmath::Vec3A(transform.translation()))),
        light.range, ClusterableObjectKind::PointLight{light.shadows_enabled, volumetric}, layers_of(layers)});
  });
  spot_lights.for_each([&](kelvra_ecs::Entity entity, const kelvra_transform::GlobalTransform& transform,
                           const SpotLight& light, const RenderLayers* layers, bool volumetric,
                           const kelvra_camera::visibility::ViewVisibility& visibility) {
    if (left_out_of_clusters(unplaceable_light(transform, light.range), entity, state.left_out_lights)) return;
    if (!visibility.get()) return;
    // The full transform is kept, because the cone's axis is read from it during assignment.
    gathered.push_back(Record{entity, transform, light.range,
                              ClusterableObjectKind::SpotLight{light.shadows_enabled, volumetric, light.outer_angle},
                              layers_of(layers)});
  });
  if (settings.storage_buffers_supported) {
    // Reflection probes first, then irradiance volumes, so that the list stays in kind order.
    const auto range_of = [](const kelvra_transform::GlobalTransform& transform) {
      // The sum of the axes is where the linear part sends the point (1, 1, 1). Unrotated with
      // scale (1, 2, 2), the length is 3.
      const vecmath::Mat3A& m = transform.matrix3();
      return Vec3(m.x_axis + m.y_axis + m.z_axis).length();
    };
    // The same query runs twice, and each pass picks the probes whose environment-map flag
    // matches.
    for (const bool reflection : {true, false}) {
      light_probes.for_each([&](kelvra_ecs::Entity entity, const kelvra_transform::GlobalTransform& transform,
                                bool has_environment_map) {
        if (has_environment_map != reflection) return;
        ClusterableObjectKind kind = reflection ? ClusterableObjectKind{ClusterableObjectKind::ReflectionProbe{}}
                                                : ClusterableObjectKind{ClusterableObjectKind::IrradianceVolume{}};
        gathered.push_back(Record{entity, transform, range_of(transform), kind, RenderLayers{}});
      });
    }
  }
  if (settings.clustered_decals_usable) {
    decals.for_each([&](kelvra_ecs::Entity entity, const kelvra_transform::GlobalTransform& transform) {
      const vecmath::Mat3A& m = transform.matrix3();
      // With perpendicular axes this agrees with the probes' range: scale (2, 3, 6) gives the root
      // of 49, which is 7.
      const float range = std::sqrt(Vec3(m.x_axis).length_squared() + Vec3(m.y_axis).length_squared() +
                                    Vec3(m.z_axis).length_squared());
      gathered.push_back(Record{entity, transform, range, ClusterableObjectKind::Decal{}, RenderLayers{}});
    });
  }
}

// Cuts the gathered list to `max` records for devices that pass clustered objects through uniform
// buffers: in priority order, keeping only records some view's frustum reaches.
void apply_uniform_buffer_limit(ClusterAssignmentState& state, std::size_t max, ClusterViewsQuery& views) {
  std::vector<Record>& gathered = state.gathered_objects;
  // At or under the limit the list stays as gathered, with no sorting or culling here; the
  // assignment tests each view's frustum again anyway.
  if (gathered.size() <= max) return;

  std::vector<ClusterAssignmentState::PriorityKey>& keys = state.priority_keys;
  keys.clear();
  for (std::size_t i = 0; i < gathered.size(); ++i) {
    // Small keys are sorted in place of the larger records, and the position leads back to the
    // record.
    keys.push_back({priority_rank(gathered[i].kind), gathered[i].entity.to_u64(), static_cast<std::uint32_t>(i)});
  }
  // The gathering position breaks ties, so the order is that of a stable sort.
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.entity != b.entity) return a.entity < b.entity;
    return a.position < b.position;
  });

  state.view_frusta.clear();
  views.for_each([&](kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&, const kelvra_camera::camera::Camera&,
                     const Frustum& frustum, const ClusterConfig&, kelvra_ecs::Mut<Clusters>, const RenderLayers*,
                     std::optional<kelvra_ecs::Mut<VisibleClusterableObjects>>) {
    state.view_frusta.push_back(frustum);
  });

  std::vector<Record>& kept = state.reordered;
  kept.clear();
  // With a max of 2 and five records in view, the loop stops once three are kept; the third shows
  // the overflow and is cut off below.
  for (const auto& key : keys) {
    // One past the limit is enough to know that it was exceeded.
    if (kept.size() == max + 1) break;
    Record& record = gathered[key.position];
    const Vec3 center = record.transform.translation();
    const bool seen = std::any_of(state.view_frusta.begin(), state.view_frusta.end(), [&](const Frustum& frustum) {
      return sphere_in_frustum(frustum, center, record.range);
    });
    // Moving the record out leaves a spent entry in the gathered list, which the swap at the end
    // turns into the scratch buffer.
    if (seen) kept.push_back(std::move(record));
  }
  if (kept.size() > max) {
    // This function does not reset the flag, so the warning appears once for as long as the state
    // lives.
    if (!state.limit_warning_emitted) {
      platform::log::warn(ASSIGN_LOG_TARGET, "max_uniform_buffer_clusterable_objects ({}) exceeded", max);
    }
    state.limit_warning_emitted = true;
    kept.resize(max);
  }
  std::swap(gathered, kept);
}

// ---------------------------------------------------------------------------------------------
// The grid of one view

struct ViewGrid {
  Mat4 view_from_world;
  Mat4 clip_from_view;
  Mat4 view_from_clip;
  // One over the camera's scale, which turns a world length into a view-space length: for a camera
  // scaled by 2, a range of 10 becomes 5. The x part is negative for a mirrored camera.
  Vec3 view_inv_scale;
  float view_inv_scale_max = 0.0F;
  bool orthographic = false;
  // What the two numbers mean depends on the projection, so they must be used together with the
  // orthographic flag of the same grid.
  Vec2 slice_factors;
  // Depths count forwards from the eye, so the matching view z is the negative of each. In
  // perspective z_near is where slice 1 begins, as slice 0 covers everything between it and the
  // eye.
  float z_near = 0.0F;
  float z_far = 0.0F;
  UVec2 screen_size;
  UVec2 tile_size;
  UVec3 dimensions;
};

// Leaves no cells. The zero dimensions cannot equal those of a computed grid, which are at least 1
// on each axis.
void reset_clusters(Clusters& clusters) {
  clusters.tile_size = {1, 1};
  clusters.dimensions = {0, 0, 0};
  clusters.near = 0.0F;
  clusters.far = 0.0F;
  clusters.cluster_objects.clear();
}

// Whether the view's grid is the one `grid` describes, with `cells` clusters and no objects, as
// this assignment left it and nothing has changed since.
bool unchanged_empty_grid(const ClusterAssignmentState& state, kelvra_ecs::Entity view,
                          const kelvra_ecs::Mut<Clusters>& clusters_mut, const ViewGrid& grid,
                          std::uint32_t cells) noexcept {
  const auto emptied = state.emptied_grids.find(view);
  // The stored change tick must still be the component's own. A write from elsewhere since then
  // moves the tick, and the grid is rebuilt.
  if (emptied == state.emptied_grids.end() || emptied->second != clusters_mut.last_changed()) return false;
  const Clusters& clusters = clusters_mut.get();
  return clusters.tile_size == grid.tile_size && clusters.dimensions == grid.dimensions &&
         clusters.near == grid.z_near && clusters.far == grid.z_far &&
         clusters.cluster_objects.size() == cells;
}

// The farthest view depth a gathered object's sphere reaches; NaN depths are passed over unless
// every one is NaN.
float max_object_depth(std::span<const Record> records, const ViewGrid& grid) noexcept {
  if (records.empty()) return 0.0F;
  const Mat4& m = grid.view_from_world;
  // View z alone is needed, so the matrix's third row is taken out once and applied to each
  // position.
  const Vec4 depth_row{m.x_axis.z, m.y_axis.z, m.z_axis.z, m.w_axis.z};
  float far = std::numeric_limits<float>::quiet_NaN();
  for (const Record& record : records) {
    const Vec3 t = record.transform.translation();
    // View z is negative ahead of the eye, hence the minus sign. A light 30 ahead with a range of
    // 20 and an unscaled camera reaches depth 50.
    const float depth = -(depth_row.x * t.x + depth_row.y * t.y + depth_row.z * t.z + depth_row.w) +
                        record.range * grid.view_inv_scale.z;
    far = max_of(far, depth);
  }
  return far;
}

// How many cluster entries the objects the view's frustum reaches would fill at the requested
// counts.
// The bounds of each record it looks at are kept in `known_bounds` for the assignment.
float cluster_index_estimate(std::span<const Record> records, const Frustum& frustum, const ViewGrid& grid,
                             UVec3 requested, std::vector<std::optional<ObjectClusterBounds>>& known_bounds) {
  float estimate = 0.0F;
  known_bounds.assign(records.size(), std::nullopt);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& record = records[i];
    const Vec3 center = record.transform.translation();
    // A culled record keeps an empty entry. Assignment drops it by the same frustum test before it
    // would read the bounds.
    if (!sphere_in_frustum(frustum, center, record.range)) continue;
    // The bounds are in NDC and view z, not in cells, so they stay valid when the x and y counts
    // are lowered after the estimate.
    const ObjectClusterBounds bounds = *(known_bounds[i] = object_cluster_bounds(
        grid.view_from_world, grid.view_inv_scale, grid.clip_from_view, Sphere{vecmath::Vec3A(center), record.range}));
    const std::uint32_t z0 = z_slice_for_view_z(grid.slice_factors, requested.z, bounds.min.z, grid.orthographic);
    const std::uint32_t z1 = z_slice_for_view_z(grid.slice_factors, requested.z, bounds.max.z, grid.orthographic);
    const float z_count = static_cast<float>((z0 > z1 ? z0 - z1 : z1 - z0)) + 1.0F;
    const auto axis_count = [](float lo, float hi, float count) {
      // The span is turned from NDC into cells, plus one for each end that lies inside the screen,
      // where a cell may be partly covered. Bounds from -0.5 to 0.5 on 16 columns give 8 + 1 + 1 =
      // 10.
      return (hi - lo) * 0.5F * count + (lo > -1.0F ? 1.0F : 0.0F) + (hi < 1.0F ? 1.0F : 0.0F);
    };
    const float x_count = axis_count(bounds.min.x, bounds.max.x, static_cast<float>(requested.x));
    const float y_count = axis_count(bounds.min.y, bounds.max.y, static_cast<float>(requested.y));
    // Render layers are not looked at, so objects the view will skip still count towards the
    // estimate.
    estimate += x_count * y_count * z_count;
  }
  return estimate;
}

// A requested grid of more than MAX_VIEW_CLUSTERS cells, counted with x and y at most the screen's
// pixels (tiles are never smaller than one pixel), shrinks: x and y by one ratio, then z.
std::optional<UVec3> bounded_grid(UVec3 requested, UVec2 screen) noexcept {
  const std::uint64_t x = std::min(requested.x, screen.x);
  const std::uint64_t y = std::min(requested.y, screen.y);
  const std::uint64_t z = std::max<std::uint64_t>(requested.z, 1);
  // No value means that the request stands as it is, even where it asks for more columns or rows
  // than there are pixels.
  if (x * y * z <= MAX_VIEW_CLUSTERS) return std::nullopt;
  // The root spreads the cut over two axes. At four times the limit the ratio is 0.5, so 100 by
  // 100 becomes 50 by 50, a quarter of the cells, and z can stay.
  const double ratio = std::sqrt(static_cast<double>(MAX_VIEW_CLUSTERS) / static_cast<double>(x * y * z));
  const auto lowered = [&](std::uint64_t n) {
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::floor(static_cast<double>(n) * ratio)), 1);
  };
  const std::uint64_t bx = lowered(x);
  const std::uint64_t by = lowered(y);
  // z gives way when x or y could not shrink in full because it had reached 1; otherwise the
  // quotient is at least z.
  const std::uint64_t bz = std::min(z, std::max<std::uint64_t>(MAX_VIEW_CLUSTERS / (bx * by), 1));
  return UVec3(static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by), static_cast<std::uint32_t>(bz));
}

// The boundary planes of the grid: x and y planes through the eye (perspective) or axis-aligned
// (orthographic; their w is the plane's x or y), z planes facing the eye.
void build_planes(const ViewGrid& grid, ClusterAssignmentState& state) {
  const UVec3 d = grid.dimensions;
  state.x_planes.clear();
  state.y_planes.clear();
  state.z_planes.clear();
  const auto normalised = [](Vec3 normal, float distance) {
    const float inv = 1.0F / normal.length();
    return HalfSpace{Vec4(normal.x * inv, normal.y * inv, normal.z * inv, distance * inv)};
  };
  // The loop includes d.x because n columns have n + 1 boundaries: column x lies between planes x
  // and x + 1.
  for (std::uint32_t i = 0; i <= d.x; ++i) {
    const float xp = static_cast<float>(i) / static_cast<float>(d.x) * 2.0F - 1.0F;
    if (grid.orthographic) {
      const float x = unproject(grid.view_from_clip, Vec4(xp, 0.0F, 1.0F, 1.0F)).x;
      // w holds the plane's position itself, not its negative, so the distance functions subtract
      // it.
      state.x_planes.push_back(HalfSpace{Vec4(1.0F, 0.0F, 0.0F, x)});
    } else {
      const Vec3 b = unproject(grid.view_from_clip, Vec4(xp, -1.0F, 1.0F, 1.0F));
      const Vec3 t = unproject(grid.view_from_clip, Vec4(xp, 1.0F, 1.0F, 1.0F));
      // The two points lie on the near plane, at clip z 1 in reverse-z, and with the eye at the
      // origin they span the boundary. Taking bottom before top turns the normal to the right, so
      // a positive distance means right of the plane.
      const Vec3 normal = b.cross(t);
      state.x_planes.push_back(normalised(normal, b.dot(normal)));
    }
  }
  for (std::uint32_t j = 0; j <= d.y; ++j) {
    // Rows count downwards: j = 0 gives +1, the top of the screen, and j = d.y gives -1.
    const float yp = (1.0F - static_cast<float>(j) / static_cast<float>(d.y)) * 2.0F - 1.0F;
    if (grid.orthographic) {
      const float y = unproject(grid.view_from_clip, Vec4(0.0F, yp, 1.0F, 1.0F)).y;
      state.y_planes.push_back(HalfSpace{Vec4(0.0F, 1.0F, 0.0F, y)});
    } else {
      const Vec3 l = unproject(grid.view_from_clip, Vec4(-1.0F, yp, 1.0F, 1.0F));
      const Vec3 r = unproject(grid.view_from_clip, Vec4(1.0F, yp, 1.0F, 1.0F));
      // Right before left turns the normal upwards, which is what y_plane_distance takes for
      // granted.
      const Vec3 normal = r.cross(l);
      state.y_planes.push_back(normalised(normal, r.dot(normal)));
    }
  }
  for (std::uint32_t k = 0; k <= d.z; ++k) {
    const float z = view_z_for_z_slice(grid.z_near, grid.z_far, d.z, k, grid.orthographic);
    // With a normal z of -1, w is the negative of the boundary's view z: a boundary at -8 stores
    // 8, and w / z gives -8 back.
    state.z_planes.push_back(HalfSpace{Vec4(0.0F, 0.0F, -1.0F, -z)});
  }
}

// ---------------------------------------------------------------------------------------------
// Assignment of the gathered objects to the clusters of one view

class ViewAssignment {
 public:
  // Holds references, so the grid, state and cell vector must outlive it. The vector must already
  // have one entry per cell and must not be resized while records are assigned.
  ViewAssignment(const ViewGrid& grid, ClusterAssignmentState& state, std::vector<VisibleClusterableObjects>& clusters)
      : grid_(grid), state_(state), clusters_(clusters) {}

  // `known` holds the record's bounds when the index estimate already worked them out.
  void assign(const Record& record, const std::optional<ObjectClusterBounds>& known, const Frustum& frustum,
              const RenderLayers& view_layers, std::vector<kelvra_ecs::Entity>& visible,
              GlobalVisibleClusterableObjects& global_visible) {
    if (!view_layers.intersects(record.render_layers)) return;
    const Vec3 world_center = record.transform.translation();
    if (!sphere_in_frustum(frustum, world_center, record.range)) return;
    // From here on the object counts as visible to the view, even if the finer tests below leave
    // it in no cell.
    global_visible.entities.insert(record.entity);
    visible.push_back(record.entity);

    const UVec3 d = grid_.dimensions;
    const ObjectClusterBounds bounds =
        known ? *known
              : object_cluster_bounds(grid_.view_from_world, grid_.view_inv_scale, grid_.clip_from_view,
                                      Sphere{vecmath::Vec3A(world_center), record.range});
    const UVec3 a = cluster_for_ndc(bounds.min);
    const UVec3 b = cluster_for_ndc(bounds.max);
    // The bounds' smallest y is the lowest point on screen and so the largest row, and their
    // smallest z is the farthest slice. Sorting the two corners per axis lets the loops run
    // upwards.
    const UVec3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    const UVec3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));

    const auto* spot = std::get_if<ClusterableObjectKind::SpotLight>(&record.kind);
    Cone cone;
    if (spot != nullptr) {
      // The light shines along its local -z, so this axis points backwards, from the lit side to
      // the light. The w of 0 below keeps the camera's position out of the direction.
      const Vec3 local_z = Vec3(record.transform.matrix3().z_axis).normalize();
      const Vec4 axis = grid_.view_from_world * Vec4(local_z.x, local_z.y, local_z.z, 0.0F);
      cone = Cone{xyz(axis).normalize(), std::sin(spot->outer_angle), std::cos(spot->outer_angle),
                  record.range * grid_.view_inv_scale_max};
    }

    const Vec4 v4 = grid_.view_from_world * Vec4(world_center.x, world_center.y, world_center.z, 1.0F);
    const Vec3 view_center = xyz(v4);
    // The largest of the three inverse scales is used, so under uneven camera scale the sphere is
    // too big rather than too small.
    const float view_radius = record.range * grid_.view_inv_scale_max;

    // The slice holding the centre; none when the centre lies between the eye and the near plane.
    const Vec4 k = grid_.clip_from_view * Vec4(view_center.x, view_center.y, view_center.z, 1.0F);
    std::optional<std::uint32_t> z_center;
    // In reverse-z the near plane has NDC depth 1 and farther points have less. A centre behind
    // the eye gives a negative quotient and lands in slice 0.
    if (k.z / k.w <= 1.0F) z_center = slice_of(view_center.z);

    // The sphere is narrowed step by step: cut to the slice, cut again to the row, then columns
    // are trimmed from both ends. The cells taken thus follow its outline instead of filling its
    // box.
    for (std::uint32_t z = lo.z; z <= hi.z; ++z) {
      Vec3 center = view_center;
      float radius = view_radius;
      if (!(z_center && *z_center == z)) {
        // Onto the slice's boundary nearest the centre: the sphere's widest cut inside the slice.
        const Vec4 plane = state_.z_planes[z_center && z < *z_center ? z + 1 : z].normal_d;
        const float pz = plane.w / plane.z;
        const float offset = pz - center.z;
        if (std::abs(offset) > radius) continue;
        // By Pythagoras, a sphere of radius 5 whose centre is 3 from the plane leaves a circle of
        // radius 4 there. The test above keeps the root's operand from going negative.
        radius = std::sqrt(radius * radius - offset * offset);
        center.z = pz;
      }
      for (std::uint32_t y = lo.y; y <= hi.y; ++y) {
        // Row y lies below its top plane y and above its bottom plane y + 1. The sphere is cut by
        // the plane whose outside holds its centre, or kept whole between the two.
        const Vec4 top = state_.y_planes[y].normal_d;
        const Vec4 bottom = state_.y_planes[y + 1].normal_d;
        const float above_top = y_plane_distance(top, center);
        const float above_bottom = y_plane_distance(bottom, center);
        if (above_top > radius || above_bottom < -radius) continue;
        Vec3 row_center = center;
        float row_radius = radius;
        if (above_top > 0.0F || above_bottom < 0.0F) {
          const Vec4 plane = above_top > 0.0F ? top : bottom;
          // Moving along the unit normal by minus the signed distance puts the centre on the
          // plane, from above as well as from below.
          const float t = -(above_top > 0.0F ? above_top : above_bottom);
          row_center = row_center + xyz(plane) * t;
          row_radius = std::sqrt(row_radius * row_radius - t * t);
        }

        std::uint32_t min_x = lo.x;
        // A column is dropped when the cut sphere lies wholly to the right of its right boundary.
        // The loop stops at hi.x, so a row that got this far keeps at least one column.
        while (min_x < hi.x && x_plane_distance(state_.x_planes[min_x + 1].normal_d, row_center) >= row_radius) {
          ++min_x;
        }
        std::uint32_t max_x = hi.x;
        while (max_x > min_x && x_plane_distance(state_.x_planes[max_x].normal_d, row_center) + row_radius <= 0.0F) {
          --max_x;
        }
        // Slices of one column are adjacent in memory, then columns, then rows. With dimensions 16
        // x 9 x 24, cell (3, 2, 5) is (2 * 16 + 3) * 24 + 5 = 845, and the next column is 24
        // further on.
        std::uint32_t index = (y * d.x + min_x) * d.z + z;
        for (std::uint32_t x = min_x; x <= max_x; ++x, index += d.z) {
          // The cone test gets the light's real centre, not the cut one, because the cone's tip is
          // there.
          if (spot != nullptr && !cone_reaches(index, {x, y, z}, cone, view_center)) {
            continue;
          }
          add(index, record);
        }
      }
    }
  }

 private:
  [[nodiscard]] std::uint32_t slice_of(float view_z) const noexcept {
    return z_slice_for_view_z(grid_.slice_factors, grid_.dimensions.z, view_z, grid_.orthographic);
  }

  // The cluster of a point given as NDC x, NDC y and view z; row 0 is the top of the screen.
  [[nodiscard]] UVec3 cluster_for_ndc(Vec3 p) const noexcept {
    const UVec3 d = grid_.dimensions;
    const auto cell = [](float unit, std::uint32_t count) {
      // On 16 columns NDC x = 0.5 becomes 0.75 and falls in column 12. The right edge would give
      // 16 and is held at 15.
      return std::min(saturate_u32(std::floor(std::clamp(unit, 0.0F, 1.0F) * static_cast<float>(count))), count - 1);
    };
    return {cell(p.x * 0.5F + 0.5F, d.x), cell(0.5F - p.y * 0.5F, d.y), slice_of(p.z)};
  }

  // How far above a y plane the point lies (the plane's x component is not read).
  [[nodiscard]] float y_plane_distance(Vec4 plane, Vec3 p) const noexcept {
    // Perspective planes pass through the eye, the origin of view space, so their w has no part in
    // the distance.
    return grid_.orthographic ? p.y - plane.w : p.y * plane.y + p.z * plane.z;
  }

  // How far right of an x plane the point lies (the plane's y component is not read).
  [[nodiscard]] float x_plane_distance(Vec4 plane, Vec3 p) const noexcept {
    return grid_.orthographic ? p.x - plane.w : plane.x * p.x + plane.z * p.z;
  }

  // A spot light in view space: the axis it shines against, the sine and cosine of its half-angle
  // and its reach.
  struct Cone {
    Vec3 axis;
    float sin_angle = 0.0F;
    float cos_angle = 0.0F;
    float reach = 0.0F;
  };

  // Whether a spot light's cone reaches the cluster's bounding sphere.
  bool cone_reaches(std::uint32_t index, UVec3 cluster, const Cone& cone, Vec3 light_center) {
    // Spheres are worked out on first use, so cells that no spot light comes near cost nothing.
    std::optional<Sphere>& cached = state_.cluster_bounding_spheres[index];
    if (!cached) cached = cluster_bounding_sphere(cluster);
    const Vec3 offset = light_center - Vec3(cached->center);
    const float rho = cached->radius;
    // The offset runs from the cell to the light and the axis points backwards, so this is how far
    // in front of the light the cell lies; it is negative behind it.
    const float along = offset.dot(cone.axis);
    if (along > rho + cone.reach) return false;
    if (along < -rho) return false;
    const float across = std::sqrt(offset.length_squared() - along * along);
    // The left side is the cell centre's distance outside the cone's surface, negative within it.
    // If rounding makes the root above NaN, the comparison is false and the cell is kept.
    return !(cone.cos_angle * across - along * cone.sin_angle > rho);
  }

  // Boxes the cell in view space and returns the sphere through the box's corners. In perspective
  // it reads the z planes, so they must belong to the same grid.
  [[nodiscard]] Sphere cluster_bounding_sphere(UVec3 cluster) const noexcept {
    const UVec3 d = grid_.dimensions;
    const Vec2 screen(static_cast<float>(grid_.screen_size.x), static_cast<float>(grid_.screen_size.y));
    const Vec2 p0(static_cast<float>(cluster.x * grid_.tile_size.x), static_cast<float>(cluster.y * grid_.tile_size.y));
    const Vec2 p1 = p0 + Vec2(static_cast<float>(grid_.tile_size.x), static_cast<float>(grid_.tile_size.y));
    // Pixels count down from the top while NDC y points up, hence the flip.
    const auto ndc = [&](Vec2 p) { return Vec2(2.0F * p.x / screen.x - 1.0F, 2.0F * (1.0F - p.y / screen.y) - 1.0F); };
    const Vec2 n0 = ndc(p0);
    const Vec2 n1 = ndc(p1);
    Vec3 lo;
    Vec3 hi;
    if (grid_.orthographic) {
      // The clip depth is arbitrary here: an orthographic x and y do not change with depth, and z
      // is filled in from the slice below.
      const Vec3 q0 = unproject(grid_.view_from_clip, Vec4(n0.x, n0.y, 0.0F, 1.0F));
      const Vec3 q1 = unproject(grid_.view_from_clip, Vec4(n1.x, n1.y, 0.0F, 1.0F));
      const float span = grid_.z_far - grid_.z_near;
      const float dz = static_cast<float>(d.z);
      const float za = -grid_.z_near - span * static_cast<float>(cluster.z) / dz;
      const float zb = -grid_.z_near - span * static_cast<float>(cluster.z + 1) / dz;
      lo = Vec3(std::min(q0.x, q1.x), std::min(q0.y, q1.y), std::min(za, zb));
      hi = Vec3(std::max(q0.x, q1.x), std::max(q0.y, q1.y), std::max(za, zb));
    } else {
      const Vec3 q0 = unproject(grid_.view_from_clip, Vec4(n0.x, n0.y, 1.0F, 1.0F));
      const Vec3 q1 = unproject(grid_.view_from_clip, Vec4(n1.x, n1.y, 1.0F, 1.0F));
      // The slice's boundary depths, which the z planes hold: a z plane's distance is minus its z.
      const float zn = -state_.z_planes[cluster.z].normal_d.w;
      // With a single slice the formula for plane 1 divides zero by zero, so the far depth is
      // taken from the grid.
      const float zf = d.z == 1 ? -grid_.z_far : -state_.z_planes[cluster.z + 1].normal_d.w;
      // Scaling a point by z / q.z slides it along its ray from the eye to that depth. In slice 0
      // the near depth is 0, so two of the corners are the eye itself.
      const Vec3 corners[4] = {q0 * (zn / q0.z), q0 * (zf / q0.z), q1 * (zn / q1.z), q1 * (zf / q1.z)};
      lo = corners[0];
      hi = corners[0];
      for (const Vec3& c : corners) {
        lo = Vec3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
        hi = Vec3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
      }
    }
    return Sphere{vecmath::Vec3A((lo + hi) * 0.5F), ((hi - lo) * 0.5F).length()};
  }

  // Records arrive in kind order, so entities form runs by kind whose lengths are the counts: with
  // 2 point lights and 1 spot light, entries 0 and 1 are points and entry 2 is the spot.
  void add(std::uint32_t index, const Record& record) {
    VisibleClusterableObjects& cluster = clusters_[index];
    cluster.entities.push_back(record.entity);
    ClusterObjectCounts& counts = cluster.counts;
    // The cases follow the order of the kind's alternatives, the same order priority_rank uses;
    // adding or moving a kind means changing both the cases and the gathering order.
    switch (record.kind.index()) {
      case 0: ++counts.point_lights; break;
      case 1: ++counts.spot_lights; break;
      case 2: ++counts.reflection_probes; break;
      case 3: ++counts.irradiance_volumes; break;
      default: ++counts.decals; break;
    }
  }

  const ViewGrid& grid_;
  ClusterAssignmentState& state_;
  std::vector<VisibleClusterableObjects>& clusters_;
};

}  // namespace

void gather_clusterable_objects(ClusterAssignmentState& state, const GlobalClusterSettings& settings,
                                ClusterViewsQuery& views, ClusterPointLightsQuery& point_lights,
                                ClusterSpotLightsQuery& spot_lights, ClusterLightProbesQuery& light_probes,
                                ClusterDecalsQuery& decals) {
  gather(state, settings, point_lights, spot_lights, light_probes, decals);
  // Without storage buffers the list holds no probes, and the limit applies to what is left. It
  // needs the views because it keeps just what one of their frusta reaches.
  if (!settings.storage_buffers_supported) {
    apply_uniform_buffer_limit(state, settings.max_uniform_buffer_clusterable_objects, views);
  }
}

// Perspective slices grow by a constant factor beyond z_near. With near 1, far 16 and 5 slices,
// depth 5 gives 2.32 + 1, so slice 3. Depths short of z_near fall to slice 0, as does a point
// behind the eye, whose logarithm is NaN; depths past the far end stay in the last slice.
std::uint32_t z_slice_for_view_z(Vec2 slice_factors, std::uint32_t z_slices, float view_z, bool orthographic) noexcept {
  const float slice = orthographic ? std::floor((view_z - slice_factors.x) * slice_factors.y)
                                   : std::trunc(std::log(-view_z) * slice_factors.x - slice_factors.y + 1.0F);
  // A zero slice count leaves the limit to wrap to the largest slice, as the u32 arithmetic does.
  return std::min(saturate_u32(slice), z_slices - 1);
}

// The start of slice k, the counterpart of z_slice_for_view_z. With near 1, far 16 and 5 slices
// the perspective boundaries are 0, -1, -2, -4, -8 and -16.
float view_z_for_z_slice(float z_near, float z_far, std::uint32_t z_slices, std::uint32_t k, bool orthographic) noexcept {
  const float n = static_cast<float>(z_slices);
  if (orthographic) return -z_near - (z_far - z_near) * static_cast<float>(k) / n;
  // The logarithmic series cannot reach the eye, so slice 0 is stretched to start there.
  if (k == 0) return 0.0F;
  return -z_near * std::pow(z_far / z_near, static_cast<float>(k - 1) / (n - 1.0F));
}

// Encloses the sphere in a view-space box and projects it. In the result x and y are NDC held to
// the screen, but z remains view z, so min.z is the far end and max.z the near end.
ObjectClusterBounds object_cluster_bounds(const Mat4& view_from_world, Vec3 view_inv_scale, const Mat4& clip_from_view,
                                          const Sphere& sphere) noexcept {
  const Vec3 c(sphere.center);
  const Vec3 v = xyz(view_from_world * Vec4(c.x, c.y, c.z, 1.0F));
  const Vec3 h = Vec3(std::abs(view_inv_scale.x), std::abs(view_inv_scale.y), std::abs(view_inv_scale.z)) * sphere.radius;
  const Vec3 m0 = v - h;
  const Vec3 m1 = v + h;
  // The negative of the smallest normal float. Perspective division fails at z = 0 and mirrors x
  // and y behind the eye, so the box is pushed to just in front of it.
  constexpr float IN_FRONT = -std::numeric_limits<float>::min();
  const float z0 = min_of(m0.z, IN_FRONT);
  const float z1 = min_of(m1.z, IN_FRONT);
  Vec2 lo(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
  Vec2 hi = -lo;
  // Four of the eight corners are enough: projected x depends on x and z, and projected y on y and
  // z, so the two opposite corners at both depths cover the extremes of each axis.
  for (const Vec3 p : {Vec3(m0.x, m0.y, z0), Vec3(m0.x, m0.y, z1), Vec3(m1.x, m1.y, z0), Vec3(m1.x, m1.y, z1)}) {
    const Vec4 clip = clip_from_view * Vec4(p.x, p.y, p.z, 1.0F);
    const Vec2 ndc(clip.x / clip.w, clip.y / clip.w);
    lo = Vec2(min_of(lo.x, ndc.x), min_of(lo.y, ndc.y));
    hi = Vec2(max_of(hi.x, ndc.x), max_of(hi.y, ndc.y));
  }
  const auto clamp_unit = [](float value) { return std::clamp(value, -1.0F, 1.0F); };
  return {Vec3(clamp_unit(lo.x), clamp_unit(lo.y), z0), Vec3(clamp_unit(hi.x), clamp_unit(hi.y), z1)};
}

void assign_objects_to_clusters(kelvra_ecs::Commands commands,
                                kelvra_ecs::ResMut<GlobalVisibleClusterableObjects> global_visible,
                                ClusterViewsQuery views, ClusterPointLightsQuery point_lights,
                                ClusterSpotLightsQuery spot_lights, ClusterLightProbesQuery light_probes,
                                ClusterDecalsQuery decals, kelvra_ecs::Local<ClusterAssignmentState> local_state,
                                std::optional<kelvra_ecs::Res<GlobalClusterSettings>> settings_res) {
  // Without the settings resource the previous run's results are left standing, since nothing has
  // been cleared yet.
  if (!settings_res) return;
  const GlobalClusterSettings& settings = **settings_res;
  ClusterAssignmentState& state = *local_state;
  GlobalVisibleClusterableObjects& global = *global_visible;
  platform::base::clear_keeping_storage(global.entities);

  // Gathering happens once, before the loop; the views share the records and do their own culling.
  gather_clusterable_objects(state, settings, views, point_lights, spot_lights, light_probes, decals);
  const std::span<const Record> records(state.gathered_objects);

  views.for_each([&](kelvra_ecs::Entity view, const kelvra_transform::GlobalTransform& transform,
                     const kelvra_camera::camera::Camera& camera, const Frustum& frustum,
                     const ClusterConfig& config, kelvra_ecs::Mut<Clusters> clusters_mut,
                     const RenderLayers* layers,
                     std::optional<kelvra_ecs::Mut<VisibleClusterableObjects>> view_visible) {
    if (std::holds_alternative<ClusterConfig::None>(config)) {
      // The grid is about to be reset, so the note that it was left empty at a certain tick no
      // longer holds.
      state.emptied_grids.erase(view);
      if (view_visible) commands.entity(view).remove<VisibleClusterableObjects>();
      reset_clusters(*clusters_mut);
      return;
    }
    const std::optional<UVec2> screen = camera.physical_viewport_size();
    if (!screen || screen->x == 0 || screen->y == 0) {
      state.emptied_grids.erase(view);
      reset_clusters(*clusters_mut);
      return;
    }

    ViewGrid grid;
    grid.screen_size = *screen;
    UVec3 requested = config.dimensions_for_screen_size(*screen);
    if (const std::optional<UVec3> bounded = bounded_grid(requested, *screen)) {
      // The insert succeeds the first time for a view, so a camera with an oversized grid is
      // logged once and lowered silently afterwards.
      if (state.oversized_grid_warned.insert(view).second) {
        platform::log::warn(CLUSTER_LOG_TARGET,
                            "the cluster grid {}x{}x{} of camera {} has more than {} clusters; lowered to {}x{}x{}",
                            requested.x, requested.y, requested.z, view, MAX_VIEW_CLUSTERS, bounded->x, bounded->y,
                            bounded->z);
      }
      // This must come before the slice factors, which are derived from requested.z.
      requested = *bounded;
    }

    grid.view_from_world = transform.affine().inverse().to_mat4();
    const Vec3 scale = transform_scale(transform);
    grid.view_inv_scale = Vec3(1.0F / scale.x, 1.0F / scale.y, 1.0F / scale.z);
    grid.view_inv_scale_max = std::max({std::abs(grid.view_inv_scale.x), std::abs(grid.view_inv_scale.y),
                                        std::abs(grid.view_inv_scale.z)});
    grid.clip_from_view = camera.computed.clip_from_view;
    // An orthographic projection leaves w at 1, so its matrix ends in 1; a perspective matrix has
    // 0 there.
    grid.orthographic = grid.clip_from_view.w_axis.w == 1.0F;

    const bool single = std::holds_alternative<ClusterConfig::Single>(config);
    const ClusterFarZMode far_mode = config.far_z_mode();
    const auto* constant = std::get_if<ClusterFarZMode::Constant>(&far_mode);
    const float far_depth = constant != nullptr ? constant->field0 : max_object_depth(records, grid);
    const float first_slice_depth = single ? 0.0F : config.first_slice_depth();

    const float n = static_cast<float>(requested.z);
    if (grid.orthographic) {
      // Solves the reverse-z orthographic matrix for its near plane. With near 10 and far 110,
      // z_axis.z is 0.01 and w_axis.z is 1.1, and (1.1 - 1) / 0.01 gives 10.
      grid.z_near =
          grid.view_inv_scale.z * (grid.clip_from_view.w_axis.z - 1.0F) / grid.clip_from_view.z_axis.z;
      grid.z_far = max_of(far_depth, grid.z_near);
      // The second factor is negative, and so is the distance past the near plane in view z, so
      // slice numbers grow with depth.
      grid.slice_factors = Vec2(-grid.z_near, n / (grid.z_near - grid.z_far));
    } else {
      // A lone slice must cover the whole depth, so its end, z_near, is pushed out to the far
      // depth.
      const float s = requested.z == 1 ? max_of(first_slice_depth, far_depth) : first_slice_depth;
      grid.z_near = grid.view_inv_scale.z * s;
      grid.z_far = max_of(far_depth, grid.z_near);
      // With one slice this is 0, or NaN when near equals far; either way z_slice_for_view_z comes
      // out at slice 0.
      const float a = (n - 1.0F) / std::log(grid.z_far / grid.z_near);
      grid.slice_factors = Vec2(a, std::log(grid.z_near) * a);
    }

    // Bounds belong to one view, so the previous view's are dropped even when no estimate follows.
    state.record_bounds.clear();
    if (config.dynamic_resizing() && !records.empty()) {
      const float estimate = cluster_index_estimate(records, frustum, grid, requested, state.record_bounds);
      const auto max_indices = static_cast<float>(settings.max_view_cluster_indices);
      if (estimate > max_indices) {
        // The root splits the cut between x and y: an estimate four times too high turns 16 x 9
        // into 8 x 4. z stays, so the slice factors worked out above still fit.
        const float ratio = std::sqrt(max_indices / estimate);
        requested.x = std::max(saturate_u32(std::floor(static_cast<float>(requested.x) * ratio)), 1U);
        requested.y = std::max(saturate_u32(std::floor(static_cast<float>(requested.y) * ratio)), 1U);
      }
    }

    const Vec2 screen_f(static_cast<float>(screen->x), static_cast<float>(screen->y));
    // Rounding tiles up to whole pixels can leave fewer cells than asked for: 100 pixels in 16
    // columns gives tiles of 7 and then 15 columns. The dimensions are therefore counted again
    // from the tile size.
    grid.tile_size = UVec2(std::max(saturate_u32(std::ceil(screen_f.x / static_cast<float>(requested.x))), 1U),
                           std::max(saturate_u32(std::ceil(screen_f.y / static_cast<float>(requested.y))), 1U));
    grid.dimensions = UVec3(std::max(saturate_u32(std::ceil(screen_f.x / static_cast<float>(grid.tile_size.x))), 1U),
                            std::max(saturate_u32(std::ceil(screen_f.y / static_cast<float>(grid.tile_size.y))), 1U),
                            std::max(requested.z, 1U));
    const std::uint32_t cells = grid.dimensions.x * grid.dimensions.y * grid.dimensions.z;
    // Tested while the component has merely been read; the mutable access below would mark it as
    // changed.
    if (records.empty() && unchanged_empty_grid(state, view, clusters_mut, grid, cells)) {
      // Nothing to assign, and the grid holds no objects already: leave it, and the view's list,
      // unmarked, so that what reads them sees no change.
      if (view_visible && !(*view_visible).get().entities.empty()) (**view_visible).entities.clear();
      if (!view_visible) commands.entity(view).insert(VisibleClusterableObjects{});
      return;
    }
    Clusters& clusters = *clusters_mut;
    clusters.tile_size = grid.tile_size;
    clusters.dimensions = grid.dimensions;
    clusters.near = grid.z_near;
    clusters.far = grid.z_far;

    // Inverted only now, since an empty grid that is left alone does not need it.
    grid.view_from_clip = grid.clip_from_view.inverse();

    // Old cells are emptied one by one instead of being dropped, so their entity lists can reuse
    // their memory; resize then adds or removes cells at the end.
    for (VisibleClusterableObjects& cluster : clusters.cluster_objects) {
      cluster.entities.clear();
      cluster.counts = {};
    }
    clusters.cluster_objects.resize(cells);
    // The cluster spheres depend only on the grid, so a grid like the last one keeps them.
    const ClusterAssignmentState::GridKey key{grid.screen_size, grid.tile_size, grid.dimensions, grid.z_near,
                                              grid.z_far, grid.view_from_clip};
    // The state holds one set of spheres for its views, so cameras with different grids displace
    // each other's. The camera's transform is not in the key because the spheres are in view
    // space.
    if (!(state.sphere_grid == key) || state.cluster_bounding_spheres.size() != cells) {
      state.cluster_bounding_spheres.assign(cells, std::nullopt);
      state.sphere_grid = key;
    }

    // Must follow the final dimensions and precede assignment, which indexes these planes up to
    // one past the last cell.
    build_planes(grid, state);

    const RenderLayers& view_layers = layers != nullptr ? *layers : RenderLayers::shared_default();
    ViewAssignment assignment(grid, state, clusters.cluster_objects);
    // A named object, because the lambda below returns a reference and needs something lasting to
    // refer to when no bounds were stored.
    const std::optional<ObjectClusterBounds> unknown;
    const auto known_bounds = [&](std::size_t i) -> const std::optional<ObjectClusterBounds>& {
      return i < state.record_bounds.size() ? state.record_bounds[i] : unknown;
    };
    if (view_visible) {
      VisibleClusterableObjects& visible = **view_visible;
      visible.entities.clear();
      for (std::size_t i = 0; i < records.size(); ++i) {
        assignment.assign(records[i], known_bounds(i), frustum, view_layers, visible.entities, global);
      }
    } else {
      // The view has no list component yet, so the entities are collected here and inserted with
      // it.
      std::vector<kelvra_ecs::Entity> visible;
      for (std::size_t i = 0; i < records.size(); ++i) {
        assignment.assign(records[i], known_bounds(i), frustum, view_layers, visible, global);
      }
      commands.entity(view).insert(VisibleClusterableObjects{std::move(visible), {}});
    }
    if (records.empty()) {
      // The tick is read after the writes above, so it is the one unchanged_empty_grid will find
      // next time if nothing else touches the component.
      state.emptied_grids.insert_or_assign(view, clusters_mut.last_changed());
    } else {
      state.emptied_grids.erase(view);
    }
  });
}

}  // namespace kelvra_light::cluster::assign
