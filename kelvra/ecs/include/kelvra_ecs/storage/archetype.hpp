#pragma once

#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/component/required_components.hpp"
#include "kelvra_ecs/entity/entities.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/storage/index_check.hpp"
#include "kelvra_ecs/storage/list_growth.hpp"
#include "kelvra_ecs/storage/sparse_set.hpp"
#include "kelvra_ecs/storage/table.hpp"

#include <platform/base/hash.hpp>

#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kelvra_ecs {

class Observers;

// Bits of an archetype's flag set: a bit is set when at least one component of
// the archetype has the hook, or is watched by an observer of the event.
namespace ArchetypeFlagBits {
inline constexpr std::uint32_t ADD_HOOK = 1;
inline constexpr std::uint32_t INSERT_HOOK = 2;
inline constexpr std::uint32_t REPLACE_HOOK = 4;
inline constexpr std::uint32_t REMOVE_HOOK = 8;
inline constexpr std::uint32_t DESPAWN_HOOK = 16;
inline constexpr std::uint32_t ADD_OBSERVER = 32;
inline constexpr std::uint32_t INSERT_OBSERVER = 64;
inline constexpr std::uint32_t REPLACE_OBSERVER = 128;
inline constexpr std::uint32_t REMOVE_OBSERVER = 256;
inline constexpr std::uint32_t DESPAWN_OBSERVER = 512;

// The observer bit of lifecycle event key `key` (0 to 4).
[[nodiscard]] constexpr std::uint32_t observer_bit(std::size_t key) noexcept { return ADD_OBSERVER << key; }
}  // namespace ArchetypeFlagBits

// One entry of an archetype's entity list.
struct ArchetypeEntity {
  Entity entity;
  TableRow table_row;
};

struct ArchetypeComponentInfo {
  StorageType storage_type = StorageType::Table;
};

// The identity of an archetype: its table and sparse-set components, each
// sorted ascending without duplicates.
struct ArchetypeComponents {
  std::vector<ComponentId> table_components;
  std::vector<ComponentId> sparse_set_components;

  friend bool operator==(const ArchetypeComponents&, const ArchetypeComponents&) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

// Where a component sits in one archetype: its table column, absent for
// sparse-set components.
struct ArchetypeRecord {
  std::optional<std::size_t> column;
};

enum class ComponentStatus : std::uint8_t {
  Added = 0,     // the archetype did not have the component
  Existing = 1,  // it did
};

// Where an insert along one edge puts one explicit component of the bundle.
struct ComponentWriteSlot {
  // The target table's column of a table-stored component; null for a
  // sparse-set-stored one.
  ThinColumn* column = nullptr;
  // The position of a sparse-set-stored component's set among the world's
  // sparse sets (sets are never dropped, so positions stay).
  std::uint32_t sparse_set = 0;
  ComponentStatus status = ComponentStatus::Added;
};

// The cached result of inserting one bundle into one archetype.
struct ArchetypeAfterBundleInsert {
  ArchetypeId archetype_id;
  // One status per explicit component of the bundle, in bundle order.
  std::vector<ComponentStatus> bundle_status;
  // Constructors of the bundle's required components the archetype lacks.
  std::vector<RequiredComponentConstructor> required_components;
  // The added components, then the existing ones.
  std::vector<ComponentId> inserted;
  std::size_t added_len = 0;
  // The storage work of the insert, compiled by the world when it caches
  // the edge: one slot per explicit component in bundle order, and the row
  // move, absent when both archetypes share their table.
  std::vector<ComponentWriteSlot> writes;
  std::optional<TableMovePlan> table_move;
  // The positions among the world's sparse sets of the added components
  // stored in sparse sets: each gets room for the entity before it moves, so
  // that writing the values cannot fail.
  std::vector<std::uint32_t> added_sparse_sets;

