/*
 * Forwards to a world through a pointer, so its const methods can still hand out writable data.
 * The world cell looks up an entity's placement once and stores it, with two ticks, in an entity
 * cell. Component lookups by id or type then meet in fetch, which reads a table column or a sparse
 * set. The placement is a snapshot: once the entity moves to another archetype or row, a new
 * entity cell is needed.
 */
#include "kelvra_ecs/world/unsafe_world_cell.hpp"

#include "kelvra_ecs/world/world.hpp"

namespace kelvra_ecs {

WorldId UnsafeWorldCell::id() const noexcept { return world_->id(); }
Tick UnsafeWorldCell::change_tick() const noexcept { return world_->change_tick(); }
// Const for the cell only: this call advances the tick of the world behind it.
Tick UnsafeWorldCell::increment_change_tick() const noexcept { return world_->increment_change_tick_shared(); }
Tick UnsafeWorldCell::last_change_tick() const noexcept { return world_->last_change_tick(); }
const Entities& UnsafeWorldCell::entities() const noexcept { return world_->entities(); }
const Components& UnsafeWorldCell::components() const noexcept { return world_->components(); }
const Archetypes& UnsafeWorldCell::archetypes() const noexcept { return world_->archetypes(); }
const Storages& UnsafeWorldCell::storages() const noexcept { return world_->storages(); }
const Observers& UnsafeWorldCell::observers() const noexcept { return world_->observers(); }
// Only reserves the id; the entity gets its row and archetype when World::flush_entities runs.
Entity UnsafeWorldCell::reserve_entity() const { return world_->entities().reserve_entity(); }
RawCommandQueue UnsafeWorldCell::command_queue() const noexcept { return world_->command_queue(); }

// No value comes back in two cases: no storage entry for the id, or an entry whose value has been
// taken out, as during a resource scope. Otherwise the pointers lead to the stored value and its
// ticks.
std::optional<ValueWithTicks> UnsafeWorldCell::get_resource_by_id(ComponentId id) const noexcept {
  ResourceData<true>* data = world_->storages().resources.get_mut(id);
  return data != nullptr ? data->get_with_ticks() : std::nullopt;
}

std::optional<ValueWithTicks> UnsafeWorldCell::get_non_send_resource_by_id(ComponentId id) const noexcept {
  ResourceData<false>* data = world_->storages().non_send_resources.get_mut(id);
  return data != nullptr ? data->get_with_ticks() : std::nullopt;
}

std::optional<UnsafeEntityCell> UnsafeWorldCell::get_entity(Entity entity) const noexcept {
  const std::optional<EntityPlacement> location = world_->entities().get(entity);
  if (!location) return std::nullopt;
  // Both ticks are read now and kept, so a later advance of the world's tick does not show in this
  // entity cell.
  return UnsafeEntityCell(*this, entity, *location, world_->last_change_tick(), world_->change_tick());
}

const Archetype& UnsafeEntityCell::archetype() const noexcept {
  return world_.archetypes()[location_.archetype_id];
}

bool UnsafeEntityCell::contains_id(ComponentId id) const noexcept { return archetype().contains(id); }

// A type that has no component id counts as not contained.
bool UnsafeEntityCell::contains_type_id(TypeId type) const {
  const std::optional<ComponentId> id = world_.components().get_id(type);
  return id && contains_id(*id);
}

// The storage must be the one the component is registered with, since only that kind is searched:
// asking for a table component as SparseSet finds nothing even when the entity has it. The result
// points into the storage, so it must not outlive a change that moves the value.
std::optional<ComponentFetch> UnsafeEntityCell::fetch(ComponentId id, StorageType storage) const noexcept {
  Storages& storages = world_.world_mut().storages();
  switch (storage) {
    case StorageType::Table: {
      // The cell's entity is placed, so its table exists.
      ThinColumn* column = storages.tables[location_.table_id].get_column(id);
      // A table has columns only for its own components, so a null column means the entity lacks
      // this one.
      if (column == nullptr) return std::nullopt;
      const TableRow row = location_.table_row;
      // The value and both ticks share one row index, and the accessors do not check it; they rely
      // on the stored placement being current.
      return ComponentFetch{column->get_data_unchecked(row), &column->added_tick_unchecked(row),
                            &column->changed_tick_unchecked(row), last_run_, this_run_};
    }
    case StorageType::SparseSet: {
      ComponentSparseSet* set = storages.sparse_sets.get_mut(id);
      if (set == nullptr) return std::nullopt;
      // Sparse sets are keyed by the entity, so the table row plays no part; the set may exist for
      // other entities while this one has no value in it.
      const std::optional<ValueWithTicks> value = set->get_with_ticks(entity_);
      if (!value) return std::nullopt;
      return ComponentFetch{value->value, value->added, value->changed, last_run_, this_run_};
    }
  }
  return std::nullopt;
}

// Null covers both an unknown id and a component the entity lacks. The changed tick is not
// touched, so a write through this pointer is not recorded as a change.
void* UnsafeEntityCell::get_by_id(ComponentId id) const noexcept {
  const ComponentInfo* info = world_.components().get_info(id);
  if (info == nullptr) return nullptr;
  const std::optional<ComponentFetch> fetched = fetch(id, info->storage_type());
  return fetched ? fetched->value : nullptr;
}

void* UnsafeEntityCell::get_by_type(TypeId type, StorageType storage) const noexcept {
  const std::optional<ComponentFetch> fetched = get_fetch_by_type(type, storage);
  return fetched ? fetched->value : nullptr;
}

// The storage is taken from the caller as given, unlike the lookups by id, which read it from the
// component's info.
std::optional<ComponentFetch> UnsafeEntityCell::get_fetch_by_type(TypeId type, StorageType storage) const noexcept {
  const std::optional<ComponentId> id = world_.components().get_valid_id(type);
  if (!id) return std::nullopt;
  return fetch(*id, storage);
}

std::optional<ComponentTicks> UnsafeEntityCell::get_change_ticks_by_id(ComponentId id) const noexcept {
  const ComponentInfo* info = world_.components().get_info(id);
  if (info == nullptr) return std::nullopt;
  const std::optional<ComponentFetch> fetched = fetch(id, info->storage_type());
  return fetched ? std::optional(fetched->ticks()) : std::nullopt;
}

// Whether the component may be mutated is not checked; the caller must know that. The changed tick
// is handed out but not written here.
platform::base::Expected<ComponentFetch, ComponentByIdError> UnsafeEntityCell::get_mut_assume_mutable_by_id(
    ComponentId id) const noexcept {
  const ComponentInfo* info = world_.components().get_info(id);
  if (info == nullptr) return platform::base::Unexpected(ComponentByIdError::UnknownComponent);
  const std::optional<ComponentFetch> fetched = fetch(id, info->storage_type());
  if (!fetched) return platform::base::Unexpected(ComponentByIdError::MissingOnEntity);
  return *fetched;
}

platform::base::Expected<ComponentFetch, EntityComponentError> UnsafeEntityCell::fetch_mut_assume_mutable(
    ComponentId id) const noexcept {
  auto fetched = get_mut_assume_mutable_by_id(id);
  // Both errors of the lookup, unknown id and missing on the entity, become the same
  // missing_component error.
  if (!fetched) return platform::base::Unexpected(EntityComponentError::missing_component(id));
  return *fetched;
}

}  // namespace kelvra_ecs
