#pragma once

#include "kelvra_ecs/storage/column.hpp"
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/storage/list_growth.hpp"
#include "kelvra_ecs/storage/sparse_set.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"

#include <platform/base/hash.hpp>

#include <cassert>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_ecs {

// A row move with plain values, for the storage moves themselves: the entity
// moved into the vacated row (its row is absent when the moved row was the
// last) and the row in the target table.
struct TableRowMove {
  Entity swapped;
  TableRow new_row;
};

// One column that both tables of a row move have.
struct ColumnMovePair {
  ThinColumn* from;
  ThinColumn* to;
};

// The columns a row move from one table to another touches, worked out once
// (per archetype edge) so that the move walks these lists in place of
// looking each column up in the other table. The addresses stay valid for
// the world's life: a table keeps its columns, and tables are never dropped.
struct TableMovePlan {
  TableId from;
  TableId to;
  // The columns both tables have, in `from`'s column order.
  std::vector<ColumnMovePair> moved;
  // `from`'s columns that `to` lacks: their values are destroyed.
  std::vector<ThinColumn*> dropped;
  // `to`'s columns that `from` lacks: tick 0 and an unwritten value at the
  // new row, for the caller to fill.
  std::vector<ThinColumn*> fresh;
};

// Result of moving a row to another table.
struct TableMoveOutcome {
  // The entity moved into the vacated source row; absent when the moved row
  // was the last one.
  std::optional<Entity> swapped_entity;
  // The entity's row in the target table.
  TableRow new_row;
};

// The values of every entity with one exact set of table-stored components:
// one column per component, one row per entity, rows kept dense by
// swap-removal. All columns share the capacity of the entity list.
//
// Aligned to a cache line, which makes a table 128 bytes: the table list is
// indexed with a shift, and the column lists a lookup reads share one line.
class alignas(64) Table {
 public:
  // The empty table: no columns, no entities, capacity 0.
  Table() = default;
  ~Table();
  Table(Table&& other) noexcept;
  Table& operator=(Table&& other) noexcept;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Appends `entity` and returns its row. Both ticks of every column are 0 at
  // the new row; the values are left unwritten for the caller to fill before
  // the entity is observed.
  TableRow allocate(Entity entity);
  // Appends `entity` and returns its row, leaving every column's cells at
  // that row unwritten, ticks included: for a caller that writes a value and
  // both ticks to every column before the entity is observed.
  TableRow push_entity(Entity entity) {
    if (entities_.size() == capacity_) [[unlikely]]
      reserve(1);
    const std::size_t index = entities_.size();
    assert(index < TableRow::MAX_INDEX);
    entities_.push_back(entity);
    return TableRow::from_index(static_cast<std::uint32_t>(index));
  }
  // The same into a table with room (`reserve_one`).
  TableRow push_entity_unchecked(Entity entity) noexcept {
    assert(entities_.size() < capacity_);
    // The entity list is grown with the columns, never short of them.
    assume_room(entities_);
    const std::size_t index = entities_.size();
    assert(index < TableRow::MAX_INDEX);
    entities_.push_back(entity);
    return TableRow::from_index(static_cast<std::uint32_t>(index));
  }
  // Makes room for `additional` more rows: at least twice the old capacity,
  // and 4 rows the first time. Panics with "Aborting due to allocator error"
  // when a column cannot grow; the table is then unchanged.
  void reserve(std::size_t additional);
  // Makes room for one more row, so that the next `allocate`, `push_entity`
  // or move into this table cannot fail.
  void reserve_one() {
    if (!has_room()) [[unlikely]]
      reserve(1);
  }
  // Whether the next append cannot fail.
  [[nodiscard]] bool has_room() const noexcept { return entities_.size() != capacity_; }

  // Destroys the row's values and moves the last row into it. Returns the
  // entity now at `row`, or absent when `row` was the last.
  std::optional<Entity> swap_remove_unchecked(TableRow row) noexcept;
  // Moves the row to `target`, which has a column for every component of this
  // table. Columns only `target` has keep tick 0 and an unwritten value at the
  // new row, for the caller to fill.
  TableMoveOutcome move_to_superset_unchecked(TableRow row, Table& target);
  // Moves the row to `target`, destroying the values whose components
  // `target` lacks.
  TableMoveOutcome move_to_and_drop_missing_unchecked(TableRow row, Table& target);
  // The three above with plain values: the entity that took over `row`, with
  // an absent row when `row` was the last.
  Entity swap_remove_row_unchecked(TableRow row) noexcept;
  TableRowMove move_row_to_superset_unchecked(TableRow row, Table& target);
  TableRowMove move_row_and_drop_missing_unchecked(TableRow row, Table& target);
  // Moves the row to `target` along `plan`, made by Tables::move_plan for
  // this table and `target`: values of `plan.dropped` are destroyed, the
  // cells of `plan.fresh` are left for the caller as above. `target` must
  // have room for the row (`reserve_one`), so that nothing here can fail.
  TableRowMove move_row_by_plan_unchecked(TableRow row, Table& target, const TableMovePlan& plan);