  // The entry of an insert into `archetype_id` with these statuses, lacking
  // required components and added and existing components; the storage work
  // is left empty.
  [[nodiscard]] static ArchetypeAfterBundleInsert make(ArchetypeId archetype_id,
                                                       std::vector<ComponentStatus> bundle_status,
                                                       std::vector<RequiredComponentConstructor> required_components,
                                                       std::vector<ComponentId> added,
                                                       std::span<const ComponentId> existing);

  [[nodiscard]] std::span<const ComponentId> added() const noexcept {
    return std::span<const ComponentId>(inserted).first(added_len);
  }
  [[nodiscard]] std::span<const ComponentId> existing() const noexcept {
    return std::span<const ComponentId>(inserted).subspan(added_len);
  }
};

// The storage work of removing one bundle from one archetype when the
// removal changes the archetype, compiled once with the edge. Removing what
// is present and the strict removal share it: when both are possible they
// lead to the same archetype.
struct ArchetypeAfterBundleRemove {
  ArchetypeId archetype_id;
  // The bundle's explicit components the source has, in bundle order.
  std::vector<ComponentId> removed;
  // The positions among the world's sparse sets of the removed components
  // stored in sparse sets.
  std::vector<std::uint32_t> removed_sparse_sets;
  // The row move, absent when both archetypes share their table.
  std::optional<TableMovePlan> table_move;
};

// One cached removal edge in a single word: not cached yet, impossible, or
// the archetype the removal leads to.
class RemovalEdge {
 public:
  constexpr RemovalEdge() noexcept = default;
  [[nodiscard]] static constexpr RemovalEdge of(std::optional<ArchetypeId> target) noexcept {
    return RemovalEdge(target ? target->value + 2 : IMPOSSIBLE);
  }
  [[nodiscard]] constexpr bool is_cached() const noexcept { return bits_ != NOT_CACHED; }
  [[nodiscard]] constexpr bool is_possible() const noexcept { return bits_ > IMPOSSIBLE; }
  // The target of a possible removal.
  [[nodiscard]] constexpr ArchetypeId target() const noexcept { return ArchetypeId{bits_ - 2}; }
  [[nodiscard]] constexpr std::optional<std::optional<ArchetypeId>> decoded() const noexcept {
    if (!is_cached()) return std::nullopt;
    return is_possible() ? std::optional(target()) : std::nullopt;
  }

 private:
  static constexpr std::uint32_t NOT_CACHED = 0;
  static constexpr std::uint32_t IMPOSSIBLE = 1;
  explicit constexpr RemovalEdge(std::uint32_t bits) noexcept : bits_(bits) {}
  std::uint32_t bits_ = NOT_CACHED;
};

// Per-archetype caches of where inserting or removing a bundle leads,
// indexed directly by bundle id.
class Edges {
 public:
  [[nodiscard]] const ArchetypeAfterBundleInsert* get_archetype_after_bundle_insert(
      BundleId bundle) const noexcept {
    if (bundle.index() >= insert_bundle_.size() || !insert_bundle_[bundle.index()]) return nullptr;
    return &*insert_bundle_[bundle.index()];
  }
  [[nodiscard]] ArchetypeAfterBundleInsert* get_archetype_after_bundle_insert_mut(BundleId bundle) noexcept {
    if (bundle.index() >= insert_bundle_.size() || !insert_bundle_[bundle.index()]) return nullptr;
    return &*insert_bundle_[bundle.index()];
  }
  void cache_archetype_after_bundle_insert(BundleId bundle, ArchetypeId archetype_id,
                                           std::vector<ComponentStatus> bundle_status,
                                           std::vector<RequiredComponentConstructor> required_components,
                                           std::vector<ComponentId> added,
                                           std::span<const ComponentId> existing);
  // Stores a complete entry. Either the entry is stored or, when growing the
  // cache fails, nothing changes.
  void cache_archetype_after_bundle_insert(BundleId bundle, ArchetypeAfterBundleInsert entry);

