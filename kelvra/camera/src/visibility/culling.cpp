#include "kelvra_camera/visibility/culling.hpp"

#include <kelvra_ecs/query/query_par_iter.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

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
  kelvra_ecs::clear_keeping_room(previous);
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

// Four floats or four lane masks: one lane per entity, so that four entities are tested at once.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// The tested half-spaces of a view: left, right, bottom, top and near, each term repeated in all
// four lanes.
constexpr std::size_t TESTED_HALF_SPACES = 5;

struct SplatPlane {
  Float4 nx;
  Float4 ny;
  Float4 nz;
  Float4 w;
};

struct ViewPlanes {
  std::array<SplatPlane, TESTED_HALF_SPACES> planes;

  explicit ViewPlanes(const Frustum& frustum) noexcept {
    for (std::size_t i = 0; i < TESTED_HALF_SPACES; ++i) {
      const vecmath::Vec4& p = frustum.half_spaces[i].normal_d;
      planes[i] = SplatPlane{Float4{} + p.x, Float4{} + p.y, Float4{} + p.z, Float4{} + p.w};
    }
  }
};

inline bool any_lane(Int4 mask) noexcept { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }
inline Float4 abs_lanes(Float4 v) noexcept { return (Float4)((Int4)v & 0x7fffffff); }