  // The value of a component at a row; null when the table lacks the
  // component or the row is not below the entity count.
  [[nodiscard]] void* get_component(ComponentId id, TableRow row) noexcept;
  [[nodiscard]] const void* get_component(ComponentId id, TableRow row) const noexcept;
  // A tick cell; null when the table lacks the component or the row is not
  // below the entity count.
  [[nodiscard]] Tick* get_added_tick(ComponentId id, TableRow row) noexcept;
  [[nodiscard]] Tick* get_changed_tick(ComponentId id, TableRow row) noexcept;
  [[nodiscard]] const Tick* get_added_tick(ComponentId id, TableRow row) const noexcept;
  [[nodiscard]] const Tick* get_changed_tick(ComponentId id, TableRow row) const noexcept;
  [[nodiscard]] std::optional<ComponentTicks> get_ticks(ComponentId id, TableRow row) const noexcept;

  // Slices with one entry per entity.
  [[nodiscard]] std::optional<std::span<Tick>> get_added_ticks_slice_for(ComponentId id) noexcept;
  [[nodiscard]] std::optional<std::span<Tick>> get_changed_ticks_slice_for(ComponentId id) noexcept;
  [[nodiscard]] std::optional<std::span<const Tick>> get_added_ticks_slice_for(ComponentId id) const noexcept;
  [[nodiscard]] std::optional<std::span<const Tick>> get_changed_ticks_slice_for(
      ComponentId id) const noexcept;
  template <class T>
  [[nodiscard]] std::optional<std::span<T>> get_data_slice_for(ComponentId id) noexcept {
    ThinColumn* column = get_column(id);
    if (column == nullptr) return std::nullopt;
    assert((column->item_stride() == 0 ? std::is_empty_v<T> : column->item_stride() == sizeof(T)) &&
           "typed access with the wrong type");
    return std::span<T>(static_cast<T*>(column->data_ptr()), entities_.size());
  }
  template <class T>
  [[nodiscard]] std::optional<std::span<const T>> get_data_slice_for(ComponentId id) const noexcept {
    const ThinColumn* column = get_column(id);
    if (column == nullptr) return std::nullopt;
    assert((column->item_stride() == 0 ? std::is_empty_v<T> : column->item_stride() == sizeof(T)) &&
           "typed access with the wrong type");
    return std::span<const T>(static_cast<const T*>(column->data_ptr()), entities_.size());
  }

