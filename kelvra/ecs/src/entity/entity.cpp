/*
 * Formats the error for a missing entity and turns raw 64-bit values back into entities, returning
 * an error message instead of panicking when the bits are invalid.
 */
#include "kelvra_ecs/entity/entity.hpp"

namespace kelvra_ecs {

std::string EntityDoesNotExistError::to_string() const { return fmt::format("{}", *this); }

std::string EntityDoesNotExistError::debug_string() const {
  return fmt::format("EntityDoesNotExistError {{ entity: {}, details: EntityDoesNotExistDetails }}", entity);
}

platform::base::Expected<Entity, std::string> deserialize_entity(std::uint64_t bits) {
  if (auto entity = Entity::try_from_u64(bits)) return *entity;
  return platform::base::Unexpected(std::string(INVALID_ENTITY_MESSAGE));
}

}  // namespace kelvra_ecs
