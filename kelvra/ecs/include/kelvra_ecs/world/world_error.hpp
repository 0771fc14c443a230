#pragma once

#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/label/intern.hpp"
#include "kelvra_ecs/label/label.hpp"

#include <fmt/format.h>

#include <string>
#include <variant>
#include <vector>

// The error values of world operations on entities.
namespace kelvra_ecs {

// A component could not be fetched from an entity. Only a debug form exists:
// "MissingComponent(ComponentId(5))".
struct EntityComponentError {
  enum class Kind : std::uint8_t { MissingComponent, AliasedMutability };
  Kind kind;
  ComponentId component;

  [[nodiscard]] static constexpr EntityComponentError missing_component(ComponentId id) noexcept {
    return {Kind::MissingComponent, id};
  }
  [[nodiscard]] static constexpr EntityComponentError aliased_mutability(ComponentId id) noexcept {
    return {Kind::AliasedMutability, id};
  }
  [[nodiscard]] std::string debug_string() const;
  friend constexpr bool operator==(EntityComponentError, EntityComponentError) = default;
};

// An entity could not be fetched mutably.
class EntityMutableFetchError {
 public:
  // The entity does not exist.
  EntityMutableFetchError(EntityDoesNotExistError error) : value_(error) {}
  [[nodiscard]] static EntityMutableFetchError entity_does_not_exist(Entity entity) {
    return EntityMutableFetchError(EntityDoesNotExistError{entity, {}});
  }
  // The entity was asked for mutably more than once.
  [[nodiscard]] static EntityMutableFetchError aliased_mutability(Entity entity) {
    return EntityMutableFetchError(entity);
  }

  [[nodiscard]] bool is_entity_does_not_exist() const noexcept { return value_.index() == 0; }
  [[nodiscard]] bool is_aliased_mutability() const noexcept { return value_.index() == 1; }
  // The inner error of the first kind; null for aliased mutability.
  [[nodiscard]] const EntityDoesNotExistError* source() const noexcept {
    return std::get_if<EntityDoesNotExistError>(&value_);
  }
  [[nodiscard]] Entity entity() const noexcept;

  // The does-not-exist text followed by a hint about handling command errors,
  // or "The entity with ID {} was requested mutably more than once".
  [[nodiscard]] std::string to_string() const;
  // "EntityDoesNotExist(EntityDoesNotExistError { ... })" or "AliasedMutability(3v0)".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const EntityMutableFetchError&, const EntityMutableFetchError&) = default;

 private:
  explicit EntityMutableFetchError(Entity aliased) : value_(aliased) {}
  std::variant<EntityDoesNotExistError, Entity> value_;
};

// A despawn failed: "Could not despawn entity: {}".
struct EntityDespawnError {
  EntityMutableFetchError error;

  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const EntityDespawnError&, const EntityDespawnError&) = default;
};

// Some entities of a batch insert did not exist.
struct TryInsertBatchError {
  DebugName bundle_type;
  std::vector<Entity> entities;

  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const TryInsertBatchError&, const TryInsertBatchError&) = default;
};

// A schedule run by label found no schedule under that label.
struct TryRunScheduleError {
  Interned<ScheduleLabel> label;

  // "The schedule with the label {label:?} was not found."
  [[nodiscard]] std::string to_string() const;
};

}  // namespace kelvra_ecs
