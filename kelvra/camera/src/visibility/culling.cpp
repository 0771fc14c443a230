#include "kelvra_camera/visibility/culling.hpp"

#include <kelvra_ecs/query/query_par_iter.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

namespace kelvra_camera::visibility {

using kelvra_ecs::Entity;
using kelvra_ecs::Mut;
using kelvra_transform::GlobalTransform;
using primitives::Aabb;
using primitives::Frustum;

std::vector<Entity>& VisibleEntityScratch::list(kelvra_ecs::TypeId class_id) {
  if (last_ < classes.size() && classes[last_].class_id == class_id) return classes[last_].entities;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (classes[i].class_id == class_id) {
      last_ = i;
      return classes[i].entities;
    }
  }
  classes.push_back(Class{class_id, {}});
  last_ = classes.size() - 1;
  return classes.back().entities;
}

std::optional<Aabb> mesh_positions_aabb(const kelvra_mesh::Mesh& mesh) noexcept {
  const kelvra_mesh::VertexAttributeValues* values = mesh.attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION);
  if (values == nullptr) return std::nullopt;
  const auto positions = values->as_float3();
  if (!positions || positions->empty()) return std::nullopt;
  std::array<float, 3> low = positions->front();
  std::array<float, 3> high = low;
  for (const std::array<float, 3>& p : positions->subspan(1)) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], p[axis]);
      high[axis] = std::max(high[axis], p[axis]);
    }
  }
  Aabb aabb;
  aabb.center =
      vecmath::Vec3A((high[0] + low[0]) * 0.5f, (high[1] + low[1]) * 0.5f, (high[2] + low[2]) * 0.5f);
  aabb.half_extents =
      vecmath::Vec3A((high[0] - low[0]) * 0.5f, (high[1] - low[1]) * 0.5f, (high[2] - low[2]) * 0.5f);
  return aabb;
}

void calculate_bounds(kelvra_ecs::Commands commands,
                      kelvra_ecs::Res<kelvra_asset::Assets<kelvra_mesh::Mesh>> meshes,
                      CalculateBoundsQuery entities) {
  entities.for_each([&](Entity entity, const kelvra_mesh::Mesh3d& mesh3d) {
    const kelvra_mesh::Mesh* mesh = meshes->get(mesh3d.handle.id());
    if (mesh == nullptr) return;
    if (const std::optional<Aabb> aabb = mesh_positions_aabb(*mesh))
      commands.entity(entity).try_insert(*aabb);
  });
}

void reset_view_visibility(ResetViewVisibilityQuery entities,
                           kelvra_ecs::ResMut<PreviousVisibleEntities> previous_visible) {
  kelvra_ecs::EntityHashSet& previous = previous_visible.get_mut().entities;
  // A large set's clear gives its storage back: ask for last frame's room again.
  const std::size_t last_size = previous.size();
  previous.clear();
  previous.reserve(last_size);
  entities.for_each([&](Entity entity, const ViewVisibility& visibility) {
    if (visibility.get()) previous.insert(entity);
  });
}

void mark_newly_hidden_entities_invisible(NewlyHiddenQuery entities,
                                          kelvra_ecs::ResMut<PreviousVisibleEntities> previous_visible) {
  for (const Entity entity : previous_visible.get_mut().entities.drain()) {
    auto visibility = entities.get(entity);
    if (!visibility) continue;
    visibility->get_mut() = ViewVisibility{};
  }
}

namespace culling_detail {

// The five tested half-spaces of a view (left, right, bottom, top, near), one vector lane per
// plane in two four-lane groups, so that each test runs across the planes at once. The three
// padding lanes never cull: their distance is +inf, or NaN for a point at infinity.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
constexpr std::size_t TESTED_HALF_SPACES = 5;

struct ViewPlanes {
  Float4 nx[2];
  Float4 ny[2];
  Float4 nz[2];
  Float4 w[2];

  explicit ViewPlanes(const Frustum& frustum) noexcept {
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t group = i / 4;
      const std::size_t lane = i % 4;
      if (i < TESTED_HALF_SPACES) {
        const vecmath::Vec4& p = frustum.half_spaces[i].normal_d;
        nx[group][lane] = p.x;
        ny[group][lane] = p.y;
        nz[group][lane] = p.z;
        w[group][lane] = p.w;
      } else {
        nx[group][lane] = ny[group][lane] = nz[group][lane] = 0.0f;
        w[group][lane] = INFINITY;
      }
    }
  }
};

inline bool any_lane(Int4 mask) noexcept { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }
inline Float4 abs_lanes(Float4 v) noexcept { return (Float4)((Int4)v & 0x7fffffff); }

