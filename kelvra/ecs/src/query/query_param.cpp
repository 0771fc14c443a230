/*
 * Backs queries used as system parameters: it claims a query's access for the system and turns a
 * failed lookup of a single entity into either a skipped system or a panic.
 */
#include "kelvra_ecs/query/query_param.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

namespace kelvra_ecs::query_param_detail {

void claim_query_access(const SystemMetadata& meta, FilteredAccessSet& access, const FilteredAccess& query_access,
                        const World& world) {
  // The check must precede the add, or the query would be tested against its own access.
  assert_component_access_compatibility(meta.name, DebugName::type_name(), DebugName::type_name(), access,
                                        query_access, world.components());
  access.add(query_access);
}

// Both kinds of failure give a skip result; only the reason text differs.
ValidationResult single_validation(const QuerySingleError& error) {
  return platform::base::Unexpected(SystemParamValidationError::skip(
      DebugName::type_name(), error.kind() == QuerySingleError::Kind::NoEntities ? "No matching entities"
                                                                                  : "Multiple matching entities"));
}

void panic_single_missing(const QuerySingleError& error) {
  platform::base::panic(
      fmt::format("The query was expected to contain exactly one matching entity.: {}", error.debug_string()));
}

}  // namespace kelvra_ecs::query_param_detail
