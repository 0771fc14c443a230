/*
 * Carries out reflected operations on components whose type is known only through a
 * ComponentFacts, which supplies the reflection table, the storage kind and the typed insert and
 * remove functions. A new component is first built from the reflected value and then handed to
 * facts.insert, while an existing mutable one is fetched from storage and updated in place. Values
 * that do not fit come back as a ValueResult, whereas misuse such as changing an immutable
 * component panics. stop_on_error turns the first kind of failure into the second.
 */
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

// Applies `value` to the stored C; the registry, when given, locates the part at fault.
ValueResult apply_to_stored(const ComponentFacts& facts, void* stored, kelvra_reflect::PartialReflectRef value,
                            const kelvra_reflect::TypeRegistry* registry) {
  const kelvra_reflect::ApplyResult applied = facts.table->partial.try_apply(stored, value);
  if (applied) return {};
  // Without a registry the part at fault is not looked for, so the field stays empty. The
  // stop_message is the text stop_on_error panics with.
  if (registry == nullptr) {
    return platform::base::Unexpected(ReflectValueError{
        .kind = ReflectValueError::Kind::NotApplied,
        .type_path = std::string(facts.type_path()),
        .field = {},
        .reason = applied.error().message(),
        .stop_message = std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE) + ": " +
                        kelvra_reflect::debug_string(applied.error())});
  }
  return platform::base::Unexpected(not_applied(applied.error(), facts.type_path(), value, facts.reflect_type, *registry));
}

// Builds a C from `value` with the entity's world. The handle re-reads its
// location afterwards, also when the construction fails or stops: it may have
// changed the world.
platform::base::Expected<kelvra_reflect::ReflectBox, ReflectValueError> construct(
    const ComponentFacts& facts, EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
    const kelvra_reflect::TypeRegistry& registry) {
  // The destructor runs after the result has been built, so the refreshed location reflects
  // whatever the construction did to the world.
  struct RefreshLocation {
    EntityWorldMut& entity;
    ~RefreshLocation() { entity.update_location(); }
  } refresh{entity};
  return try_from_reflect_with_fallback_erased(value, entity.world(), registry, facts.reflect_type,
                                               facts.type_path());
}

// Hands the ticks over together with the value, where apply marks the change itself.
MutReflect mut_of(const ComponentFacts& facts, const ComponentFetch& fetched) {
  return MutReflect(kelvra_reflect::ReflectMut(facts.table, fetched.value),
                    TickRefsMut{fetched.added, fetched.changed, fetched.last_run, fetched.this_run});
}

// The entity's C in a world seen read-only, or null.
const void* find_component(const ComponentFacts& facts, const World& world, Entity entity) {
  const EntityPlacement* placement = world.entities().get_placement(entity);
  if (placement == nullptr) return nullptr;
  // A component type without a valid id in this world is treated like one the entity lacks.
  const ComponentId* id = world.components().find_valid_id(facts.ecs_type());
  if (id == nullptr) return nullptr;
  // Table components are found by the entity's table and row, sparse ones by the entity itself.
  if (facts.storage == StorageType::Table) {
    const Table* table = world.storages().tables.get(placement->table_id);
    return table != nullptr ? table->get_component(*id, placement->table_row) : nullptr;
  }
  const ComponentSparseSet* set = world.storages().sparse_sets.get(*id);
  return set != nullptr ? set->get(entity) : nullptr;
}

}  // namespace

ValueResult insert(const ComponentFacts& facts, EntityWorldMut& entity, kelvra_reflect::PartialReflectRef value,
                   const kelvra_reflect::TypeRegistry& registry) {
  auto built = construct(facts, entity, value, registry);
  if (!built) return platform::base::Unexpected(std::move(built.error()));
  // The insert gets a raw pointer into the box, so built has to outlive this call. A failed
  // construction has already returned, and nothing is inserted.
  facts.insert(entity, built->as_mut().data(), RelationshipHookMode::Run);
  return {};
}

// Needs a mutable component that the entity already has, and panics otherwise. A value that does
// not fit is returned as an error instead.
ValueResult apply(const ComponentFacts& facts, EntityMut entity, kelvra_reflect::PartialReflectRef value,
                  const kelvra_reflect::TypeRegistry* registry) {
  if (!facts.is_mutable) panic_immutable("apply", facts);
  const std::optional<ComponentFetch> fetched =
      entity.as_unsafe_entity_cell().get_fetch_by_type(facts.ecs_type(), facts.storage);
  if (!fetched) panic_component_absent();
  // The mark is set before the value is applied, so the component counts as changed even when
  // applying fails.
  fetched->set_changed();
  return apply_to_stored(facts, fetched->value, value, registry);
}

