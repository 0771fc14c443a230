/*
 * Gives the active cameras its query yields an empty Clusters plus a ClusterConfig, a copy of
 * their own or else a default; inactive cameras are skipped.
 */
#include "kelvra_light/cluster/add_clusters.hpp"

namespace kelvra_light::cluster {

void add_clusters(kelvra_ecs::Commands commands, AddClustersQuery cameras) {
  cameras.for_each([&](kelvra_ecs::Entity entity, const ClusterConfig* config,
                       const kelvra_camera::camera::Camera& camera) {
    if (!camera.is_active) return;
    commands.entity(entity).insert(std::tuple{Clusters{}, config != nullptr ? *config : ClusterConfig{}});
  });
}

}  // namespace kelvra_light::cluster
