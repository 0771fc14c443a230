#include "kelvra_ecs/entity/entity_ref.hpp"

#include "kelvra_ecs/world/deferred_world.hpp"
#include "kelvra_ecs/world/world.hpp"
#include "world/allocator_error.hpp"

#include <platform/base/panic.hpp>
#include <platform/base/small_vector.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <new>

namespace kelvra_ecs {

using namespace ArchetypeFlagBits;

namespace {

// Re-reads the handle's location when the operation ends, also when a hook,
// observer or command panics on the way, so the handle never keeps a stale
// placement.
class UpdateLocationAtExit {
 public:
  explicit UpdateLocationAtExit(EntityWorldMut& handle) noexcept : handle_(handle) {}
  UpdateLocationAtExit(const UpdateLocationAtExit&) = delete;
  UpdateLocationAtExit& operator=(const UpdateLocationAtExit&) = delete;
  ~UpdateLocationAtExit() {
    if (!current_) handle_.update_location();
  }
  // The handle's location is known to be current: the operation finished
  // and nothing was left to flush that could move the entity.
  void mark_current() noexcept { current_ = true; }

 private:
  EntityWorldMut& handle_;
  bool current_ = false;
};

}  // namespace

void panic_despawned(Entity entity) {
  platform::base::panic(fmt::format("Entity {} {}", entity, EntityDoesNotExistDetails::DISPLAY));
}

platform::base::Expected<const void*, EntityComponentError> EntityRef::get_by_id(ComponentId id) const noexcept {
  const void* value = cell_.get_by_id(id);
  if (value == nullptr) return platform::base::Unexpected(EntityComponentError::missing_component(id));
  return value;
}

const Archetype& EntityWorldMut::archetype() const { return world_->archetypes()[location().archetype_id]; }

void EntityWorldMut::update_location() noexcept {
  const EntityPlacement* placement = world_->entities().get_placement(entity_);
  location_ = placement != nullptr ? *placement : EntityPlacement{};
}

UnsafeEntityCell EntityWorldMut::cell() const {
  return UnsafeEntityCell(UnsafeWorldCell(*world_), entity_, location(), world_->last_change_tick(),
                          world_->change_tick());
}

EntityRef EntityWorldMut::as_readonly() const { return EntityRef(cell()); }

EntityMut EntityWorldMut::as_mutable() { return EntityMut(cell()); }

bool EntityWorldMut::contains_id(ComponentId id) const { return archetype().contains(id); }

bool EntityWorldMut::contains_type_id(TypeId type) const { return cell().contains_type_id(type); }

void EntityWorldMut::insert_erased(const BundleType& type, BundleValues values, InsertPolicy policy,
                                   RelationshipHookMode mode, bool flush) {
  // Only the archetype is read here; the placement goes to the move whole,
  // straight from the handle.
  const ArchetypeId source = location().archetype_id;
  World& world = *world_;
  const Tick change_tick = world.change_tick();
  const BundleId bundle = world.register_bundle_info(type);
  // Most inserts follow an edge taken before.
  const ArchetypeAfterBundleInsert* edge =
      world.archetypes()[source].edges().get_archetype_after_bundle_insert(bundle);
  BundleInserter inserter = edge != nullptr ? BundleInserter(world, source, bundle, *edge, change_tick)
                                            : BundleInserter(world, source, bundle, change_tick);
  UpdateLocationAtExit update(*this);
  location_ = inserter.insert(entity_, location_, values, policy, mode);
  if (!world.needs_flush()) {
    update.mark_current();
  } else if (flush) {
    world.flush();
  }
}

void EntityWorldMut::remove_with_bundle_id(BundleId bundle, bool require_all, BeforeRemoveMove before_move) {
  // As in insert_erased: the archetype here, the whole placement to the move.
  const ArchetypeId source = location().archetype_id;
  World& world = *world_;
  // Most removals follow an edge taken before.
  const Edges& edges = world.archetypes()[source].edges();
  const RemovalEdge cached = edges.removal_edge(bundle, !require_all);
  const ArchetypeAfterBundleRemove* removal = nullptr;
  if (cached.is_cached()) {
    if (!cached.is_possible() || cached.target() == source) return;
    removal = edges.get_bundle_removal(bundle);
  }
  std::optional<BundleRemover> remover = removal != nullptr
                                             ? std::optional(BundleRemover(world, source, *removal, bundle))
                                             : BundleRemover::new_with_id(world, source, bundle, require_all);
  if (!remover) return;
  UpdateLocationAtExit update(*this);
  location_ = remover->remove(entity_, location_, before_move);
  if (world_->needs_flush()) {
    world_->flush();
  } else {
    update.mark_current();
  }
}

void EntityWorldMut::remove_erased(const BundleType& type) {
  (void)location();
  remove_with_bundle_id(world_->register_bundle_info(type), false, {});
}

void EntityWorldMut::take_erased(const BundleType& type, BeforeRemoveMove read) {
  (void)location();
  remove_with_bundle_id(world_->register_bundle_info(type), true, read);
}

void EntityWorldMut::retain_erased(const BundleType& type) {
  (void)location();
  const BundleId retained = world_->register_bundle_info(type);
  const std::span<const ComponentId> kept = world_->bundles()[retained].contributed_components();
  std::vector<ComponentId> to_remove;
  for (ComponentId component : archetype().components()) {
    if (std::find(kept.begin(), kept.end(), component) == kept.end()) to_remove.push_back(component);
  }
  if (to_remove.empty()) return;
  remove_by_ids(to_remove);
}

EntityWorldMut& EntityWorldMut::remove_by_id(ComponentId id) { return remove_by_ids(std::span(&id, 1)); }

EntityWorldMut& EntityWorldMut::remove_by_ids(std::span<const ComponentId> ids) {
  (void)location();
  const BundleId bundle = world_->bundles().init_dynamic_info(world_->storages(), world_->components(), ids);
  remove_with_bundle_id(bundle, false, {});
  return *this;
}

namespace {

// The despawn's hooks and observers, before its first change. The room the
// despawn needs is made first, so that a failure there leaves the entity
// whole; once a hook or observer ran, what it did cannot be taken back, and a
// failed allocation ends the program.
[[gnu::noinline]] void dispatch_before_despawn(World& world, const Archetype& archetype, Entity entity) {
  Entities& entities = world.entities();
  const std::span<const ComponentId> components = archetype.components();
  if (entities.needs_flush()) world.flush_entities();
  entities.reserve_free();
  world.removed_components().reserve_each(components);
  detail::or_end_program_on_bad_alloc([&] {
    DeferredWorld deferred(world);
    if (archetype.has_despawn_observer()) deferred.trigger_lifecycle_observers(DESPAWN, entity, components);
    if (archetype.has_despawn_hook()) deferred.trigger_on_despawn(entity, components);
    if (archetype.has_replace_observer()) deferred.trigger_lifecycle_observers(REPLACE, entity, components);
    if (archetype.has_replace_hook()) deferred.trigger_on_replace(entity, components, RelationshipHookMode::Run);
    if (archetype.has_remove_observer()) deferred.trigger_lifecycle_observers(REMOVE, entity, components);
    if (archetype.has_remove_hook()) deferred.trigger_on_remove(entity, components);
    // Hooks and observers may have reserved entities; freeing needs a
    // flushed allocator, which may need room of its own.
    if (entities.needs_flush()) world.flush_entities();
    entities.reserve_free();
    if (!world.removed_components().send_each_or_none(components, entity)) throw std::bad_alloc();
  });
}

}  // namespace

void EntityWorldMut::despawn() {
  const EntityPlacement location = this->location();
  World& world = *world_;
  Archetypes& archetypes = world.archetypes();
  Entities& entities = world.entities();
  Storages& storages = world.storages();

  {
    // Hooks and observers change no archetype, so these stay put.
    const Archetype& archetype = archetypes[location.archetype_id];
    const std::span<const ComponentId> components = archetype.components();
    constexpr std::uint32_t DESPAWN_DISPATCH = DESPAWN_OBSERVER | DESPAWN_HOOK | REPLACE_OBSERVER | REPLACE_HOOK |
                                               REMOVE_OBSERVER | REMOVE_HOOK;
    if ((archetype.flags() & DESPAWN_DISPATCH) != 0) [[unlikely]] {
      dispatch_before_despawn(world, archetype, entity_);
    } else {
      // Every allocation of the despawn happens here and in the freeing
      // below, before its first change: a failure leaves the entity whole.
      if (entities.needs_flush()) world.flush_entities();
      if (!world.removed_components().send_each_or_none(components, entity_)) [[unlikely]]
        throw std::bad_alloc();
    }
  }

  EntityPlacement placement;
  bool freed = false;
  try {
    // Grows the free list, when it must, before it changes anything.
    freed = entities.free_into(entity_, placement);
  } catch (const std::bad_alloc&) {
    world.removed_components().unsend_each(archetypes[location.archetype_id].components());
    throw;
  }
  if (!freed || placement.archetype_slot.is_absent()) [[unlikely]]
    platform::base::panic("entity should exist at this point.");
  const Tick change_tick = world.change_tick();

  Archetype& archetype = archetypes[placement.archetype_id];
  const ArchetypeEntity vacated = archetype.swap_remove_entry(placement.archetype_slot);
  if (!vacated.entity.row.is_absent()) entities.placement_mut(vacated.entity.row).archetype_slot = placement.archetype_slot;
  Table& table = storages.tables[placement.table_id];
  // Every component the table lacks lives in a sparse set.
  if (archetype.components().size() != table.component_count()) {
    for (ComponentId component : archetype.components()) {
      if (archetype.get_storage_type(component) == StorageType::SparseSet)
        storages.sparse_sets.get_mut(component)->remove(entity_);
    }
  }
  if (const Entity moved_entity = table.swap_remove_row_unchecked(vacated.table_row); !moved_entity.row.is_absent()) {
    EntityPlacement& moved = entities.placement_mut(moved_entity.row);
    moved.table_row = vacated.table_row;
    archetypes[moved.archetype_id].set_entity_table_row(moved.archetype_slot, vacated.table_row);
  }
  entities.set_spawned_or_despawned(entity_.row, change_tick);
  location_ = EntityPlacement{};

  world.flush();
}

}  // namespace kelvra_ecs
