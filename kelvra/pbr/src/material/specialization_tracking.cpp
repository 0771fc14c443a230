/*
 * Moves the entities gathered in separate per-thread lists into one vector, appending after what
 * it already holds.
 */
#include "kelvra_pbr/material/specialization_tracking.hpp"

#include <cstddef>

namespace kelvra_pbr::material {

void drain_specialization_entity_lists(SpecializationEntityLists& lists,
                                       std::vector<kelvra_ecs::Entity>& out) {
  // Counting starts from the present size: 2 entities in `out` and lists of 3 and 4 reserve 9.
  std::size_t total = out.size();
  lists.for_each([&total](const std::vector<kelvra_ecs::Entity>& list) { total += list.size(); });
  out.reserve(total);
  lists.for_each([&out](std::vector<kelvra_ecs::Entity>& list) {
    out.insert(out.end(), list.begin(), list.end());
    // Kept, with its memory, for the thread's next run.
    list.clear();
  });
}

}  // namespace kelvra_pbr::material