  [[nodiscard]] std::span<const Entity> entities() const noexcept { return entities_; }
  [[nodiscard]] std::size_t entity_count() const noexcept { return entities_.size(); }
  // How many times rows gave up their entities (a removal, a move to another
  // table, the table emptied). While the count stays the same, every row holds
  // the entity it held and rows were only appended, so what a caller keeps
  // per row beside the table still belongs to the same entities.
  [[nodiscard]] std::uint64_t row_releases() const noexcept { return row_releases_; }
  [[nodiscard]] bool is_empty() const noexcept { return entities_.empty(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::size_t component_count() const noexcept { return columns_.len(); }
  // The table's component ids, in column order.
  [[nodiscard]] std::span<const ComponentId> component_ids() const noexcept { return columns_.indices(); }
  [[nodiscard]] bool has_column(ComponentId id) const noexcept { return columns_.contains(id); }
  [[nodiscard]] ThinColumn* get_column(ComponentId id) noexcept { return columns_.get_mut(id); }
  [[nodiscard]] const ThinColumn* get_column(ComponentId id) const noexcept { return columns_.get(id); }
  // Where `id`'s column sits among the columns, or NO_SPARSE_POSITION when
  // the table lacks it; with column_at, get_column's lookup testing for
  // absence once.
  [[nodiscard]] std::uint32_t find_column(ComponentId id) const noexcept { return columns_.find(id); }
  [[nodiscard]] ThinColumn& column_at(std::uint32_t position) noexcept { return columns_.value_at(position); }

  // Destroys every row's values and empties the entity list; the capacity
  // stays.
  void clear() noexcept;
  // Clamps every stored tick to the largest age seen from `change_tick`.
  void check_change_ticks(Tick change_tick) noexcept;

 private:
  friend class TableBuilder;
  friend class Tables;
  explicit Table(ImmutableSparseSet<ComponentId, ThinColumn> columns) : columns_(std::move(columns)) {}

  void grow_to(std::size_t new_capacity);
  void drop_rows() noexcept;
  template <bool DROP_MISSING>
  TableRowMove move_to(TableRow row, Table& target);

  ImmutableSparseSet<ComponentId, ThinColumn> columns_;
  std::vector<Entity> entities_;
  std::uint64_t row_releases_ = 0;
  // The capacity of every column; the entity list holds at least this much.
  std::size_t capacity_ = 0;
};
static_assert((sizeof(Table) & (sizeof(Table) - 1)) == 0,
              "component lookups index the table list with a shift");

// Both moves are instantiated once, in table.cpp.
extern template TableRowMove Table::move_to<false>(TableRow row, Table& target);
extern template TableRowMove Table::move_to<true>(TableRow row, Table& target);
inline TableRowMove Table::move_row_to_superset_unchecked(TableRow row, Table& target) {
  return move_to<false>(row, target);
}
inline TableRowMove Table::move_row_and_drop_missing_unchecked(TableRow row, Table& target) {
  return move_to<true>(row, target);
}

// Collects the columns of a table under construction. Nothing is allocated
// until `build`.
class TableBuilder {
 public:
  [[nodiscard]] static TableBuilder with_capacity(std::size_t capacity, std::size_t column_capacity);

  // Adds a column for `info`'s component; columns keep the order of the calls.
  TableBuilder& add_column(const ComponentInfo& info);
  // The table, with room for exactly the builder's capacity of rows.
  [[nodiscard]] Table build() &&;

 private:
  TableBuilder() = default;

  SparseSet<ComponentId, ThinColumn> columns_;
  std::size_t capacity_ = 0;
};

// The tables of a world, by TableId; table 0 is the empty one.
class Tables {
 public:
  Tables();

  // The table whose columns are exactly `ascending_ids`, made when absent. An
  // empty list is table 0. Every id must have an info in `components`.
  TableId get_id_or_insert(std::span<const ComponentId> ascending_ids, const Components& components);

  [[nodiscard]] std::size_t len() const noexcept { return tables_.size(); }
  [[nodiscard]] bool is_empty() const noexcept { return tables_.empty(); }
  [[nodiscard]] Table* get(TableId id) noexcept {
    return id.index() < tables_.size() ? &tables_[id.index()] : nullptr;
  }
  [[nodiscard]] const Table* get(TableId id) const noexcept {
    return id.index() < tables_.size() ? &tables_[id.index()] : nullptr;
  }
  // Asserts that `id` exists.
  [[nodiscard]] Table& operator[](TableId id) noexcept {
    assert(id.index() < tables_.size());
    return tables_[id.index()];
  }
  [[nodiscard]] const Table& operator[](TableId id) const noexcept {
    assert(id.index() < tables_.size());
    return tables_[id.index()];
  }
  // Two distinct tables at once, for moving rows between them.
  [[nodiscard]] std::pair<Table&, Table&> get_2_mut(TableId a, TableId b) noexcept {
    assert(a != b && a.index() < tables_.size() && b.index() < tables_.size());
    return {tables_[a.index()], tables_[b.index()]};
  }

  [[nodiscard]] auto begin() noexcept { return tables_.begin(); }
  [[nodiscard]] auto end() noexcept { return tables_.end(); }
  [[nodiscard]] auto begin() const noexcept { return tables_.begin(); }
  [[nodiscard]] auto end() const noexcept { return tables_.end(); }

  // The plan of row moves from table `from` to table `to` (two distinct
  // tables).
  [[nodiscard]] TableMovePlan move_plan(TableId from, TableId to);

  // Empties every table (the tables themselves stay).
  void clear() noexcept;
  void check_change_ticks(Tick change_tick) noexcept;

 private:
  // Hash and equality over whole id lists, usable with spans for lookups.
  struct IdListHash {
    using is_transparent = void;
    std::size_t operator()(std::span<const ComponentId> ids) const noexcept;
    std::size_t operator()(const std::vector<ComponentId>& ids) const noexcept {
      return (*this)(std::span<const ComponentId>(ids));
    }
  };
  struct IdListEq {
    using is_transparent = void;
    bool operator()(std::span<const ComponentId> a, std::span<const ComponentId> b) const noexcept;
  };

  std::vector<Table> tables_;
  platform::base::HashMap<std::vector<ComponentId>, TableId, IdListHash, IdListEq> table_ids_;
};

}  // namespace kelvra_ecs
