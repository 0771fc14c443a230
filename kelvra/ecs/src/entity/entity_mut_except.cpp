#include "kelvra_ecs/entity/entity_mut_except.hpp"

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/query/query_data.hpp"

namespace kelvra_ecs::entity_mut_except_detail {

void add_access(std::span<const ComponentId> excluded, FilteredAccess& access) {
  FixedBitSet excluded_ids;
  for (const ComponentId id : excluded) excluded_ids.insert(id.value);

  // The view writes every component it does not exclude, so an earlier term
  // may only have read or written excluded ones.
  const Access& earlier = access.access();
  if (earlier.component_reads_inverted() || !earlier.component_reads().is_subset(excluded_ids)) {
    panic_exclusive_access_conflict(DebugName::type_name());
  }

  // Built apart and united: writing all components directly would drop the
  // earlier terms' reads of excluded components.
  Access view;
  view.write_all_components();
  for (const ComponentId id : excluded) view.remove_component_read(id);
  access.access_mut().extend(view);
}

}  // namespace kelvra_ecs::entity_mut_except_detail
