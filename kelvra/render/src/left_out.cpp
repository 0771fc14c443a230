/*
 * Logs one warning for each entity not yet in the caller's `named` set and returns true either
 * way, so a repeat is silent but answered alike.
 */
#include "kelvra_render/left_out.hpp"

#include <platform/log/log.hpp>

namespace kelvra_render {

bool name_left_out_field(kelvra_ecs::Entity entity, kelvra_ecs::EntityHashSet& named, std::string_view target,
                         std::string_view type, std::string_view field, std::string_view owner,
                         std::string_view fault) {
  if (named.insert(entity).second) {
    platform::log::warn(target, "{}::{} of {} {} {} and is left out of the frame", type, field, owner, entity, fault);
  }
  return true;
}

}  // namespace kelvra_render
