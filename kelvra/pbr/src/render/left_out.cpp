/*
 * Tells the caller whether an entity must sit out the frame for a bad value, warning once per bad
 * spell: `named` remembers the entities already reported, and a good value clears the entry.
 */
#include "kelvra_pbr/render/left_out.hpp"

#include <platform/log/format.hpp>
#include <platform/log/log.hpp>

namespace kelvra_pbr::render {

bool left_out_for_bad_value(bool bad, kelvra_ecs::Entity entity, kelvra_ecs::EntityHashSet& named,
                            std::string_view target, std::string_view subject) {
  if (!bad) [[likely]] {
    if (!named.empty()) named.erase(entity);
    return false;
  }
  if (named.insert(entity).second) {
    platform::log::warn(target, "{} {} has a NaN or infinite value and is left out of the frame", subject, entity);
  }
  return true;
}

}  // namespace kelvra_pbr::render
