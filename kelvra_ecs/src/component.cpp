/*
 * Grows the list to reach the id, then replaces whatever info that slot held.
 */
#include "kelvra_ecs/component.hpp"

namespace kelvra_ecs {

void Components::register_component_inner(ComponentId id, ComponentDescriptor descriptor) {
  if (infos_.size() <= id.value) infos_.resize(id.value + 1);
  infos_[id.value].emplace(id, std::move(descriptor));
}

}  // namespace kelvra_ecs
