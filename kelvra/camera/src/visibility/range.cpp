/*
 * Works out, for each entity with a visibility range, which views are near enough to see it, and
 * stores the answer as one bit per view. A run first numbers the views in query order, then tests
 * the entities in parallel, with each task pushing into a borrowed local queue, and last merges
 * the queues into the shared result. A bit in an entity's mask can be read only through the view
 * numbers stored by the same run.
 */
#include "kelvra_camera/visibility/range.hpp"

#include <kelvra_ecs/query/query_par_iter.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>

#include <platform/vecmath/vec.hpp>

#include <array>
#include <cmath>

namespace kelvra_camera::visibility::range {

namespace {

// The views of one run: at most MAX_VIEWS, held without allocation.
struct RangeViews {
  std::array<vecmath::Vec3, VisibleEntityRanges::MAX_VIEWS> positions{};
  std::size_t count = 0;
};

std::uint32_t range_view_mask(const RangeViews& views, const kelvra_transform::GlobalTransform& transform,
                              const primitives::Aabb* aabb, const VisibilityRange& range) {
  // Without a box, or with use_aabb off, the distance is measured to the entity's origin. The box
  // centre is in local space, so it goes through the transform first.
  const vecmath::Vec3 position = range.use_aabb && aabb != nullptr
                                     ? vecmath::Vec3(transform.affine().transform_point3(aabb->center))
                                     : transform.translation();
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < views.count; ++i) {
    const float distance = views.positions[i].distance(position);
    // View i owns bit i, so an entity in range of views 0 and 2 gets 0b101, which is 5.
    if (range.is_visible_at_distance(distance)) mask |= std::uint32_t{1} << i;
  }
  return mask;
}

}  // namespace

void check_visibility_ranges_in(const kelvra_tasks::TaskPool& pool, VisibleEntityRanges& ranges,
                                RangeViewQuery& views, RangeMaskQueues& queues, RangedEntityQuery& entities) {
  // Cleared before the early return, so that a run without entities leaves no old masks.
  ranges.clear();
  if (entities.is_empty()) return;

  RangeViews list;
  for (auto [view, transform] : views.iter()) {
    // Views past the limit get no number and no bit.
    if (list.count == VisibleEntityRanges::MAX_VIEWS) break;
    ranges.view_indices.emplace(view, static_cast<std::uint8_t>(list.count));
    list.positions[list.count++] = transform.translation();
  }

  entities.par_iter().with_pool(pool).for_each_init(
      [&queues] { return queues.borrow_local_mut(); },
      [&list](auto& queue, kelvra_ecs::Entity entity, const kelvra_transform::GlobalTransform& transform,
              const primitives::Aabb* aabb, const VisibilityRange& range) {
        const std::uint32_t mask = range_view_mask(list, transform, aabb, range);
        // An entity that no view sees gets no entry at all.
        if (mask != 0) queue->emplace_back(entity, mask);
      });

  std::size_t found = 0;
  queues.for_each([&found](auto& queue) { found += queue.size(); });
  ranges.entity_view_masks.reserve(found);
  queues.for_each([&ranges](auto& queue) {
    for (const auto& [entity, mask] : queue) ranges.entity_view_masks.emplace(entity, mask);
    // The queues outlive the run; entries left here would be merged again next time.
    queue.clear();
  });
}

void check_visibility_ranges(kelvra_ecs::ResMut<VisibleEntityRanges> ranges, RangeViewQuery views,
                             kelvra_ecs::Local<RangeMaskQueues> queues, RangedEntityQuery entities) {
  const kelvra_tasks::TaskPool& pool =
      kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  check_visibility_ranges_in(pool, ranges.get_mut(), views, *queues, entities);
}

}  // namespace kelvra_camera::visibility::range
