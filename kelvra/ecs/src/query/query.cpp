/*
 * Renders query failures as text, a variant name followed by its details in parentheses.
 */
#include "kelvra_ecs/query/query.hpp"

#include <fmt/format.h>

namespace kelvra_ecs {

std::string QueryEntityError::debug_string() const {
  switch (kind_) {
    case Kind::QueryDoesNotMatch:
      return fmt::format("QueryDoesNotMatch({}, ArchetypeId({}))", entity_, archetype_.value);
    case Kind::EntityDoesNotExist:
      return fmt::format("EntityDoesNotExist({})", does_not_exist_error().debug_string());
    case Kind::AliasedMutability:
      return fmt::format("AliasedMutability({})", entity_);
  }
  // Reached only when kind_ holds none of the enumerators handled above; the text is then empty.
  return {};
}

std::string QuerySingleError::debug_string() const {
  return fmt::format("{}({})", kind_ == Kind::NoEntities ? "NoEntities" : "MultipleEntities", query_.debug());
}

}  // namespace kelvra_ecs
