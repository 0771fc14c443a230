#pragma once

// Visibility ranges, module kelvra_camera::visibility::range: an entity with a `VisibilityRange` is
// drawn by a view only while its distance from the view lies in the range's band. Each frame
// `check_visibility_ranges` records in `VisibleEntityRanges` which views have each ranged entity in
// range; the per-view culling asks `in_range_of_view`. Reflection:
// kelvra_camera/visibility/range_reflect.hpp.

#include "kelvra_camera/camera/camera.hpp"
#include "kelvra_camera/primitives/aabb.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_tasks/parallel.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <platform/base/hash.hpp>
#include <platform/base/range.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_tasks {
class TaskPool;
}  // namespace kelvra_tasks

namespace kelvra_camera::visibility::range {

// The band of distances from a view in which an entity is drawn. Over `start_margin` it fades in,
// over `end_margin` it fades out (the renderer draws the fade); culling uses only the outer bounds:
// in range from the start of `start_margin` on, up to but not including the end of `end_margin`.
// There is no default: a band is always given. Nothing orders the bounds; a band whose lower bound
// is not below its upper bound holds no distance.
struct VisibilityRange {
  platform::base::Range<float> start_margin;
  platform::base::Range<float> end_margin;
  // Measure to the world-space centre of the entity's `Aabb` instead of its translation, when the
  // entity has one.
  bool use_aabb;

  constexpr VisibilityRange(platform::base::Range<float> start, platform::base::Range<float> end,
                            bool aabb = false) noexcept
      : start_margin(start), end_margin(end), use_aabb(aabb) {}

  // Both comparisons are ordered, so a NaN distance or bound is never in range.
  [[nodiscard]] constexpr bool is_visible_at_distance(float distance) const noexcept {
    return start_margin.start <= distance && distance < end_margin.end;
  }

  // Bounds compared as floats (a NaN bound is unequal to everything), then `use_aabb`.
  friend constexpr bool operator==(const VisibilityRange&, const VisibilityRange&) noexcept = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<VisibilityRange>();
  }
};

// The result of this frame's range check: an index per view and, per ranged entity that is in range
// of at least one view, the mask of those views. Rebuilt from scratch every frame.
struct VisibleEntityRanges {
  // At most this many views take part, the first met; later ones have no index and see no ranged
  // entity.
  static constexpr std::size_t MAX_VIEWS = 32;

  // The index (0 to 31) of each view this frame.
  kelvra_ecs::EntityHashMap<std::uint8_t> view_indices;
  // Bit i set when the entity is in range of the view with index i; only non-zero masks are kept.
  kelvra_ecs::EntityHashMap<std::uint32_t> entity_view_masks;

  // Whether `entity` is in range of `view`: false for an entity without an entry or a view without
  // an index.
  [[nodiscard]] bool in_range_of_view(kelvra_ecs::Entity entity, kelvra_ecs::Entity view) const {
    const auto mask = entity_view_masks.find(entity);
    if (mask == entity_view_masks.end()) return false;
    const auto index = view_indices.find(view);
    if (index == view_indices.end()) return false;
    return ((mask->second >> index->second) & 1u) != 0;
  }

  // Empties both maps and keeps room for as many entries as they held.
  void clear() {
    kelvra_ecs::clear_keeping_room(view_indices);
    kelvra_ecs::clear_keeping_room(entity_view_masks);
  }
};

// Every entity with a `Camera` and a `GlobalTransform` is a view, active or not.
using RangeViewQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&>,
                      kelvra_ecs::With<camera::Camera>>;
using RangedEntityQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&,
                                 kelvra_ecs::Option<const primitives::Aabb&>, const VisibilityRange&>>;
// The (entity, mask) pairs each thread found in range, moved into the table after the pass.
using RangeMaskQueues = kelvra_tasks::Parallel<std::vector<std::pair<kelvra_ecs::Entity, std::uint32_t>>>;

// Rebuilds `VisibleEntityRanges`: the first 32 views get the indices 0, 1, 2, ... in query order;
// each ranged entity is measured from every indexed view (to the world-space centre of its `Aabb`
// when `use_aabb` is set and it has one, else to its translation) and gets the mask of the views
// whose distance its band admits. Masks of 0 are not stored; without ranged entities no view is
// indexed. The entity pass runs in parallel batches on the compute task pool.
void check_visibility_ranges(kelvra_ecs::ResMut<VisibleEntityRanges> ranges, RangeViewQuery views,
                             kelvra_ecs::Local<RangeMaskQueues> queues, RangedEntityQuery entities);
// The same on a given pool (one thread: the entities are walked in order on the calling thread).
void check_visibility_ranges_in(const kelvra_tasks::TaskPool& pool, VisibleEntityRanges& ranges,
                                RangeViewQuery& views, RangeMaskQueues& queues, RangedEntityQuery& entities);

}  // namespace kelvra_camera::visibility::range

namespace kelvra_camera::visibility {
using range::check_visibility_ranges;
using range::VisibilityRange;
using range::VisibleEntityRanges;
}  // namespace kelvra_camera::visibility