  // Removal that drops only the components the archetype has: the outer
  // optional is "cached", the inner the resulting archetype.
  [[nodiscard]] std::optional<std::optional<ArchetypeId>> get_archetype_after_bundle_remove(
      BundleId bundle) const noexcept {
    return removal_edge(bundle, true).decoded();
  }
  void cache_archetype_after_bundle_remove(BundleId bundle, std::optional<ArchetypeId> archetype_id);

  // Strict removal (every component of the bundle must be present): an
  // inner absent value means the removal is impossible.
  [[nodiscard]] std::optional<std::optional<ArchetypeId>> get_archetype_after_bundle_take(
      BundleId bundle) const noexcept {
    return removal_edge(bundle, false).decoded();
  }
  void cache_archetype_after_bundle_take(BundleId bundle, std::optional<ArchetypeId> archetype_id);

  // Both removal caches in their compact form: `intersection` picks the
  // removal of what is present over the strict one.
  [[nodiscard]] RemovalEdge removal_edge(BundleId bundle, bool intersection) const noexcept {
    const std::vector<RemovalEdge>& cache = intersection ? remove_bundle_ : take_bundle_;
    return bundle.index() < cache.size() ? cache[bundle.index()] : RemovalEdge{};
  }

  // The storage work of a cached removal edge that leads to another
  // archetype; null before it is cached.
  [[nodiscard]] const ArchetypeAfterBundleRemove* get_bundle_removal(BundleId bundle) const noexcept {
    if (bundle.index() >= bundle_removals_.size() || !bundle_removals_[bundle.index()]) return nullptr;
    return &*bundle_removals_[bundle.index()];
  }
  void cache_bundle_removal(BundleId bundle, ArchetypeAfterBundleRemove removal);

  // Grows every cache to hold an entry for `bundle`: storing one afterwards
  // cannot fail.
  void reserve_bundle(BundleId bundle);

 private:
  std::vector<std::optional<ArchetypeAfterBundleInsert>> insert_bundle_;
  std::vector<RemovalEdge> remove_bundle_;
  std::vector<RemovalEdge> take_bundle_;
  std::vector<std::optional<ArchetypeAfterBundleRemove>> bundle_removals_;
};

// The set of entities that hold exactly the same components.
class Archetype {
 public:
  Archetype(ArchetypeId id, TableId table_id,
            ImmutableSparseSet<ComponentId, ArchetypeComponentInfo> components, std::uint32_t flags)
      : id_(id), table_id_(table_id), components_(std::move(components)), flags_(flags) {}

  [[nodiscard]] ArchetypeId id() const noexcept { return id_; }
  [[nodiscard]] TableId table_id() const noexcept { return table_id_; }
  [[nodiscard]] std::span<const ArchetypeEntity> entities() const noexcept { return entities_; }
  [[nodiscard]] std::size_t len() const noexcept { return entities_.size(); }
  [[nodiscard]] bool is_empty() const noexcept { return entities_.empty(); }

  [[nodiscard]] bool contains(ComponentId component) const noexcept {
    return components_.contains(component);
  }
  [[nodiscard]] std::optional<StorageType> get_storage_type(ComponentId component) const noexcept;
  // Component ids in ascending order, per storage type.
  [[nodiscard]] std::vector<ComponentId> table_components() const;
  [[nodiscard]] std::vector<ComponentId> sparse_set_components() const;
  [[nodiscard]] std::span<const ComponentId> components() const noexcept { return components_.indices(); }

  [[nodiscard]] Edges& edges() noexcept { return edges_; }
  [[nodiscard]] const Edges& edges() const noexcept { return edges_; }

