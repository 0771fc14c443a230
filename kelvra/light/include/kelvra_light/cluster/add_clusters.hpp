#pragma once

// `add_clusters`: gives every active 3D camera that has no `Clusters` an empty grid and its
// configuration.

#include "kelvra_light/cluster/components.hpp"
#include "kelvra_light/cluster/config.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include <tuple>

namespace kelvra_light::cluster {

using AddClustersQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, kelvra_ecs::Option<const ClusterConfig&>,
               const kelvra_camera::camera::Camera&>,
    std::tuple<kelvra_ecs::Without<Clusters>, kelvra_ecs::With<kelvra_camera::components::Camera3d>>>;

// For each active 3D camera without `Clusters`, queues the insert (replacing) of the default
// `Clusters` with a copy of the camera's `ClusterConfig`, or the default configuration when it has
// none. Inactive cameras are skipped and looked at again on the next run; cameras that have
// `Clusters` are neither read nor changed. A camera gone when the commands apply reaches the
// world's default error handler.
void add_clusters(kelvra_ecs::Commands commands, AddClustersQuery cameras);

}  // namespace kelvra_light::cluster
