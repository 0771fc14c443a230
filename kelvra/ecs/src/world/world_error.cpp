/*
 * Turns the world's error values into display and debug texts. EntityMutableFetchError covers two
 * cases: source() points to the nested error when the entity does not exist, and on null the
 * variant holds the bare Entity that was requested twice. EntityDespawnError adds only a prefix or
 * wrapper to the text of the error inside it.
 */
#include "kelvra_ecs/world/world_error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kelvra_ecs {

std::string EntityComponentError::debug_string() const {
  // Any kind other than MissingComponent prints as AliasedMutability, so a new kind needs its own
  // branch.
  return fmt::format("{}({})", kind == Kind::MissingComponent ? "MissingComponent" : "AliasedMutability",
                     component);
}

Entity EntityMutableFetchError::entity() const noexcept {
  // The test must come first: std::get on the wrong alternative throws, which would end the
  // program in a noexcept function.
  if (const auto* error = source()) return error->entity;
  return std::get<Entity>(value_);
}

std::string EntityMutableFetchError::to_string() const {
  if (const auto* error = source()) {
    return fmt::format(
        "{}\n\n    If you were attempting to apply a command to this entity,\n    and want to handle this error "
        "gracefully, consider using `EntityCommands::queue_handled` or `queue_silenced`.",
        *error);
  }
  return fmt::format("The entity with ID {} was requested mutably more than once", std::get<Entity>(value_));
}

std::string EntityMutableFetchError::debug_string() const {
  if (const auto* error = source()) return fmt::format("EntityDoesNotExist({})", error->debug_string());
  return fmt::format("AliasedMutability({})", std::get<Entity>(value_));
}

std::string EntityDespawnError::to_string() const {
  return fmt::format("Could not despawn entity: {}", error.to_string());
}

std::string EntityDespawnError::debug_string() const {
  return fmt::format("EntityDespawnError({})", error.debug_string());
}

std::string TryInsertBatchError::to_string() const {
  return fmt::format(
      "Could not insert bundles of type {} into the entities with the following IDs because they do not "
      "exist: [{}]",
      bundle_type, fmt::join(entities, ", "));
}

}  // namespace kelvra_ecs