inline Float4 sqrt_lanes(Float4 v) noexcept {
#if defined(__SSE2__)
  return (Float4)_mm_sqrt_ps((__m128)v);
#else
  return Float4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// The x, y and z of four three-float vectors (each read with its padding lane), one vector a lane.
struct Lanes3 {
  Float4 x;
  Float4 y;
  Float4 z;
};

inline Float4 load_vec3a(const vecmath::Vec3A& v) noexcept {
  Float4 lanes;
  std::memcpy(&lanes, &v, sizeof(lanes));
  return lanes;
}

inline Lanes3 transpose(const vecmath::Vec3A& a, const vecmath::Vec3A& b, const vecmath::Vec3A& c,
                        const vecmath::Vec3A& d) noexcept {
  const Float4 va = load_vec3a(a), vb = load_vec3a(b), vc = load_vec3a(c), vd = load_vec3a(d);
  const Float4 ab_xy = __builtin_shufflevector(va, vb, 0, 4, 1, 5);
  const Float4 cd_xy = __builtin_shufflevector(vc, vd, 0, 4, 1, 5);
  const Float4 ab_z = __builtin_shufflevector(va, vb, 2, 6, 3, 7);
  const Float4 cd_z = __builtin_shufflevector(vc, vd, 2, 6, 3, 7);
  return Lanes3{__builtin_shufflevector(ab_xy, cd_xy, 0, 1, 4, 5),
                __builtin_shufflevector(ab_xy, cd_xy, 2, 3, 6, 7),
                __builtin_shufflevector(ab_z, cd_z, 0, 1, 4, 5)};
}

// For four boxes, each carried into world space by its transform: all ones in the lanes of the boxes
// that lie wholly outside one tested half-space, first as their bounding sphere, then as the
// oriented box. Every sum is grouped as the frustum's own sphere and box tests group it, so each lane
// gives their answer bit for bit: a comparison with a NaN is false, so NaN never culls; a touching
// sphere or box (distance exactly 0) is culled.
inline Int4 outside_view(const ViewPlanes& view, const std::array<const Aabb*, 4>& boxes,
                         const std::array<const GlobalTransform*, 4>& transforms) noexcept {
  const auto affine = [&](std::size_t i) -> const vecmath::Affine3A& { return transforms[i]->affine(); };
  const Lanes3 c = transpose(boxes[0]->center, boxes[1]->center, boxes[2]->center, boxes[3]->center);
  const Lanes3 h = transpose(boxes[0]->half_extents, boxes[1]->half_extents, boxes[2]->half_extents,
                             boxes[3]->half_extents);
  const Lanes3 mx = transpose(affine(0).matrix3.x_axis, affine(1).matrix3.x_axis, affine(2).matrix3.x_axis,
                              affine(3).matrix3.x_axis);
  const Lanes3 my = transpose(affine(0).matrix3.y_axis, affine(1).matrix3.y_axis, affine(2).matrix3.y_axis,
                              affine(3).matrix3.y_axis);
  const Lanes3 mz = transpose(affine(0).matrix3.z_axis, affine(1).matrix3.z_axis, affine(2).matrix3.z_axis,
                              affine(3).matrix3.z_axis);
  const Lanes3 t =
      transpose(affine(0).translation, affine(1).translation, affine(2).translation, affine(3).translation);

  // World centre t + M·c and the sphere radius |M·h|.
  const Float4 wx = t.x + ((mx.x * c.x + my.x * c.y) + mz.x * c.z);
  const Float4 wy = t.y + ((mx.y * c.x + my.y * c.y) + mz.y * c.z);
  const Float4 wz = t.z + ((mx.z * c.x + my.z * c.y) + mz.z * c.z);
  const Float4 rx = (mx.x * h.x + my.x * h.y) + mz.x * h.z;
  const Float4 ry = (mx.y * h.x + my.y * h.y) + mz.y * h.z;
  const Float4 rz = (mx.z * h.x + my.z * h.y) + mz.z * h.z;
  const Float4 radius = sqrt_lanes((rx * rx + ry * ry) + rz * rz);

  // The sphere test first. The box's extent along a normal is never negative while its half
  // extents are not, so a box whose centre is strictly inside every half-space cannot be culled by
  // the box test: only the lanes left undecided by the sphere pay for it.
  std::array<Float4, TESTED_HALF_SPACES> distances;
  Int4 sphere_outside{};
  Int4 centre_inside = (h.x >= 0.0f) & (h.y >= 0.0f) & (h.z >= 0.0f);
  for (std::size_t i = 0; i < TESTED_HALF_SPACES; ++i) {
    const SplatPlane& p = view.planes[i];
    distances[i] = (p.nx * wx + p.ny * wy) + (p.nz * wz + p.w);
    sphere_outside |= distances[i] + radius <= 0.0f;
    centre_inside &= distances[i] > 0.0f;
  }
  const Int4 undecided = ~(sphere_outside | centre_inside);
  if (!any_lane(undecided)) return sphere_outside;
  Int4 box_outside{};
  for (std::size_t i = 0; i < TESTED_HALF_SPACES; ++i) {
    const SplatPlane& p = view.planes[i];
    const Float4 along_x = abs_lanes((mx.x * p.nx + mx.y * p.ny) + mx.z * p.nz);
    const Float4 along_y = abs_lanes((my.x * p.nx + my.y * p.ny) + my.z * p.nz);
    const Float4 along_z = abs_lanes((mz.x * p.nx + mz.y * p.ny) + mz.z * p.nz);
    const Float4 extent = h.z * along_z + (h.x * along_x + h.y * along_y);
    box_outside |= distances[i] + extent <= 0.0f;
  }
  return sphere_outside | (box_outside & undecided);
}

// What a view asks of the entities, shared by the batches of one pass.
struct ViewPass {
  ViewPlanes planes;
  const CheckVisibilityBatchObserver* on_batch;
};

// An entity that passed the cheap checks, waiting for the frustum tests of its group of four.
struct Candidate {
  Entity entity = kelvra_ecs::PLACEHOLDER;
  // Null when the entity skips the frustum tests.
  const Aabb* aabb = nullptr;
  const GlobalTransform* transform = nullptr;
  const VisibilityClass* classes = nullptr;
  ViewVisibility* visibility = nullptr;
  kelvra_ecs::TickRefsMut ticks;
};

// One batch of an entity pass: the borrowed scratch of its thread, the entities it visited, and the
// candidates not yet tested. The candidates left over are tested when the batch ends.
class EntityBatch {
 public:
  static constexpr std::size_t PENDING = 64;

  EntityBatch(kelvra_tasks::Parallel<VisibleEntityScratch>::Borrow borrowed, const ViewPass& pass) noexcept
      : scratch_(std::move(borrowed)), pass_(pass) {}
  EntityBatch(const EntityBatch&) = delete;
  EntityBatch& operator=(const EntityBatch&) = delete;
  ~EntityBatch() {
    // While a panic unwinds the pass is abandoned: its lists are never read.
    if (std::uncaught_exceptions() == 0) flush();
    if (pass_.on_batch != nullptr) (*pass_.on_batch)(visited_);
  }

  void count_visit() noexcept { ++visited_; }

  void add(Candidate candidate) {
    pending_[pending_count_++] = candidate;
    if (pending_count_ == PENDING) flush();
  }

 private:
  // Tests the pending candidates four at a time and lists those the view keeps. A group's spare
  // lanes and the candidates without a test read a box and transform of their own and ignore the
  // answer. Kept out of line so that the per-entity step stays small enough to be inlined into the
  // query's row loop.
  [[gnu::noinline]] void flush() {
    static const Aabb NO_BOX{};
    static const GlobalTransform NO_TRANSFORM{};
    std::size_t kept_count = 0;
    for (std::size_t first = 0; first < pending_count_; first += 4) {
      const std::size_t lanes = std::min<std::size_t>(4, pending_count_ - first);
      std::array<const Aabb*, 4> boxes{&NO_BOX, &NO_BOX, &NO_BOX, &NO_BOX};
      std::array<const GlobalTransform*, 4> transforms{&NO_TRANSFORM, &NO_TRANSFORM, &NO_TRANSFORM,
                                                       &NO_TRANSFORM};
      Int4 tested{};
      for (std::size_t lane = 0; lane < lanes; ++lane) {
        const Candidate& candidate = pending_[first + lane];
        if (candidate.aabb == nullptr) continue;
        boxes[lane] = candidate.aabb;
        transforms[lane] = candidate.transform;
        tested[lane] = -1;
      }
      const Int4 culled = outside_view(pass_.planes, boxes, transforms) & tested;
      // Without a branch on each answer, which is as likely either way.
      for (std::size_t lane = 0; lane < lanes; ++lane) {
        kept_[kept_count] = &pending_[first + lane];
        kept_count += culled[lane] == 0 ? 1 : 0;
      }
    }
    for (std::size_t i = 0; i < kept_count; ++i) keep(*kept_[i]);
    pending_count_ = 0;
  }

  void keep(const Candidate& candidate) {
    if (!candidate.visibility->get())
      Mut<ViewVisibility>(*candidate.visibility, candidate.ticks).get_mut().set();
    VisibleEntityScratch& found = *scratch_;
    if (candidate.classes->empty()) {
      found.unclassified.push_back(candidate.entity);
      return;
    }
    for (const kelvra_ecs::TypeId class_id : *candidate.classes)
      found.list(class_id).push_back(candidate.entity);
  }

  kelvra_tasks::Parallel<VisibleEntityScratch>::Borrow scratch_;
  const ViewPass& pass_;
  std::size_t visited_ = 0;
  std::size_t pending_count_ = 0;
  std::array<Candidate, PENDING> pending_;
  std::array<const Candidate*, PENDING> kept_{};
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
    const culling_detail::ViewPass pass{culling_detail::ViewPlanes(frustum), on_batch};
    const bool frustum_tests = !no_cpu_culling;

    entities.par_iter().with_pool(pool).for_each_init(
        [&scratch, &pass] {
          return culling_detail::EntityBatch(scratch.per_thread.borrow_local_mut(), pass);
        },
        [&](culling_detail::EntityBatch& batch, Entity entity, const InheritedVisibility& inherited,
            Mut<ViewVisibility> view_visibility, const VisibilityClass& classes,
            const RenderLayers* entity_layers, const Aabb* aabb, const GlobalTransform& transform,
            bool no_frustum_culling, bool has_range) {
          batch.count_visit();
          if (!inherited.get()) return;
          const RenderLayers& entity_mask = entity_layers != nullptr ? *entity_layers : default_layers;
          if (!view_mask.intersects(entity_mask)) return;
          if (has_range && ranges != nullptr && !ranges->in_range_of_view(entity, view)) return;
          const bool tested = frustum_tests && !no_frustum_culling;
          batch.add(culling_detail::Candidate{entity, tested ? aabb : nullptr, &transform, &classes,
                                              &view_visibility.bypass_change_detection(),
                                              view_visibility.ticks()});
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
