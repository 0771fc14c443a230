#include "kelvra_ecs/bundle/bundle.hpp"

#include "kelvra_ecs/world/deferred_world.hpp"
#include "kelvra_ecs/world/world.hpp"
#include "world/allocator_error.hpp"

#include <platform/base/index_map.hpp>
#include <platform/base/panic.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cassert>
#include <iterator>
#include <new>

namespace kelvra_ecs {

namespace {

using namespace ArchetypeFlagBits;

const ComponentInfo& info_or_panic(const Components& components, ComponentId id) {
  const ComponentInfo* info = components.get_info(id);
  if (info == nullptr) platform::base::panic(fmt::format("{} is not a registered component", id));
  return *info;
}

// `a` minus `b`, both ascending.
std::vector<ComponentId> sorted_difference(const std::vector<ComponentId>& a, const std::vector<ComponentId>& b) {
  std::vector<ComponentId> out;
  out.reserve(a.size());
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

auto archetype_created_command(ArchetypeId id) {
  return [id](World& target) { bundle_detail::trigger_archetype_created(target, id); };
}

// Room in the world's queue for the trigger of an archetype that the next
// edge lookup may create, so that queueing it cannot fail once it exists.
void reserve_archetype_created(World& world) {
  world.command_queue().reserve_for(archetype_created_command(ArchetypeId::empty()));
}

void queue_archetype_created(World& world, ArchetypeId id) { world.command_queue().push(archetype_created_command(id)); }

constexpr std::uint32_t REPLACE_DISPATCH = REPLACE_OBSERVER | REPLACE_HOOK;
constexpr std::uint32_t REMOVE_DISPATCH = REPLACE_DISPATCH | REMOVE_OBSERVER | REMOVE_HOOK;
constexpr std::uint32_t ADD_INSERT_DISPATCH = ADD_HOOK | ADD_OBSERVER | INSERT_HOOK | INSERT_OBSERVER;

// Gives every sparse set that the insert adds a value to room for `entity`.
// Out of line: only bundles with sparse-set components reach it.
[[gnu::noinline]] void prepare_sparse_writes(SparseSets& sparse_sets, const ArchetypeAfterBundleInsert& entry,
                                             Entity entity) {
  for (std::uint32_t set : entry.added_sparse_sets) sparse_sets.at_position(set).reserve_row(entity.index());
}

// The first step of a removal's move of `entity`, at `placement` in archetype
// `from`, to archetype `to`, with its table row along `table_move` when the
// two tables differ: the only one that can fail, and the only one that
// allocates. It makes room in the target table (a table that cannot grow
// panics with "Aborting due to allocator error") and appends the entity to
// `to`'s list at the row it will have. Nothing else has changed when it
// fails, and `take_back_move` undoes it.
[[gnu::always_inline]] inline EntityPlacement begin_move(Tables& tables, Archetype& to, Entity entity,
                                                         const EntityPlacement& placement,
                                                         const std::optional<TableMovePlan>& table_move) {
  if (!table_move) return to.allocate(entity, placement.table_row);
  Table& target = tables[table_move->to];
  target.reserve_one();
  return to.allocate(entity, TableRow::from_index(static_cast<std::uint32_t>(target.entity_count())));
}

// Undoes `begin_move` after a later step of the change failed.
[[gnu::noinline]] void take_back_move(Archetype& to) noexcept { (void)to.swap_remove_entry(ArchetypeSlot::from_index(static_cast<std::uint32_t>(to.len() - 1))); }

// The rest of the move begun by `begin_move`, which cannot fail: the entity
// leaves `from` and its table row moves; the entities that take over the
// vacated slot and row are pointed at them, and the entity at `moved_to`.
[[gnu::always_inline]] inline void finish_move(Entities& entities, Archetypes& archetypes, Tables& tables,
                                               Archetype& from, Entity entity, const EntityPlacement& placement,
                                               const EntityPlacement& moved_to,
                                               const std::optional<TableMovePlan>& table_move) noexcept {
  const ArchetypeEntity vacated = from.swap_remove_entry(placement.archetype_slot);
  if (!vacated.entity.row.is_absent()) entities.placement_mut(vacated.entity.row).archetype_slot = placement.archetype_slot;
  entities.set(entity.row, moved_to);
  if (!table_move) return;
  const TableRowMove move =
      tables[table_move->from].move_row_by_plan_unchecked(vacated.table_row, tables[table_move->to], *table_move);
  assert(move.new_row == moved_to.table_row);
  if (!move.swapped.row.is_absent()) {
    EntityPlacement& swapped = entities.placement_mut(move.swapped.row);
    swapped.table_row = vacated.table_row;
    archetypes[swapped.archetype_id].set_entity_table_row(swapped.archetype_slot, vacated.table_row);
  }
}

// An insert's move. It leaves `from` first and then appends to `to`, the
// quicker order for an insert; a removal, which sends its messages in
// between, appends first (`begin_move`). The caller made room in the target
// table and in `to`'s entity list (`reserve_move`), so nothing here can fail.
// The entities that take over the vacated slot and row are pointed at them.
// Returns the entity's new placement, already recorded.
[[gnu::always_inline]] inline EntityPlacement move_entity(Entities& entities, Archetypes& archetypes, Tables& tables,
                                                          Archetype& from, Archetype& to, Entity entity,
                                                          const EntityPlacement& placement,
                                                          const std::optional<TableMovePlan>& table_move) {
  const ArchetypeEntity vacated = from.swap_remove_entry(placement.archetype_slot);
  if (!vacated.entity.row.is_absent()) entities.placement_mut(vacated.entity.row).archetype_slot = placement.archetype_slot;
  if (!table_move) {
    const EntityPlacement moved_to = to.allocate(entity, vacated.table_row);
    entities.set(entity.row, moved_to);
    return moved_to;
  }
  const TableRowMove move =
      tables[table_move->from].move_row_by_plan_unchecked(vacated.table_row, tables[table_move->to], *table_move);
  const EntityPlacement moved_to = to.allocate(entity, move.new_row);
  entities.set(entity.row, moved_to);
  if (!move.swapped.row.is_absent()) {
    EntityPlacement& swapped = entities.placement_mut(move.swapped.row);
    swapped.table_row = vacated.table_row;
    archetypes[swapped.archetype_id].set_entity_table_row(swapped.archetype_slot, vacated.table_row);
  }
  return moved_to;
}

// The room `move_entity` needs: a row in the target table (a table that
// cannot grow panics with "Aborting due to allocator error") and an entry in
// `to`'s list. Nothing else changes, so a failure leaves the world as it was.
[[gnu::always_inline]] inline void reserve_move(Tables& tables, Archetype& to,
                                                const std::optional<TableMovePlan>& table_move) {
  if (table_move) tables[table_move->to].reserve_one();
  to.reserve_one();
}

// Works out the storage side of an insert edge of `info` from a source
// archetype in table `from_table` to one in table `to_table`: where each
// explicit component goes, the row move, and the sparse sets that get new
// values. Fills `entry` before it is cached, so that a failure here caches
// nothing.
void compile_insert(const BundleInfo& info, Storages& storages, TableId from_table, TableId to_table,
                    ArchetypeAfterBundleInsert& entry) {
  Table& table = storages.tables[to_table];
  const std::span<const ComponentId> explicit_ids = info.explicit_components();
  entry.writes.reserve(explicit_ids.size());
  for (std::size_t i = 0; i < explicit_ids.size(); ++i) {
    ComponentWriteSlot slot;
    slot.status = entry.bundle_status[i];
    if (info.explicit_storage_types()[i] == StorageType::Table) {
      slot.column = table.get_column(explicit_ids[i]);
      assert(slot.column != nullptr && "the target table lacks a column of the bundle");
    } else {
      const std::optional<std::uint32_t> position = storages.sparse_sets.position_of(explicit_ids[i]);
      assert(position.has_value() && "a sparse-set component of the bundle has no set");
      slot.sparse_set = *position;
    }
    entry.writes.push_back(slot);
  }
  // Table components have no sparse set, so a set found is the component's.
  for (ComponentId component : entry.added()) {
    if (const std::optional<std::uint32_t> position = storages.sparse_sets.position_of(component))
      entry.added_sparse_sets.push_back(*position);
  }
  if (from_table != to_table) entry.table_move = storages.tables.move_plan(from_table, to_table);
}

// The same for the removal of `info` from `current`, which leads to an
// archetype in table `to_table`.
ArchetypeAfterBundleRemove compile_removal(const BundleInfo& info, const Archetype& current, Storages& storages,
                                           TableId to_table) {
  ArchetypeAfterBundleRemove removal{ArchetypeId::empty(), {}, {}, std::nullopt};
  for (ComponentId component : info.explicit_components()) {
    const std::optional<StorageType> storage = current.get_storage_type(component);
    if (!storage) continue;
    removal.removed.push_back(component);
    if (*storage == StorageType::SparseSet) {
      const std::optional<std::uint32_t> position = storages.sparse_sets.position_of(component);
      assert(position.has_value() && "a sparse-set component of the archetype has no set");
      removal.removed_sparse_sets.push_back(*position);
    }
  }
  const TableId from_table = current.table_id();
  if (from_table != to_table) removal.table_move = storages.tables.move_plan(from_table, to_table);
  return removal;
}

// The removal of `info` from `source` to `target` (another archetype), made
// and cached once per source and bundle.
void cache_removal(const BundleInfo& info, Archetypes& archetypes, Storages& storages, ArchetypeId source,
                   ArchetypeId target) {
  if (archetypes[source].edges().get_bundle_removal(info.id()) != nullptr) return;
  ArchetypeAfterBundleRemove removal =
      compile_removal(info, archetypes[source], storages, archetypes[target].table_id());
  removal.archetype_id = target;
  archetypes[source].edges().cache_bundle_removal(info.id(), std::move(removal));
}

// The Replace dispatch of an insert that replaces values, kept out of the
// move itself. The move's room (sparse-set rows, the target table's row and
// list entry) is made first: once a hook or observer ran, the insert must not
// fail, and when a hook or observer cannot allocate the program ends, since
// what it did cannot be taken back.
[[gnu::noinline]] void dispatch_replace_before_insert(World& world, const Archetype& source, Archetype& target,
                                                      Entity entity, const ArchetypeAfterBundleInsert& entry,
                                                      RelationshipHookMode mode) {
  Storages& storages = world.storages();
  if (!entry.added_sparse_sets.empty()) prepare_sparse_writes(storages.sparse_sets, entry, entity);
  if (&target != &source) reserve_move(storages.tables, target, entry.table_move);
  detail::or_end_program_on_bad_alloc([&] {
    DeferredWorld deferred(world);
    if (source.has_replace_observer()) deferred.trigger_lifecycle_observers(REPLACE, entity, entry.existing());
    if (source.has_replace_hook()) deferred.trigger_on_replace(entity, entry.existing(), mode);
  });
}

// The Add and Insert dispatch after an insert, which has happened: a hook or
// observer that cannot allocate ends the program.
[[gnu::noinline]] void dispatch_add_and_insert(World& world, const Archetype& target, Entity entity,
                                               const ArchetypeAfterBundleInsert& entry, InsertPolicy policy,
                                               RelationshipHookMode mode) {
  detail::or_end_program_on_bad_alloc([&] {
    DeferredWorld deferred(world);
    const std::span<const ComponentId> inserted =
        policy == InsertPolicy::ReplaceExisting ? std::span<const ComponentId>(entry.inserted) : entry.added();
    if (target.has_add_hook()) deferred.trigger_on_add(entity, entry.added());
    if (target.has_add_observer()) deferred.trigger_lifecycle_observers(ADD, entity, entry.added());
    if (target.has_insert_hook()) deferred.trigger_on_insert(entity, inserted, mode);
    if (target.has_insert_observer()) deferred.trigger_lifecycle_observers(INSERT, entity, inserted);
  });
}

// The Replace and Remove dispatch before a removal. The removal's room (the
// target table's row and list entry, a message for each removed component)
// is made first, so that the removal cannot fail once a hook or observer ran;
// a hook or observer that cannot allocate ends the program.
[[gnu::noinline]] void dispatch_before_removal(World& world, const Archetype& source, Archetype& target,
                                               Entity entity, std::span<const ComponentId> removed,
                                               const std::optional<TableMovePlan>& table_move,
                                               RelationshipHookMode mode) {
  reserve_move(world.storages().tables, target, table_move);
  world.removed_components().reserve_each(removed);
  detail::or_end_program_on_bad_alloc([&] {
    DeferredWorld deferred(world);
    if (source.has_replace_observer()) deferred.trigger_lifecycle_observers(REPLACE, entity, removed);
    if (source.has_replace_hook()) deferred.trigger_on_replace(entity, removed, mode);
    if (source.has_remove_observer()) deferred.trigger_lifecycle_observers(REMOVE, entity, removed);
    if (source.has_remove_hook()) deferred.trigger_on_remove(entity, removed);
  });
}

}  // namespace

void bundle_detail::trigger_archetype_created(World& world, ArchetypeId id) {
  if (world.components().find_valid_id(type_id<EventMarker<ArchetypeCreated>>()) != nullptr)
    world.trigger(ArchetypeCreated{id});
}

// ---------------------------------------------------------------- writer and reader

void ComponentWriter::write(void* src) {
  const std::size_t i = index_++;
  assert(i < slots_.size() && "a bundle handed over more values than it has components");
  const ComponentWriteSlot& slot = slots_[i];
  const bool existing = slot.status == ComponentStatus::Existing;
  if (slot.column != nullptr) {
    if (!existing) {
      slot.column->initialize(row_, src, change_tick_);
    } else if (policy_ == InsertPolicy::ReplaceExisting) {
      slot.column->replace(row_, src, change_tick_);
    } else {
      slot.column->ops().drop_value(src);
    }
    return;
  }
  ComponentSparseSet& set = sparse_sets_.at_position(slot.sparse_set);
  if (existing && policy_ == InsertPolicy::KeepExisting) {
    set.ops().drop_value(src);
  } else {
    // The entity has moved: a set that cannot grow for its new value would
    // leave it without one, so the program ends instead.
    detail::or_end_program_on_bad_alloc([&] { set.insert(entity_, src, change_tick_); });
  }
}

void* ComponentReader::next() {
  const std::size_t i = index_++;
  assert(i < info_.explicit_components_len());
  const ComponentId id = info_.explicit_components()[i];
  void* value = nullptr;
  switch (info_.explicit_storage_types()[i]) {
    case StorageType::Table:
      value = table_.get_component(id, row_);
      break;
    case StorageType::SparseSet:
      if (ComponentSparseSet* set = sparse_sets_.get_mut(id)) value = set->get(entity_);
      break;
  }
  if (value == nullptr) platform::base::panic(fmt::format("the entity has no value for {}", id));
  return value;
}

// ---------------------------------------------------------------- BundleInfo

BundleInfo::BundleInfo(std::string_view bundle_type_name, Storages& storages, const Components& components,
                       std::vector<ComponentId> component_ids, BundleId id)
    : id_(id) {
  platform::base::IndexSet<ComponentId> explicit_ids;
  for (ComponentId component : component_ids) explicit_ids.insert(component);
  if (explicit_ids.size() < component_ids.size()) {
    platform::base::IndexSet<ComponentId> seen;
    std::vector<std::string> names;
    for (ComponentId component : component_ids) {
      if (seen.insert(component)) continue;
      const std::optional<DebugName> name = components.get_name(component);
      names.push_back(fmt::format("\"{}\"", name ? name->display() : DebugName::DISPLAY));
    }
    platform::base::panic(fmt::format("Bundle {} has duplicate components: [{}]", bundle_type_name,
                                      fmt::join(names, ", ")));
  }

  // The first occurrence of a required component wins.
  platform::base::IndexMap<ComponentId, RequiredComponent> required;
  storage_types_.reserve(component_ids.size());
  for (ComponentId component : component_ids) {
    const ComponentInfo& info = info_or_panic(components, component);
    for (const auto& [required_id, entry] : info.required_components().full())
      (void)required.get_or_insert(required_id, entry);
    storages.prepare_component(info);
    storage_types_.push_back(info.storage_type());
  }

  explicit_len_ = component_ids.size();
  for (const auto& [required_id, entry] : required) {
    if (explicit_ids.contains(required_id)) continue;
    storages.prepare_component(info_or_panic(components, required_id));
    component_ids.push_back(required_id);
    required_.push_back(entry.constructor);
  }
  ids_ = std::move(component_ids);
}

std::pair<ArchetypeId, bool> BundleInfo::insert_bundle_into_archetype(Archetypes& archetypes, Storages& storages,
                                                                      const Components& components,
                                                                      const Observers& observers,
                                                                      ArchetypeId source) const {
  if (const ArchetypeAfterBundleInsert* cached =
          archetypes[source].edges().get_archetype_after_bundle_insert(id_)) {
    return {cached->archetype_id, false};
  }

  std::vector<ComponentStatus> status;
  std::vector<RequiredComponentConstructor> lacking_required;
  std::vector<ComponentId> added;
  std::vector<ComponentId> existing;
  std::vector<ComponentId> new_table;
  std::vector<ComponentId> new_sparse;
  TableId table_id;
  std::vector<ComponentId> table_components;
  std::vector<ComponentId> sparse_components;
  {
    const Archetype& current = archetypes[source];
    status.reserve(explicit_len_);
    for (std::size_t i = 0; i < explicit_len_; ++i) {
      const ComponentId component = ids_[i];
      if (current.contains(component)) {
        status.push_back(ComponentStatus::Existing);
        existing.push_back(component);
      } else {
        status.push_back(ComponentStatus::Added);
        added.push_back(component);
        (storage_types_[i] == StorageType::Table ? new_table : new_sparse).push_back(component);
      }
    }
    for (std::size_t i = 0; i < required_.size(); ++i) {
      const ComponentId component = ids_[explicit_len_ + i];
      if (current.contains(component)) continue;
      lacking_required.push_back(required_[i]);
      added.push_back(component);
      (required_[i].storage_type() == StorageType::Table ? new_table : new_sparse).push_back(component);
    }

    if (new_table.empty() && new_sparse.empty()) {
      ArchetypeAfterBundleInsert entry = ArchetypeAfterBundleInsert::make(
          source, std::move(status), std::move(lacking_required), std::move(added), existing);
      compile_insert(*this, storages, current.table_id(), current.table_id(), entry);
      archetypes[source].edges().cache_archetype_after_bundle_insert(id_, std::move(entry));
      return {source, false};
    }

    if (new_table.empty()) {
      table_id = current.table_id();
      table_components = current.table_components();
    } else {
      std::vector<ComponentId> old = current.table_components();
      new_table.insert(new_table.end(), old.begin(), old.end());
      std::sort(new_table.begin(), new_table.end());
      table_id = storages.tables.get_id_or_insert(new_table, components);
      table_components = std::move(new_table);
    }
    if (new_sparse.empty()) {
      sparse_components = current.sparse_set_components();
    } else {
      std::vector<ComponentId> old = current.sparse_set_components();
      new_sparse.insert(new_sparse.end(), old.begin(), old.end());
      std::sort(new_sparse.begin(), new_sparse.end());
      sparse_components = std::move(new_sparse);
    }
  }

  // The whole edge is made before the archetype, and the cache has its room,
  // so that an archetype once created is always reached by its edge.
  ArchetypeAfterBundleInsert entry = ArchetypeAfterBundleInsert::make(
      ArchetypeId::empty(), std::move(status), std::move(lacking_required), std::move(added), existing);
  compile_insert(*this, storages, archetypes[source].table_id(), table_id, entry);
  archetypes[source].edges().reserve_bundle(id_);
  // Creating an archetype may move the others: the source is fetched again.
  const auto [target, created] = archetypes.get_id_or_insert(components, observers, table_id,
                                                             std::move(table_components),
                                                             std::move(sparse_components));
  entry.archetype_id = target;
  archetypes[source].edges().cache_archetype_after_bundle_insert(id_, std::move(entry));
  return {target, created};
}

std::pair<std::optional<ArchetypeId>, bool> BundleInfo::remove_bundle_from_archetype(
    Archetypes& archetypes, Storages& storages, const Components& components, const Observers& observers,
    ArchetypeId source, bool intersection) const {
  if (const RemovalEdge cached = archetypes[source].edges().removal_edge(id_, intersection); cached.is_cached()) {
    if (!cached.is_possible()) return {std::nullopt, false};
    if (cached.target() != source) cache_removal(*this, archetypes, storages, source, cached.target());
    return {cached.target(), false};
  }
  // Every cache of the edge has its room: nothing fails after the archetype
  // is created.
  archetypes[source].edges().reserve_bundle(id_);

  TableId table_id;
  std::vector<ComponentId> next_table;
  std::vector<ComponentId> next_sparse;
  {
    const Archetype& current = archetypes[source];
    std::vector<ComponentId> removed_table;
    std::vector<ComponentId> removed_sparse;
    for (ComponentId component : explicit_components()) {
      if (const std::optional<StorageType> storage = current.get_storage_type(component)) {
        (*storage == StorageType::Table ? removed_table : removed_sparse).push_back(component);
      } else if (!intersection) {
        archetypes[source].edges().cache_archetype_after_bundle_take(id_, std::nullopt);
        return {std::nullopt, false};
      }
    }
    std::sort(removed_table.begin(), removed_table.end());
    std::sort(removed_sparse.begin(), removed_sparse.end());
    next_table = sorted_difference(current.table_components(), removed_table);
    next_sparse = sorted_difference(current.sparse_set_components(), removed_sparse);
    table_id = removed_table.empty() ? current.table_id() : storages.tables.get_id_or_insert(next_table, components);
  }
  std::optional<ArchetypeAfterBundleRemove> removal;
  if (archetypes[source].edges().get_bundle_removal(id_) == nullptr)
    removal = compile_removal(*this, archetypes[source], storages, table_id);

  const auto [target, created] =
      archetypes.get_id_or_insert(components, observers, table_id, std::move(next_table), std::move(next_sparse));
  Edges& edges = archetypes[source].edges();
  if (removal && target != source) {
    removal->archetype_id = target;
    edges.cache_bundle_removal(id_, std::move(*removal));
  }
  if (intersection) {
    edges.cache_archetype_after_bundle_remove(id_, target);
  } else {
    edges.cache_archetype_after_bundle_take(id_, target);
  }
  return {target, created};
}

// ---------------------------------------------------------------- Bundles

void Bundles::index_out_of_bounds(BundleId id) const {
  platform::base::panic(
      fmt::format("index out of bounds: the len is {} but the index is {}", infos_.size(), id.index()));
}

std::size_t Bundles::IdListHash::operator()(const std::vector<ComponentId>& ids) const noexcept {
  std::uint64_t state = platform::base::hash_u64(ids.size());
  for (ComponentId id : ids) state = platform::base::hash_combine(state, id.value);
  return static_cast<std::size_t>(state);
}

BundleId Bundles::register_info(const BundleType& type, ComponentsRegistrator& registrator, Storages& storages) {
  // Read in place: the bundle of a known type is looked up on every insert and remove.
  if (type.type.value < bundle_ids_.size() && bundle_ids_[type.type.value]) return *bundle_ids_[type.type.value];
  std::vector<ComponentId> ids;
  type.component_ids(registrator, ids);
  const BundleId id{infos_.size()};
  // Both lists have their room before the description is entered.
  if (bundle_ids_.size() <= type.type.value) bundle_ids_.resize(type.type.value + 1);
  reserve_one(infos_);
  infos_.emplace_back(type.name(), storages, registrator.components(), std::move(ids), id);
  bundle_ids_[type.type.value] = id;
  return id;
}

BundleId Bundles::init_dynamic_info(Storages& storages, const Components& components,
                                    std::span<const ComponentId> component_ids) {
  std::vector<ComponentId> key(component_ids.begin(), component_ids.end());
  if (auto found = dynamic_bundle_ids_.find(key); found != dynamic_bundle_ids_.end()) return found->second;
  const BundleId id{infos_.size()};
  dynamic_bundle_ids_.reserve(dynamic_bundle_ids_.size() + 1);
  reserve_one(infos_);
  infos_.emplace_back("<dynamic bundle>", storages, components, key, id);
  dynamic_bundle_ids_.emplace(std::move(key), id);
  return id;
}

// ---------------------------------------------------------------- BundleInserter

BundleInserter::BundleInserter(World& world, ArchetypeId source, BundleId bundle, Tick change_tick)
    : world_(&world), source_(source), bundle_(bundle), change_tick_(change_tick) {
  // Most inserts follow an edge taken before.
  edge_ = world.archetypes()[source].edges().get_archetype_after_bundle_insert(bundle);
  if (edge_ == nullptr) {
    reserve_archetype_created(world);
    const auto [target, created] = world.bundles()[bundle].insert_bundle_into_archetype(
        world.archetypes(), world.storages(), world.components(), world.observers(), source);
    if (created) queue_archetype_created(world, target);
    edge_ = world.archetypes()[source].edges().get_archetype_after_bundle_insert(bundle);
  }
  target_ = edge_->archetype_id;
}

EntityPlacement BundleInserter::insert(Entity entity, EntityPlacement placement, BundleValues values,
                                       InsertPolicy policy, RelationshipHookMode mode) {
  World& world = *world_;
  Archetypes& archetypes = world.archetypes();
  // Hooks and observers change no archetype, so the cached entry and these
  // references stay put.
  const ArchetypeAfterBundleInsert& entry = *edge_;
  Archetype& source = archetypes[source_];

  // Built before the entity moves and before any hook runs: a constructor
  // that panics or cannot allocate leaves it where it was.
  PreparedRequiredValues required(entry.required_components);
  Storages& storages = world.storages();
  EntityPlacement moved_to = placement;
  Archetype& target = archetypes[target_];
  if (policy == InsertPolicy::ReplaceExisting && (source.flags() & REPLACE_DISPATCH) != 0) [[unlikely]]
    dispatch_replace_before_insert(world, source, target, entity, entry, mode);
  // The move's room is made here, before the first change: a failure leaves
  // the entity where it was. A sparse set that gets a value grows as it is
  // written, after the move (making its room first would cost every insert
  // a second pass over its sets); when it cannot, the program ends.
  if (target_ != source_) {
    reserve_move(storages.tables, target, entry.table_move);
    moved_to = move_entity(world.entities(), archetypes, storages.tables, source, target, entity, placement,
                           entry.table_move);
  }

  ComponentWriter writer(storages.sparse_sets, entry.writes, entity, moved_to.table_row, change_tick_, policy);
  values.hand_over(values.bundle, writer);
  assert(writer.written() == entry.writes.size() && "a bundle handed over fewer values than it has components");
  required.store(storages.tables[moved_to.table_id], storages.sparse_sets, change_tick_, moved_to.table_row, entity);

  if ((target.flags() & ADD_INSERT_DISPATCH) != 0) [[unlikely]]
    dispatch_add_and_insert(world, target, entity, entry, policy, mode);
  return moved_to;
}

void BundleInserter::make_room(Entity entity) {
  const ArchetypeAfterBundleInsert& entry = *edge_;
  Storages& storages = world_->storages();
  if (target_ != source_) reserve_move(storages.tables, world_->archetypes()[target_], entry.table_move);
  if (!entry.added_sparse_sets.empty()) prepare_sparse_writes(storages.sparse_sets, entry, entity);
}

// ---------------------------------------------------------------- BundleRemover

std::optional<BundleRemover> BundleRemover::new_with_id(World& world, ArchetypeId source, BundleId bundle,
                                                        bool require_all) {
  // The common case, an edge taken before, without the search.
  const Edges& edges = world.archetypes()[source].edges();
  if (const RemovalEdge cached = edges.removal_edge(bundle, !require_all); cached.is_cached()) {
    if (!cached.is_possible() || cached.target() == source) return std::nullopt;
    if (const ArchetypeAfterBundleRemove* removal = edges.get_bundle_removal(bundle)) [[likely]]
      return BundleRemover(world, source, *removal, bundle);
  }
  reserve_archetype_created(world);
  const auto [target, created] = world.bundles()[bundle].remove_bundle_from_archetype(
      world.archetypes(), world.storages(), world.components(), world.observers(), source, !require_all);
  if (!target || *target == source) return std::nullopt;
  if (created) queue_archetype_created(world, *target);
  return BundleRemover(world, source, *world.archetypes()[source].edges().get_bundle_removal(bundle), bundle);
}

EntityPlacement BundleRemover::remove(Entity entity, EntityPlacement placement,
                                      BeforeRemoveMove before_move) {
  World& world = *world_;
  Archetypes& archetypes = world.archetypes();
  Storages& storages = world.storages();
  const ArchetypeAfterBundleRemove& removal = *removal_;
  // Hooks and observers change no archetype, so these references stay put.
  auto [source, target] = archetypes.get_2_mut(source_, removal.archetype_id);
  const std::span<const ComponentId> removed = removal.removed;

  if ((source.flags() & REMOVE_DISPATCH) != 0) [[unlikely]]
    dispatch_before_removal(world, source, target, entity, removed, removal.table_move, mode_);

  // The steps that can fail come first, before a take moves the values out:
  // a failure leaves the entity as it was, its messages unsent.
  const EntityPlacement moved_to = begin_move(storages.tables, target, entity, placement, removal.table_move);
  if (!world.removed_components().send_each_or_none(removed, entity)) [[unlikely]] {
    take_back_move(target);
    throw std::bad_alloc();
  }

  if (before_move.call != nullptr) [[unlikely]] {
    ComponentReader reader(storages.tables[placement.table_id], storages.sparse_sets, world.bundles()[bundle_], entity,
                           placement.table_row);
    before_move.call(before_move.context, reader);
  }

  for (std::uint32_t set : removal.removed_sparse_sets) storages.sparse_sets.at_position(set).remove(entity);
  finish_move(world.entities(), archetypes, storages.tables, source, entity, placement, moved_to, removal.table_move);
  return moved_to;
}

}  // namespace kelvra_ecs