// Whether the box, carried into world space by the transform, lies wholly outside one tested
// half-space: first as its bounding sphere, then as the oriented box. A comparison with a NaN is
// false, so NaN never culls; a touching sphere or box (distance exactly 0) is culled.
inline bool outside_view(const ViewPlanes& planes, const Aabb& aabb,
                         const GlobalTransform& transform) noexcept {
  const vecmath::Affine3A& affine = transform.affine();
  const vecmath::Vec3A& x = affine.matrix3.x_axis;
  const vecmath::Vec3A& y = affine.matrix3.y_axis;
  const vecmath::Vec3A& z = affine.matrix3.z_axis;
  const vecmath::Vec3A& t = affine.translation;
  const float cx = aabb.center.x, cy = aabb.center.y, cz = aabb.center.z;
  const float hx = aabb.half_extents.x, hy = aabb.half_extents.y, hz = aabb.half_extents.z;

  // World centre C = M·c + t and the radius |M·h|.
  const float wx = x.x * cx + y.x * cy + z.x * cz + t.x;
  const float wy = x.y * cx + y.y * cy + z.y * cz + t.y;
  const float wz = x.z * cx + y.z * cy + z.z * cz + t.z;
  const float rx = x.x * hx + y.x * hy + z.x * hz;
  const float ry = x.y * hx + y.y * hy + z.y * hz;
  const float rz = x.z * hx + y.z * hy + z.z * hz;
  const float radius = std::sqrt(rx * rx + ry * ry + rz * rz);

  const Float4 d0 = planes.nx[0] * wx + planes.ny[0] * wy + planes.nz[0] * wz + planes.w[0];
  const Float4 d1 = planes.nx[1] * wx + planes.ny[1] * wy + planes.nz[1] * wz + planes.w[1];
  if (any_lane((d0 + radius <= 0.0f) | (d1 + radius <= 0.0f))) return true;
  // The box's extent along a normal is never negative while its half extents are not, so a box
  // whose centre is strictly inside every half-space cannot be culled by the box test.
  const Int4 centre_outside = ~((d0 > 0.0f) & (d1 > 0.0f));
  if (!any_lane(centre_outside) && hx >= 0.0f && hy >= 0.0f && hz >= 0.0f) return false;
  const auto extent = [&](std::size_t g) {
    const Float4 along_x = abs_lanes(planes.nx[g] * x.x + planes.ny[g] * x.y + planes.nz[g] * x.z);
    const Float4 along_y = abs_lanes(planes.nx[g] * y.x + planes.ny[g] * y.y + planes.nz[g] * y.z);
    const Float4 along_z = abs_lanes(planes.nx[g] * z.x + planes.ny[g] * z.y + planes.nz[g] * z.z);
    return along_x * hx + along_y * hy + along_z * hz;
  };
  return any_lane((d0 + extent(0) <= 0.0f) | (d1 + extent(1) <= 0.0f));
}

// One batch of an entity pass: the borrowed scratch of its thread and the entities it visited.
struct EntityBatch {
  kelvra_tasks::Parallel<VisibleEntityScratch>::Borrow scratch;
  const CheckVisibilityBatchObserver* on_batch;
  std::size_t visited = 0;

  EntityBatch(kelvra_tasks::Parallel<VisibleEntityScratch>::Borrow borrowed,
              const CheckVisibilityBatchObserver* observer) noexcept
      : scratch(std::move(borrowed)), on_batch(observer) {}
  EntityBatch(const EntityBatch&) = delete;
  EntityBatch& operator=(const EntityBatch&) = delete;
  ~EntityBatch() {
    if (on_batch != nullptr) (*on_batch)(visited);
  }
};

// Takes the entities out of the set. The set is far larger than the caches close to the core, so
// the slots of the entities a little further down the list are fetched while the current ones are
// erased.
void forget(kelvra_ecs::EntityHashSet& set, std::span<const Entity> entities) {
  constexpr std::size_t AHEAD = 16;
  if (set.empty()) return;
  const std::size_t n = entities.size();
  for (std::size_t i = 0; i < std::min(AHEAD, n); ++i) set.prefetch(entities[i]);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + AHEAD < n) set.prefetch(entities[i + AHEAD]);
    set.erase(entities[i]);
  }
}

// Past this many record slots per listed entity the entities are erased one by one.
constexpr std::size_t SWEEP_RATIO = 8;

