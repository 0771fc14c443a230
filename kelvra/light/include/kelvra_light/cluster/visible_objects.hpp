#pragma once

// `GlobalVisibleClusterableObjects`, module kelvra_light::cluster: what the cluster assignment
// found visible, which the light frusta updates and the renderer read.

#include <kelvra_ecs/entity/entity.hpp>

namespace kelvra_light::cluster {

// Every gathered object that some clustered view's layers and frustum let through in the last
// assignment. Emptied at the start of each assignment, storage kept.
struct GlobalVisibleClusterableObjects {
  kelvra_ecs::EntityHashSet entities;
};

}  // namespace kelvra_light::cluster

namespace kelvra_light {
using cluster::GlobalVisibleClusterableObjects;
}  // namespace kelvra_light
