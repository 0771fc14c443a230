#include "kelvra_ecs/world/world.hpp"

#include "kelvra_ecs/entity/entity_disabling.hpp"
#include "world/allocator_error.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <limits>
#include <new>
#include <utility>

namespace kelvra_ecs {

namespace {

using namespace ArchetypeFlagBits;

// The process-wide source of world ids; holds 0 at program start.
std::atomic<std::uint64_t> MAX_WORLD_ID{0};

WorldId next_world_id() {
  std::uint64_t current = MAX_WORLD_ID.load(std::memory_order_relaxed);
  while (true) {
    if (current == std::numeric_limits<std::uint64_t>::max())
      platform::base::panic("More `kelvra` `World`s have been created than is supported");
    if (MAX_WORLD_ID.compare_exchange_weak(current, current + 1, std::memory_order_relaxed)) {
      return WorldId{current};
    }
  }
}

}  // namespace

World::World() : id_(next_world_id()) {
  ComponentsRegistrator registrator = components_registrator();
  register_lifecycle_event_keys(registrator);
  init_resource<DefaultQueryFilters>();
}

World::~World() {
  // Queued commands are dropped unapplied; the parts go afterwards, in the
  // order of their declarations reversed.
  command_queue_.destroy();
}

bool World::component_in_archetype(ComponentId id) const noexcept {
  return archetypes_.component_index().contains(id);
}

ComponentHooks& World::register_component_hooks_by_id(ComponentId id, std::string_view type_path) {
  if (component_in_archetype(id)) {
    platform::base::panic(
        fmt::format("Components hooks cannot be modified if the component already exists in an archetype, use "
                    "register_component if {} may already be in use",
                    type_path));
  }
  return components_.get_info_mut(id)->hooks_mut();
}

BundleId World::describe_bundle(const BundleType& type) {
  ComponentsRegistrator registrator = components_registrator();
  return bundles_.register_info(type, registrator, storages_);
}

// ---------------------------------------------------------------- flushing

void World::flush_entities() {
  if (!entities_.needs_flush()) return;
  place_reserved_entities();
}

void World::place_reserved_entities() {
  Table& empty_table = storages_.tables[TableId::empty()];
  Archetype& empty_archetype = archetypes_[ArchetypeId::empty()];
  try {
    // Room for every reserved entity first: placing them cannot fail.
    const std::size_t pending = entities_.pending_count();
    empty_table.reserve(pending);
    empty_archetype.reserve(pending);
    entities_.flush(
        [&](Entity entity, std::optional<EntityPlacement>& placement) {
          const TableRow row = empty_table.allocate(entity);
          placement = empty_archetype.allocate(entity, row);
        },
        change_tick());
  } catch (const std::bad_alloc&) {
    // Nothing was placed. But commands wait behind the reservations, queued
    // by hooks and observers of changes that happened (a relationship's
    // other side, a spawn): the world cannot stay between those changes and
    // their commands.
    if (!command_queue_.is_empty()) detail::end_program_on_allocator_error();
    throw;
  } catch (const platform::base::Panic& panic) {
    // The same for the empty table, which panics when it cannot grow.
    if (!command_queue_.is_empty() && panic.message() == detail::ALLOCATOR_ERROR)
      detail::end_program_on_allocator_error();
    throw;
  }
}

// A registration that fails leaves itself and those after it queued. But
// commands may wait behind them, queued by hooks and observers of changes
// that happened: as for the reservations, the world cannot stay between those
// changes and their commands.
void World::flush_components() {
  if (!components_.has_queued_registrations()) return;
  if (command_queue_.is_empty()) {
    components_registrator().apply_queued_registrations();
  } else {
    detail::or_end_program_on_bad_alloc([&] { components_registrator().apply_queued_registrations(); });
  }
}

// The world's own queue holds what hooks and observers queued (the other
// side of a relationship, a linked despawn) and what was queued through the
// world: the changes that queued them have happened, so a command that cannot
// allocate ends the program rather than leave them half done. A command that
// throws with the world as it was leaves nothing half done when the queue
// holds nothing of hooks or observers and the flush is not one nested in
// another command: its failure goes on, and the commands after it (queued
// through the world) stay queued, as those of an own queue do.
void World::flush_commands() {
  if (!command_queue_.is_empty()) apply_own_queue();
}

void World::apply_own_queue() {
  const bool outermost = command_queue_.read_position() == 0;
  command_failed_whole_ = false;
  const auto or_end_program = [&] {
    const bool passes_on = outermost && std::exchange(command_failed_whole_, false) && !commands_of_hooks_;
    if (!passes_on) detail::end_program_on_allocator_error();
  };
  try {
    command_queue_.apply_or_drop_queued(this);
  } catch (const std::bad_alloc&) {
    or_end_program();
    throw;
  } catch (const platform::base::Panic& panic) {
    if (panic.message() == detail::ALLOCATOR_ERROR) or_end_program();
    throw;
  }
  if (outermost && command_queue_.is_empty()) commands_of_hooks_ = false;
}

// ---------------------------------------------------------------- entities

World::SpawnSite World::begin_spawn(const BundleType& type, PreparedRequiredValues& required) {
  flush();
  const Tick change_tick = this->change_tick();
  // Described before the id is taken, so a bundle that fails to describe
  // itself leaves no unplaced entity behind.
  const BundleId bundle = register_bundle_info(type);
  const ArchetypeAfterBundleInsert* edge =
      archetypes_[ArchetypeId::empty()].edges().get_archetype_after_bundle_insert(bundle);
  if (edge == nullptr) [[unlikely]] {
    const auto archetype_created = [](ArchetypeId id) {
      return [id](World& world) { bundle_detail::trigger_archetype_created(world, id); };
    };
    // Room for the trigger before the archetype exists: queueing it cannot fail.
    command_queue_.reserve_for(archetype_created(ArchetypeId::empty()));
    const auto [target, created] = bundles_[bundle].insert_bundle_into_archetype(
        archetypes_, storages_, components_, observers_, ArchetypeId::empty());
    if (created) command_queue_.push(archetype_created(target));
    edge = archetypes_[ArchetypeId::empty()].edges().get_archetype_after_bundle_insert(bundle);
  }
  // Built before the entity exists: a constructor that panics leaves nothing behind.
  required.build(edge->required_components);

  Archetype& archetype = archetypes_[edge->archetype_id];
  Table& table = storages_.tables[archetype.table_id()];
  // Every allocation of the spawn happens here, before the entity exists:
  // the row, the entry and the sparse-set values cannot fail afterwards, and
  // the id, taken last, is taken whole or not at all.
  // A warm spawn tests each list once, here; the growth runs out of line.
  if (!table.has_room() || !archetype.has_room() || !edge->added_sparse_sets.empty()) [[unlikely]]
    make_spawn_room(table, archetype, edge->added_sparse_sets);
  const Entity entity = entities_.alloc();

  // The bundle and its required components fill every column of the row.
  const TableRow row = table.push_entity_unchecked(entity);
  return SpawnSite{edge, entity, archetype.allocate_reserved(entity, row), change_tick};
}

void World::make_spawn_room(Table& table, Archetype& archetype, std::span<const std::uint32_t> sparse_sets) {
  table.reserve_one();
  archetype.reserve_one();
  const std::uint32_t row_index = entities_.next_alloc_index();
  for (std::uint32_t set : sparse_sets) storages_.sparse_sets.at_position(set).reserve_row(row_index);
}

EntityWorldMut World::finish_spawn(const SpawnSite& site, PreparedRequiredValues& required) {
  const Entity entity = site.entity;
  const EntityPlacement& placement = site.placement;
  required.store(storages_.tables[placement.table_id], storages_.sparse_sets, site.change_tick,
                 placement.table_row, entity);
  entities_.set(entity.row, placement);
  entities_.set_spawned_or_despawned(entity.row, site.change_tick);

  const Archetype& archetype = archetypes_[placement.archetype_id];
  constexpr std::uint32_t ADD_INSERT_DISPATCH = ADD_HOOK | ADD_OBSERVER | INSERT_HOOK | INSERT_OBSERVER;
  if ((archetype.flags() & ADD_INSERT_DISPATCH) != 0) dispatch_spawned(archetype, entity, site.edge->added());

  if (!command_queue_.is_empty()) {
    flush();
    return EntityWorldMut(*this, entity, entities_.get(entity));
  }
  return EntityWorldMut(*this, entity, placement);
}

// The entity exists: a hook or observer that cannot allocate ends the
// program, as what it did cannot be taken back.
void World::dispatch_spawned(const Archetype& archetype, Entity entity, std::span<const ComponentId> added) {
  detail::or_end_program_on_bad_alloc([&] {
    DeferredWorld deferred(*this);
    if (archetype.has_add_hook()) deferred.trigger_on_add(entity, added);
    if (archetype.has_add_observer()) deferred.trigger_lifecycle_observers(ADD, entity, added);
    if (archetype.has_insert_hook()) deferred.trigger_on_insert(entity, added, RelationshipHookMode::Run);
    if (archetype.has_insert_observer()) deferred.trigger_lifecycle_observers(INSERT, entity, added);
  });
}

EntityWorldMut World::spawn_empty() {
  flush();
  Table& table = storages_.tables[TableId::empty()];
  Archetype& archetype = archetypes_[ArchetypeId::empty()];
  // The allocations first, the id last: the entity exists whole or not at all.
  table.reserve_one();
  archetype.reserve_one();
  const Entity entity = entities_.alloc();
  const TableRow row = table.allocate(entity);
  const EntityPlacement placement = archetype.allocate_reserved(entity, row);
  entities_.set(entity.row, placement);
  entities_.set_spawned_or_despawned(entity.row, change_tick());
  return EntityWorldMut(*this, entity, placement);
}

EntityRef World::entity(Entity entity) {
  platform::base::Expected<EntityRef, EntityDoesNotExistError> found = get_entity(entity);
  if (!found) panic_despawned(entity);
  return *found;
}

EntityWorldMut World::entity_mut(Entity entity) {
  const EntityPlacement* location = entities_.get_placement(entity);
  if (location == nullptr) [[unlikely]]
    platform::base::panic(EntityMutableFetchError::entity_does_not_exist(entity).to_string());
  return EntityWorldMut(*this, entity, *location);
}

platform::base::Expected<EntityRef, EntityDoesNotExistError> World::get_entity(Entity entity) {
  const std::optional<UnsafeEntityCell> cell = as_unsafe_world_cell().get_entity(entity);
  if (!cell) return platform::base::Unexpected(EntityDoesNotExistError{entity, {}});
  return EntityRef(*cell);
}

platform::base::Expected<EntityWorldMut, EntityMutableFetchError> World::get_entity_mut(Entity entity) {
  const EntityPlacement* location = entities_.get_placement(entity);
  if (location == nullptr) return platform::base::Unexpected(EntityMutableFetchError::entity_does_not_exist(entity));
  return EntityWorldMut(*this, entity, *location);
}

bool World::despawn(Entity entity) {
  const platform::base::Expected<void, EntityDespawnError> result = try_despawn(entity);
  if (!result) {
    platform::log::warn("kelvra_ecs::world", "{}", result.error().to_string());
    return false;
  }
  return true;
}

platform::base::Expected<void, EntityDespawnError> World::try_despawn(Entity entity) {
  flush();
  const EntityPlacement* location = entities_.get_placement(entity);
  if (location == nullptr) [[unlikely]]
    return platform::base::Unexpected(EntityDespawnError{EntityMutableFetchError::entity_does_not_exist(entity)});
  EntityWorldMut(*this, entity, *location).despawn();
  return {};
}

// ---------------------------------------------------------------- resources

void World::insert_resource_by_id(ComponentId id, void* src) {
  const Tick change_tick = this->change_tick();
  flush_components();
  storages_.resources.initialize_with(id, components_).insert(src, change_tick);
}

void World::insert_non_send_by_id(ComponentId id, void* src) {
  const Tick change_tick = this->change_tick();
  flush_components();
  storages_.non_send_resources.initialize_with(id, components_).insert(src, change_tick);
}

bool World::contains_resource_by_id(ComponentId id) const noexcept {
  const ResourceData<true>* data = storages_.resources.get(id);
  return data != nullptr && data->is_present();
}

bool World::contains_non_send_by_id(ComponentId id) const noexcept {
  const ResourceData<false>* data = storages_.non_send_resources.get(id);
  return data != nullptr && data->is_present();
}

std::optional<ComponentTicks> World::get_resource_change_ticks_by_id(ComponentId id) const noexcept {
  const ResourceData<true>* data = storages_.resources.get(id);
  return data != nullptr ? data->get_ticks() : std::nullopt;
}

bool World::is_resource_added_by_id(ComponentId id) const noexcept {
  const std::optional<ComponentTicks> ticks = get_resource_change_ticks_by_id(id);
  return ticks && ticks->is_added(last_change_tick_, change_tick());
}

bool World::is_resource_changed_by_id(ComponentId id) const noexcept {
  const std::optional<ComponentTicks> ticks = get_resource_change_ticks_by_id(id);
  return ticks && ticks->is_changed(last_change_tick_, change_tick());
}

const void* World::resource_ptr(ComponentId id) const noexcept {
  const ResourceData<true>* data = storages_.resources.get(id);
  return data != nullptr ? data->get_data() : nullptr;
}

void* World::resource_ptr_mut(ComponentId id) noexcept {
  ResourceData<true>* data = storages_.resources.get_mut(id);
  if (data == nullptr) return nullptr;
  const std::optional<ValueWithTicks> value = data->get_with_ticks();
  if (!value) return nullptr;
  *value->changed = change_tick();
  return value->value;
}

const void* World::non_send_ptr(std::optional<ComponentId> id) const {
  if (!id) return nullptr;
  const ResourceData<false>* data = storages_.non_send_resources.get(*id);
  if (data == nullptr) return nullptr;
  data->validate_access();
  return data->get_data();
}

void* World::non_send_ptr_mut(std::optional<ComponentId> id) {
  if (!id) return nullptr;
  ResourceData<false>* data = storages_.non_send_resources.get_mut(*id);
  if (data == nullptr) return nullptr;
  data->validate_access();
  const std::optional<ValueWithTicks> value = data->get_with_ticks();
  if (!value) return nullptr;
  *value->changed = change_tick();
  return value->value;
}

bool World::take_resource_by_id(ComponentId id, void* dst, bool non_send) {
  if (non_send) {
    ResourceData<false>* data = storages_.non_send_resources.get_mut(id);
    return data != nullptr && data->remove(dst).has_value();
  }
  ResourceData<true>* data = storages_.resources.get_mut(id);
  return data != nullptr && data->remove(dst).has_value();
}

void World::panic_missing_resource(DebugName name) {
  platform::base::panic(fmt::format(
      "Requested resource {} does not exist in the `World`.\n"
      "                Did you forget to add it using `app.insert_resource` / `app.init_resource`?\n"
      "                Resources are also implicitly added via `app.add_message`,\n"
      "                and can be added by plugins.",
      name));
}

void World::panic_resource_scope_missing(DebugName name) {
  platform::base::panic(fmt::format("resource does not exist: {}", name));
}

std::optional<ComponentId> World::scope_take_resource(TypeId type, void* dst, ComponentTicks& ticks) {
  const std::optional<ComponentId> id = components_.get_valid_resource_id(type);
  if (!id) return std::nullopt;
  ResourceData<true>* data = storages_.resources.get_mut(*id);
  if (data == nullptr) return std::nullopt;
  const std::optional<ComponentTicks> taken = data->remove(dst);
  if (!taken) return std::nullopt;
  ticks = *taken;
  return id;
}

void World::scope_restore_resource(ComponentId id, void* src, ComponentTicks ticks, bool unwinding) {
  // The entry stayed while the value was out, so this finds it.
  ResourceData<true>& data = storages_.resources.initialize_with(id, components_);
  if (data.is_present() && !unwinding) {
    data.ops().drop_value(src);
    platform::base::panic(fmt::format(
        "Resource `{}` was inserted during a call to World::resource_scope.\n"
        "This is not allowed as the original resource is reinserted to the world after the closure is invoked.",
        data.type_name()));
  }
  // While a panic unwinds, the scoped value wins over one inserted meanwhile.
  data.insert_with_ticks(src, ticks);
}

}  // namespace kelvra_ecs