// Takes every entity of the scratch lists out of the set in one scan of the set's slots, which
// erases in place without looking each entity up. The claims are indexed by row and cleared again.
void sweep_claimed(kelvra_ecs::EntityHashSet& set, CheckVisibilityScratch& scratch) {
  std::vector<Entity>& claimed = scratch.claimed;
  const auto each_listed = [&](auto&& f) {
    scratch.per_thread.for_each([&](VisibleEntityScratch& found) {
      for (const VisibleEntityScratch::Class& entry : found.classes) {
        for (const Entity entity : entry.entities) f(entity);
      }
      for (const Entity entity : found.unclassified) f(entity);
    });
  };
  each_listed([&](Entity entity) {
    const std::size_t row = entity.index();
    if (row >= claimed.size()) claimed.resize(row + 1, kelvra_ecs::PLACEHOLDER);
    claimed[row] = entity;
  });
  absl::erase_if(set, [&](Entity entity) {
    const std::size_t row = entity.index();
    return row < claimed.size() && claimed[row] == entity;
  });
  each_listed([&](Entity entity) { claimed[entity.index()] = kelvra_ecs::PLACEHOLDER; });
}

}  // namespace culling_detail

void check_visibility_in(const kelvra_tasks::TaskPool& pool, CheckVisibilityScratch& scratch,
                         CheckVisibilityViewQuery& views, CheckVisibilityEntityQuery& entities,
                         const VisibleEntityRanges* ranges, PreviousVisibleEntities& previous_visible,
                         const CheckVisibilityBatchObserver* on_batch) {
  kelvra_ecs::EntityHashSet& previous = previous_visible.entities;
  views.for_each([&](Entity view, Mut<VisibleEntities> visible_entities, const Frustum& frustum,
                     const RenderLayers* view_layers, const camera::Camera& camera, bool no_cpu_culling) {
    if (!camera.is_active) return;
    const RenderLayers& default_layers = RenderLayers::shared_default();
    const RenderLayers& view_mask = view_layers != nullptr ? *view_layers : default_layers;
    const culling_detail::ViewPlanes planes(frustum);
    const bool frustum_tests = !no_cpu_culling;

    entities.par_iter().with_pool(pool).for_each_init(
        [&scratch, on_batch] {
          return culling_detail::EntityBatch(scratch.per_thread.borrow_local_mut(), on_batch);
        },
        [&](culling_detail::EntityBatch& batch, Entity entity, const InheritedVisibility& inherited,
            Mut<ViewVisibility> view_visibility, const VisibilityClass& classes,
            const RenderLayers* entity_layers, const Aabb* aabb, const GlobalTransform& transform,
            bool no_frustum_culling, bool has_range) {
          ++batch.visited;
          if (!inherited.get()) return;
          const RenderLayers& entity_mask = entity_layers != nullptr ? *entity_layers : default_layers;
          if (!view_mask.intersects(entity_mask)) return;
          if (has_range && ranges != nullptr && !ranges->in_range_of_view(entity, view)) return;
          if (frustum_tests && !no_frustum_culling && aabb != nullptr &&
              culling_detail::outside_view(planes, *aabb, transform))
            return;
          if (!std::as_const(view_visibility)->get()) view_visibility.get_mut().set();
          VisibleEntityScratch& found = *batch.scratch;
          if (classes.empty()) {
            found.unclassified.push_back(entity);
            return;
          }
          for (const kelvra_ecs::TypeId class_id : classes) found.list(class_id).push_back(entity);
        });

    VisibleEntities& lists = visible_entities.get_mut();
    lists.clear_all();
    // Every listed entity leaves the record: one by one when they are few against the record's
    // room, else in one sweep of the record.
    std::size_t listed = 0;
    scratch.per_thread.for_each([&](VisibleEntityScratch& found) {
      for (const VisibleEntityScratch::Class& entry : found.classes) listed += entry.entities.size();
      listed += found.unclassified.size();
    });
    const bool sweep = !previous.empty() && listed * culling_detail::SWEEP_RATIO >= previous.capacity();
    if (sweep) culling_detail::sweep_claimed(previous, scratch);
    scratch.per_thread.for_each([&](VisibleEntityScratch& found) {
      for (VisibleEntityScratch::Class& entry : found.classes) {
        std::vector<Entity>& list = lists.get_mut(entry.class_id);
        if (!sweep) culling_detail::forget(previous, entry.entities);
        list.insert(list.end(), entry.entities.begin(), entry.entities.end());
        entry.entities.clear();
      }
      if (!sweep) culling_detail::forget(previous, found.unclassified);
      found.unclassified.clear();
    });
  });
}

void check_visibility(kelvra_ecs::Local<CheckVisibilityScratch> scratch, CheckVisibilityViewQuery views,
                      CheckVisibilityEntityQuery entities,
                      std::optional<kelvra_ecs::Res<VisibleEntityRanges>> ranges,
                      kelvra_ecs::ResMut<PreviousVisibleEntities> previous_visible) {
  check_visibility_in(kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); }),
                      *scratch, views, entities, ranges ? &ranges->get() : nullptr,
                      previous_visible.get_mut());
}

}  // namespace kelvra_camera::visibility