  [[nodiscard]] std::uint32_t flags() const noexcept { return flags_; }
  [[nodiscard]] bool has_flag(std::uint32_t bit) const noexcept { return (flags_ & bit) != 0; }
  // Sets or clears `bits`.
  void set_flags(std::uint32_t bits, bool set) noexcept {
    if (set) {
      flags_ |= bits;
    } else {
      flags_ &= ~bits;
    }
  }
  [[nodiscard]] bool has_add_hook() const noexcept { return has_flag(ArchetypeFlagBits::ADD_HOOK); }
  [[nodiscard]] bool has_insert_hook() const noexcept { return has_flag(ArchetypeFlagBits::INSERT_HOOK); }
  [[nodiscard]] bool has_replace_hook() const noexcept { return has_flag(ArchetypeFlagBits::REPLACE_HOOK); }
  [[nodiscard]] bool has_remove_hook() const noexcept { return has_flag(ArchetypeFlagBits::REMOVE_HOOK); }
  [[nodiscard]] bool has_despawn_hook() const noexcept { return has_flag(ArchetypeFlagBits::DESPAWN_HOOK); }
  [[nodiscard]] bool has_add_observer() const noexcept { return has_flag(ArchetypeFlagBits::ADD_OBSERVER); }
  [[nodiscard]] bool has_insert_observer() const noexcept {
    return has_flag(ArchetypeFlagBits::INSERT_OBSERVER);
  }
  [[nodiscard]] bool has_replace_observer() const noexcept {
    return has_flag(ArchetypeFlagBits::REPLACE_OBSERVER);
  }
  [[nodiscard]] bool has_remove_observer() const noexcept {
    return has_flag(ArchetypeFlagBits::REMOVE_OBSERVER);
  }
  [[nodiscard]] bool has_despawn_observer() const noexcept {
    return has_flag(ArchetypeFlagBits::DESPAWN_OBSERVER);
  }

  // Appends the entity and returns its placement. Inline: every spawn and
  // move runs it. An append that grows the list runs out of line, so the
  // common one keeps no registers for the growth.
  EntityPlacement allocate(Entity entity, TableRow table_row) {
    if (!has_room()) [[unlikely]]
      return allocate_growing(entity, table_row);
    return append_entity(entity, table_row);
  }
  // Makes room for one more entry, so that the next `allocate` cannot fail.
  // Structural changes call it before their first change to the world.
  void reserve_one() {
    if (!has_room()) [[unlikely]]
      grow_entities();
  }
  // Whether the next `allocate` cannot fail.
  [[nodiscard]] bool has_room() const noexcept { return kelvra_ecs::has_room(entities_); }
  // The same for `additional` entries.
  void reserve(std::size_t additional);
  // `allocate` into a list with room (`reserve_one`).
  EntityPlacement allocate_reserved(Entity entity, TableRow table_row) noexcept {
    assume_room(entities_);
    return append_entity(entity, table_row);
  }
  // Moves the last entry into `slot`; returns the removed entry's table row and
  // the moved entity, if another entry moved.
  struct SwapRemoveResult {
    TableRow table_row;
    std::optional<Entity> swapped_entity;
  };
  SwapRemoveResult swap_remove(ArchetypeSlot slot) {
    const ArchetypeEntity removed = swap_remove_entry(slot);
    return SwapRemoveResult{removed.table_row,
                            removed.entity.row.is_absent() ? std::nullopt : std::optional(removed.entity)};
  }
  // The same with plain values, for the storage moves: the removed entry's
  // table row and the entity moved into `slot`, whose row is absent when no
  // entry moved.
  ArchetypeEntity swap_remove_entry(ArchetypeSlot slot) {
    const std::size_t index = slot.index();
    if (!is_index_of(entities_, slot.index())) [[unlikely]]
      index_out_of_bounds(entities_.size(), index);
    const TableRow table_row = entities_[index].table_row;
    if (index + 1 == entities_.size()) {
      entities_.pop_back();
      return ArchetypeEntity{Entity{}, table_row};
    }
    entities_[index] = entities_.back();
    entities_.pop_back();
    return ArchetypeEntity{entities_[index].entity, table_row};
  }
  void set_entity_table_row(ArchetypeSlot slot, TableRow table_row) {
    const std::size_t index = slot.index();
    if (!is_index_of(entities_, slot.index())) [[unlikely]]
      index_out_of_bounds(entities_.size(), index);
    entities_[index].table_row = table_row;
  }
  void clear_entities() noexcept { entities_.clear(); }