ValueResult apply_or_insert_mapped(const ComponentFacts& facts, EntityWorldMut& entity,
                                   kelvra_reflect::PartialReflectRef value,
                                   const kelvra_reflect::TypeRegistry& registry, EntityMapper& mapper,
                                   RelationshipHookMode mode) {
  // An immutable component skips this branch even if present: it is built anew and inserted rather
  // than changed in place.
  if (facts.is_mutable) {
    if (entity.is_despawned()) panic_despawned(entity.id());
    const std::optional<ComponentFetch> fetched =
        entity.as_mutable().as_unsafe_entity_cell().get_fetch_by_type(facts.ecs_type(), facts.storage);
    // The stored component is updated without facts.insert, so mode has no effect on this path.
    // Mapping comes after the apply because it has to translate the entities the new value brought
    // in; a failed apply returns before it.
    if (fetched) {
      *fetched->changed = entity.world().change_tick();
      if (ValueResult applied = apply_to_stored(facts, fetched->value, value, &registry); !applied) return applied;
      if (facts.map_entities != nullptr) facts.map_entities(fetched->value, mapper);
      return {};
    }
  }
  auto built = construct(facts, entity, value, registry);
  if (!built) return platform::base::Unexpected(std::move(built.error()));
  // Mapping comes before the insert, so the component enters the world with its entities already
  // translated.
  if (facts.map_entities != nullptr) facts.map_entities(built->as_mut().data(), mapper);
  facts.insert(entity, built->as_mut().data(), mode);
  return {};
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
  // The id is looked up first because access is recorded per component id. Missing read access
  // gives the same empty result as a missing component, so a caller cannot tell them apart.
  if (id == nullptr || !entity.access().has_component_read(*id)) return std::nullopt;
  const void* stored = cell.get_by_type(facts.ecs_type(), facts.storage);
  if (stored == nullptr) return std::nullopt;
  return kelvra_reflect::ReflectRef(facts.table, stored);
}

std::optional<MutReflect> reflect_mut(const ComponentFacts& facts, FilteredEntityMut& entity) {
  // Immutability is a property of the type and panics even if the entity lacks the component;
  // missing write access or a missing component just gives an empty result.
  if (!facts.is_mutable) panic_immutable("reflect_mut", facts);
  const UnsafeEntityCell cell = entity.as_unsafe_entity_cell();
  const ComponentId* id = cell.world().components().find_valid_id(facts.ecs_type());
  if (id == nullptr || !entity.access().has_component_write(*id)) return std::nullopt;
  const std::optional<ComponentFetch> fetched = cell.get_fetch_by_type(facts.ecs_type(), facts.storage);
  if (!fetched) return std::nullopt;
  return mut_of(facts, *fetched);
}

void map_entities(const ComponentFacts& facts, kelvra_reflect::ReflectMut value, EntityMapper& mapper) {
  // The mapping function receives an untyped pointer, so the type has to be compared before the
  // pointer is passed on.
  if (value.as_ref().type_id() != facts.reflect_type) panic_component_absent();
  // A null function means the component has no entities to map, and the value stays as it is.
  if (facts.map_entities != nullptr) facts.map_entities(value.data(), mapper);
}

// Unlike reflect_mut, this does not consult the entity's access. The caller must ensure that
// nothing else uses the component while the returned view is alive.
std::optional<MutReflect> reflect_unchecked_mut(const ComponentFacts& facts, UnsafeEntityCell entity) {
  if (!facts.is_mutable) panic_immutable("reflect_unchecked_mut", facts);
  const std::optional<ComponentFetch> fetched = entity.get_fetch_by_type(facts.ecs_type(), facts.storage);
  if (!fetched) return std::nullopt;
  return mut_of(facts, *fetched);
}

// Rebuilds the component through reflection in the destination world and inserts it there.
// Entities inside the value are not mapped. A source entity without the component panics, while a
// failed construction is returned as an error.
ValueResult copy(const ComponentFacts& facts, const World& source_world, World& destination_world, Entity source,
                 Entity destination, const kelvra_reflect::TypeRegistry& registry) {
  const void* stored = find_component(facts, source_world, source);
  if (stored == nullptr) panic_component_absent();
  auto built = try_from_reflect_with_fallback_erased(kelvra_reflect::ReflectRef(facts.table, stored).as_partial(),
                                                     destination_world, registry, facts.reflect_type,
                                                     facts.type_path());
  if (!built) return platform::base::Unexpected(std::move(built.error()));
  // The handle is taken only now because the construction above has access to the destination
  // world and may change it, which would leave an earlier handle with an outdated location.
  EntityWorldMut target = destination_world.entity_mut(destination);
  facts.insert(target, built->as_mut().data(), RelationshipHookMode::Run);
  return {};
}

void stop_on_error(ValueResult result) {
  if (!result) platform::base::panic(std::move(result.error().stop_message));
}

}  // namespace kelvra_ecs::reflect::component_detail
