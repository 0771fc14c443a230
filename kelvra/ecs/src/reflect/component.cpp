#include "kelvra_ecs/reflect/component.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <string>

namespace kelvra_ecs::reflect::component_detail {

namespace {

[[noreturn]] void panic_component_absent() {
  platform::base::panic(std::string(kelvra_reflect::UNEXPECTED_ABSENT_MESSAGE));
}

[[noreturn]] void panic_immutable(std::string_view function, const ComponentFacts& facts) {
  platform::base::panic(fmt::format(
      "Cannot call `ReflectComponent::{}` on component {}. It is immutable, and cannot modified through reflection",
      function, facts.short_type_path()));
}

void apply_to_stored(const ComponentFacts& facts, void* stored, kelvra_reflect::PartialReflectRef value) {
  const kelvra_reflect::ApplyResult applied = facts.table->partial.try_apply(stored, value);
  if (!applied) {
    platform::base::panic(std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE) + ": " +
                          kelvra_reflect::debug_string(applied.error()));
  }
}

// Builds a C from `value` with the entity's world. The handle re-reads its
// location afterwards, also when the construction stops: it may have
// changed the world.
kelvra_reflect::ReflectBox construct(const ComponentFacts& facts, EntityWorldMut& entity,
                                     kelvra_reflect::PartialReflectRef value,
                                     const kelvra_reflect::TypeRegistry& registry) {
  struct RefreshLocation {
    EntityWorldMut& entity;
    ~RefreshLocation() { entity.update_location(); }
  } refresh{entity};
  return from_reflect_with_fallback_erased(value, entity.world(), registry, facts.reflect_type, facts.type_path());
}

MutReflect mut_of(const ComponentFacts& facts, const ComponentFetch& fetched) {
  return MutReflect(kelvra_reflect::ReflectMut(facts.table, fetched.value),
                    TickRefsMut{fetched.added, fetched.changed, fetched.last_run, fetched.this_run});
}

// The entity's C in a world seen read-only, or null.
const void* find_component(const ComponentFacts& facts, const World& world, Entity entity) {
  const EntityPlacement* placement = world.entities().get_placement(entity);
  if (placement == nullptr) return nullptr;
  const ComponentId* id = world.components().find_valid_id(facts.ecs_type());
  if (id == nullptr) return nullptr;
  if (facts.storage == StorageType::Table) {
    const Table* table = world.storages().tables.get(placement->table_id);
    return table != nullptr ? table->get_component(*id, placement->table_row) : nullptr;
  }
  const ComponentSparseSet* set = world.storages().sparse_sets.get(*id);
  return set != nullptr ? set->get(entity) : nullptr;
}

}  // namespace

void insert(const ComponentFacts& facts, EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
            const kelvra_reflect::TypeRegistry& registry) {
  kelvra_reflect::ReflectBox built = construct(facts, entity, value, registry);
  facts.insert(entity, built.as_mut().data(), RelationshipHookMode::Run);
}

void apply(const ComponentFacts& facts, EntityMut entity, kelvra_reflect::PartialReflectRef value) {
  if (!facts.is_mutable) panic_immutable("apply", facts);
  const std::optional<ComponentFetch> fetched =
      entity.as_unsafe_entity_cell().get_fetch_by_type(facts.ecs_type(), facts.storage);
  if (!fetched) panic_component_absent();
  fetched->set_changed();
  apply_to_stored(facts, fetched->value, value);
}

void apply_or_insert_mapped(const ComponentFacts& facts, EntityWorldMut& entity,
                            kelvra_reflect::PartialReflectRef value, const kelvra_reflect::TypeRegistry& registry,
                            EntityMapper& mapper, RelationshipHookMode mode) {
  if (facts.is_mutable) {
    if (entity.is_despawned()) panic_despawned(entity.id());
    const std::optional<ComponentFetch> fetched =
        entity.as_mutable().as_unsafe_entity_cell().get_fetch_by_type(facts.ecs_type(), facts.storage);
    if (fetched) {
      *fetched->changed = entity.world().change_tick();
      apply_to_stored(facts, fetched->value, value);
      if (facts.map_entities != nullptr) facts.map_entities(fetched->value, mapper);
      return;
    }
  }
  kelvra_reflect::ReflectBox built = construct(facts, entity, value, registry);
  if (facts.map_entities != nullptr) facts.map_entities(built.as_mut().data(), mapper);
  facts.insert(entity, built.as_mut().data(), mode);
}

void remove(const ComponentFacts& facts, EntityWorldMut& entity) {
  if (entity.is_despawned()) panic_despawned(entity.id());
  facts.remove(entity);
}

bool contains(const ComponentFacts& facts, const FilteredEntityRef& entity) {
  return entity.contains_type_id(facts.ecs_type());
}

std::optional<kelvra_reflect::ReflectRef> reflect(const ComponentFacts& facts, const FilteredEntityRef& entity) {
  const UnsafeEntityCell cell = entity.as_unsafe_entity_cell();
  const ComponentId* id = cell.world().components().find_valid_id(facts.ecs_type());
  if (id == nullptr || !entity.access().has_component_read(*id)) return std::nullopt;
  const void* stored = cell.get_by_type(facts.ecs_type(), facts.storage);
  if (stored == nullptr) return std::nullopt;
  return kelvra_reflect::ReflectRef(facts.table, stored);
}

std::optional<MutReflect> reflect_mut(const ComponentFacts& facts, FilteredEntityMut& entity) {
  if (!facts.is_mutable) panic_immutable("reflect_mut", facts);
  const UnsafeEntityCell cell = entity.as_unsafe_entity_cell();
  const ComponentId* id = cell.world().components().find_valid_id(facts.ecs_type());
  if (id == nullptr || !entity.access().has_component_write(*id)) return std::nullopt;
  const std::optional<ComponentFetch> fetched = cell.get_fetch_by_type(facts.ecs_type(), facts.storage);
  if (!fetched) return std::nullopt;
  return mut_of(facts, *fetched);
}

void map_entities(const ComponentFacts& facts, kelvra_reflect::ReflectMut value, EntityMapper& mapper) {
  if (value.as_ref().type_id() != facts.reflect_type) panic_component_absent();
  if (facts.map_entities != nullptr) facts.map_entities(value.data(), mapper);
}

std::optional<MutReflect> reflect_unchecked_mut(const ComponentFacts& facts, UnsafeEntityCell entity) {
  if (!facts.is_mutable) panic_immutable("reflect_unchecked_mut", facts);
  const std::optional<ComponentFetch> fetched = entity.get_fetch_by_type(facts.ecs_type(), facts.storage);
  if (!fetched) return std::nullopt;
  return mut_of(facts, *fetched);
}

void copy(const ComponentFacts& facts, const World& source_world, World& destination_world, Entity source,
          Entity destination, const kelvra_reflect::TypeRegistry& registry) {
  const void* stored = find_component(facts, source_world, source);
  if (stored == nullptr) panic_component_absent();
  kelvra_reflect::ReflectBox built =
      from_reflect_with_fallback_erased(kelvra_reflect::ReflectRef(facts.table, stored).as_partial(),
                                        destination_world, registry, facts.reflect_type, facts.type_path());
  EntityWorldMut target = destination_world.entity_mut(destination);
  facts.insert(target, built.as_mut().data(), RelationshipHookMode::Run);
}

}  // namespace kelvra_ecs::reflect::component_detail