 private:
  [[noreturn]] static void index_out_of_bounds(std::size_t len, std::size_t index);
  EntityPlacement append_entity(Entity entity, TableRow table_row) noexcept {
    const auto slot = ArchetypeSlot::from_index(static_cast<std::uint32_t>(entities_.size()));
    entities_.push_back(ArchetypeEntity{entity, table_row});
    return EntityPlacement{id_, slot, table_id_, table_row};
  }
  [[gnu::noinline]] EntityPlacement allocate_growing(Entity entity, TableRow table_row);
  [[gnu::noinline]] void grow_entities();

  friend class Archetypes;

  ArchetypeId id_;
  TableId table_id_;
  Edges edges_;
  std::vector<ArchetypeEntity> entities_;
  ImmutableSparseSet<ComponentId, ArchetypeComponentInfo> components_;
  std::uint32_t flags_;
};

// The world's registry of archetypes, with the component index.
class Archetypes {
 public:
  using ComponentIndex =
      platform::base::HashMap<ComponentId, platform::base::HashMap<ArchetypeId, ArchetypeRecord>>;

  // A registry holding the empty archetype 0.
  Archetypes();

  // Finds or creates the archetype of the two sorted, duplicate-free lists
  // whose table is `table_id`; returns its id and whether it was created.
  std::pair<ArchetypeId, bool> get_id_or_insert(const Components& components, const Observers& observers,
                                                TableId table_id, std::vector<ComponentId> table_components,
                                                std::vector<ComponentId> sparse_set_components);

  // Sets or clears `bits` on every archetype that contains `component`.
  void update_flags(ComponentId component, std::uint32_t bits, bool set);

  [[nodiscard]] std::size_t len() const noexcept { return archetypes_.size(); }
  // Inline: structural changes look archetypes up several times each.
  [[nodiscard]] const Archetype& operator[](ArchetypeId id) const {
    if (!is_index_of(archetypes_, id.index())) [[unlikely]]
      index_out_of_bounds(archetypes_.size(), id.index());
    return archetypes_[id.index()];
  }
  [[nodiscard]] Archetype& operator[](ArchetypeId id) {
    if (!is_index_of(archetypes_, id.index())) [[unlikely]]
      index_out_of_bounds(archetypes_.size(), id.index());
    return archetypes_[id.index()];
  }
  [[nodiscard]] const Archetype* get(ArchetypeId id) const noexcept {
    return id.index() < archetypes_.size() ? &archetypes_[id.index()] : nullptr;
  }
  // Two distinct archetypes at once, for moving entities between them.
  [[nodiscard]] std::pair<Archetype&, Archetype&> get_2_mut(ArchetypeId a, ArchetypeId b) {
    if (a == b) [[unlikely]]
      panic_same_archetype();
    return {(*this)[a], (*this)[b]};
  }

  [[nodiscard]] auto begin() const noexcept { return archetypes_.begin(); }
  [[nodiscard]] auto end() const noexcept { return archetypes_.end(); }
  [[nodiscard]] auto begin() noexcept { return archetypes_.begin(); }
  [[nodiscard]] auto end() noexcept { return archetypes_.end(); }

  // Component → (archetype id → record), for every archetype holding it.
  [[nodiscard]] const ComponentIndex& component_index() const noexcept { return component_index_; }

 private:
  [[noreturn]] static void index_out_of_bounds(std::size_t len, std::size_t index);
  [[noreturn]] static void panic_same_archetype();

  std::vector<Archetype> archetypes_;
  platform::base::HashMap<ArchetypeComponents, ArchetypeId> by_components_;
  ComponentIndex component_index_;
};

}  // namespace kelvra_ecs
