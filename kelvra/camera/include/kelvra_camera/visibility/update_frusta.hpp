#pragma once

// The system that keeps camera frusta in step with their world transform and projection.

#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/projection/projection.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <tuple>

namespace kelvra_camera::visibility {

using UpdateFrustaQuery =
    kelvra_ecs::Query<std::tuple<const kelvra_transform::GlobalTransform&, const projection::Projection&,
                                 kelvra_ecs::Mut<primitives::Frustum>>,
                      kelvra_ecs::Or<kelvra_ecs::Changed<kelvra_transform::GlobalTransform>,
                                     kelvra_ecs::Changed<projection::Projection>>>;

// Replaces the `Frustum` of every entity whose `GlobalTransform` or `Projection` was added or changed
// since the last run with the projection's frustum at that transform; other frusta keep their value.
// A transform with a NaN or infinite value, or a projection that is not usable
// (`Projection::is_usable`), leaves the frustum as it was.
void update_frusta(UpdateFrustaQuery views);

}  // namespace kelvra_camera::visibility
