/*
 * Keeps rows of entities with their component values in parallel columns, and finds or creates the
 * table for each list of component ids. The entity list holds the one row count and the columns
 * are told it, so an operation has to change the list and all columns together. Removing or moving
 * a row fills its hole with the last row, and the caller gets back the entity that changed place,
 * whose recorded row is then out of date. Column plans can be worked out once and reused for moves
 * between the same two tables.
 */
#include "kelvra_ecs/storage/table.hpp"

#include <platform/base/panic.hpp>

#include <algorithm>
#include <cassert>
#include <limits>
#include <new>

namespace kelvra_ecs {

namespace {
// The first allocation of a table holds this many rows.
constexpr std::size_t MIN_NON_ZERO_CAPACITY = 4;
}  // namespace

// ---------------------------------------------------------------- Table

Table::~Table() { drop_rows(); }

Table::Table(Table&& other) noexcept
    : columns_(std::move(other.columns_)),
      entities_(std::move(other.entities_)),
      row_releases_(other.row_releases_),
      capacity_(std::exchange(other.capacity_, 0)) {
  // A moved-from list need not be empty, so it is cleared: the source must have no rows left for
  // its destructor to drop.
  other.entities_.clear();
  ++other.row_releases_;
}

Table& Table::operator=(Table&& other) noexcept {
  if (this != &other) {
    // The old values go first, while the old columns and the length they need still exist.
    drop_rows();
    columns_ = std::move(other.columns_);
    entities_ = std::move(other.entities_);
    other.entities_.clear();
    // Other rows than before: a count neither table had.
    row_releases_ = std::max(row_releases_, other.row_releases_) + 1;
    ++other.row_releases_;
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

// Saves the length, then empties the entity list before any value is dropped. An already empty
// table leaves row_releases_ as it was. The capacity stays, so a cleared table can take rows again
// without growing.
void Table::drop_rows() noexcept {
  const std::size_t len = entities_.size();
  entities_.clear();
  if (len == 0) return;
  ++row_releases_;
  for (ThinColumn& column : columns_.values()) column.drop_values(len);
}

// Grows to the largest of the need, twice the capacity and 4, so that appending one by one
// reallocates rarely. A full table of 4 rows asked for 1 more grows to 8, asked for 10 more to 14.
void Table::reserve(std::size_t additional) {
  const std::size_t len = entities_.size();
  if (capacity_ - len >= additional) return;
  if (additional > std::numeric_limits<std::size_t>::max() - len) platform::base::panic("capacity overflow");
  const std::size_t doubled = capacity_ > std::numeric_limits<std::size_t>::max() / 2
                                  ? std::numeric_limits<std::size_t>::max()
                                  : capacity_ * 2;
  grow_to(std::max({len + additional, doubled, MIN_NON_ZERO_CAPACITY}));
}

// Takes new_capacity as given, without the doubling of reserve, so a builder gets just the rows it
// asked for.
void Table::grow_to(std::size_t new_capacity) {
  if (new_capacity > entities_.max_size()) platform::base::panic("capacity overflow");
  const std::size_t len = entities_.size();
  // Columns first: a column that grew keeps its larger block when a later one
  // fails, which is harmless, and the recorded capacity moves only once every
  // array has room.
  for (ThinColumn& column : columns_.values()) column.grow(len, new_capacity);
  try {
    entities_.reserve(new_capacity);
  } catch (const std::bad_alloc&) {
    platform::base::panic("Aborting due to allocator error");
  }
  capacity_ = new_capacity;
}

// Sets only the entity and the ticks. The caller has to write every column's value before the row
// is read or dropped.
TableRow Table::allocate(Entity entity) {
  const TableRow row = push_entity(entity);
  for (ThinColumn& column : columns_.values()) {
    column.added_tick_unchecked(row) = Tick{0};
    column.changed_tick_unchecked(row) = Tick{0};
  }
  return row;
}

std::optional<Entity> Table::swap_remove_unchecked(TableRow row) noexcept {
  const Entity swapped = swap_remove_row_unchecked(row);
  return swapped.row.is_absent() ? std::nullopt : std::optional(swapped);
}

// Drops a row's values and moves the last row into the hole, so rows stay contiguous but lose
// their order. With rows A, B, C, D, removing row 1 leaves A, D, C and returns D; removing row 3
// leaves A, B, C and returns an entity with an absent row, as nothing moved.
Entity Table::swap_remove_row_unchecked(TableRow row) noexcept {
  const std::size_t index = row.index();
  assert(index < entities_.size());
  ++row_releases_;
  const std::size_t last = entities_.size() - 1;
  if (index == last) {
    for (ThinColumn& column : columns_.values()) column.data_.drop_last_element(last);
    entities_.pop_back();
    return Entity{};
  }
  for (ThinColumn& column : columns_.values()) column.swap_remove_and_drop_unchecked(last, index);
  entities_[index] = entities_[last];
  entities_.pop_back();
  return entities_[index];
}

// Moves a row into target and closes the hole here. With DROP_MISSING, values whose column the
// target lacks are dropped; without it, the target must have every source column, and the caller
// fills the columns only the target has.
template <bool DROP_MISSING>
TableRowMove Table::move_to(TableRow row, Table& target) {
  assert(&target != this);
  const std::size_t index = row.index();
  assert(index < entities_.size());
  // Make room in the target first, so that a failed allocation leaves both
  // tables as they were.
  target.reserve(1);
  ++row_releases_;
  const std::size_t last = entities_.size() - 1;
  // Read before its slot is overwritten. The columns keep the old length until the loop below,
  // which is why they are handed `last` and not the new size.
  const Entity moved = entities_[index];
  entities_[index] = entities_[last];
  entities_.pop_back();
  // Moving to a subset writes every column of the target below; only a
  // superset has columns left for the caller, whose ticks start at 0.
  const TableRow new_row = DROP_MISSING ? target.push_entity(moved) : target.allocate(moved);
  const std::size_t target_row = new_row.index();
  for (auto [id, column] : columns_) {
    ThinColumn* target_column = target.get_column(id);
    if constexpr (DROP_MISSING) {
      if (target_column == nullptr) {
        column.swap_remove_and_drop_unchecked(last, index);
        continue;
      }
    } else {
      assert(target_column != nullptr && "the target table lacks a column of the source");
    }
    column.move_row_to(*target_column, target_row, last, index);
  }
  // If the moved row was the last one, index now lies past the end of entities_ and must not be
  // read.
  return TableRowMove{index == last ? Entity{} : entities_[index], new_row};
}

template TableRowMove Table::move_to<false>(TableRow row, Table& target);
template TableRowMove Table::move_to<true>(TableRow row, Table& target);

// Does the work of move_to with the column lookups already done by Tables::move_plan. The plan
// holds column pointers, so it must have been made for these two tables in this direction. The
// caller reserves room in the target beforehand, since nothing here grows the columns.
TableRowMove Table::move_row_by_plan_unchecked(TableRow row, Table& target, const TableMovePlan& plan) {
  assert(&target != this);
  const std::size_t index = row.index();
  assert(index < entities_.size());
  assert(target.entities_.size() < target.capacity_ && "the target table has no room for the row");
  ++row_releases_;
  const std::size_t last = entities_.size() - 1;
  const Entity moved = entities_[index];
  entities_[index] = entities_[last];
  entities_.pop_back();
  const std::size_t target_row = target.entities_.size();
  assert(target_row < TableRow::MAX_INDEX);
  target.entities_.push_back(moved);
  for (const ColumnMovePair& pair : plan.moved) pair.from->move_row_to(*pair.to, target_row, last, index);
  for (ThinColumn* column : plan.dropped) column->swap_remove_and_drop_unchecked(last, index);
  // Only the ticks are set: the caller still has to write the values of these columns before the
  // row is read or dropped.
  for (ThinColumn* column : plan.fresh) {
    column->added_ticks_[target_row] = Tick{0};
    column->changed_ticks_[target_row] = Tick{0};
  }
  return TableRowMove{index == last ? Entity{} : entities_[index],
                      TableRow::from_index(static_cast<std::uint32_t>(target_row))};
}

namespace {
TableMoveOutcome outcome_of(TableRowMove move) {
  return TableMoveOutcome{move.swapped.row.is_absent() ? std::nullopt : std::optional(move.swapped), move.new_row};
}
}  // namespace

TableMoveOutcome Table::move_to_superset_unchecked(TableRow row, Table& target) {
  return outcome_of(move_to<false>(row, target));
}

TableMoveOutcome Table::move_to_and_drop_missing_unchecked(TableRow row, Table& target) {
  return outcome_of(move_to<true>(row, target));
}

// The row is checked against the entity list because slots between the length and the capacity
// have memory but no live value. A missing column and a row past the end both give null.
void* Table::get_component(ComponentId id, TableRow row) noexcept {
  ThinColumn* column = get_column(id);
  return column != nullptr && row.index() < entities_.size() ? column->get_data_unchecked(row) : nullptr;
}

const void* Table::get_component(ComponentId id, TableRow row) const noexcept {
  const ThinColumn* column = get_column(id);
  return column != nullptr && row.index() < entities_.size() ? column->get_data_unchecked(row) : nullptr;
}

Tick* Table::get_added_tick(ComponentId id, TableRow row) noexcept {
  ThinColumn* column = get_column(id);
  return column != nullptr && row.index() < entities_.size() ? &column->added_tick_unchecked(row) : nullptr;
}

Tick* Table::get_changed_tick(ComponentId id, TableRow row) noexcept {
  ThinColumn* column = get_column(id);
  return column != nullptr && row.index() < entities_.size() ? &column->changed_tick_unchecked(row) : nullptr;
}

const Tick* Table::get_added_tick(ComponentId id, TableRow row) const noexcept {
  const ThinColumn* column = get_column(id);
  return column != nullptr && row.index() < entities_.size() ? &column->added_tick_unchecked(row) : nullptr;
}

const Tick* Table::get_changed_tick(ComponentId id, TableRow row) const noexcept {
  const ThinColumn* column = get_column(id);
  return column != nullptr && row.index() < entities_.size() ? &column->changed_tick_unchecked(row) : nullptr;
}

// Copies both ticks out, so unlike the pointers of the getters above the result outlasts growth
// and row moves.
std::optional<ComponentTicks> Table::get_ticks(ComponentId id, TableRow row) const noexcept {
  const ThinColumn* column = get_column(id);
  if (column == nullptr || row.index() >= entities_.size()) return std::nullopt;
  return ComponentTicks{column->added_tick_unchecked(row), column->changed_tick_unchecked(row)};
}

// Nullopt means the column is missing; a table that has it but no rows gives an empty slice. Fetch
// the slice again after the table grows, as the ticks may have moved.
std::optional<std::span<Tick>> Table::get_added_ticks_slice_for(ComponentId id) noexcept {
  ThinColumn* column = get_column(id);
  if (column == nullptr) return std::nullopt;
  return column->get_added_ticks_slice(entities_.size());
}

std::optional<std::span<Tick>> Table::get_changed_ticks_slice_for(ComponentId id) noexcept {
  ThinColumn* column = get_column(id);
  if (column == nullptr) return std::nullopt;
  return column->get_changed_ticks_slice(entities_.size());
}

std::optional<std::span<const Tick>> Table::get_added_ticks_slice_for(ComponentId id) const noexcept {
  const ThinColumn* column = get_column(id);
  if (column == nullptr) return std::nullopt;
  return column->get_added_ticks_slice(entities_.size());
}

std::optional<std::span<const Tick>> Table::get_changed_ticks_slice_for(ComponentId id) const noexcept {
  const ThinColumn* column = get_column(id);
  if (column == nullptr) return std::nullopt;
  return column->get_changed_ticks_slice(entities_.size());
}

void Table::clear() noexcept { drop_rows(); }

void Table::check_change_ticks(Tick change_tick) noexcept {
  for (ThinColumn& column : columns_.values()) column.check_change_ticks(entities_.size(), change_tick);
}

// ---------------------------------------------------------------- TableBuilder

TableBuilder TableBuilder::with_capacity(std::size_t capacity, std::size_t column_capacity) {
  TableBuilder builder;
  builder.columns_ = SparseSet<ComponentId, ThinColumn>::with_capacity(column_capacity);
  builder.capacity_ = capacity;
  return builder;
}

TableBuilder& TableBuilder::add_column(const ComponentInfo& info) {
  columns_.insert(info.id(), ThinColumn(info.ops()));
  return *this;
}

// Moves the columns out of the builder, hence the rvalue call. A capacity of 0 leaves the first
// allocation to a later reserve.
Table TableBuilder::build() && {
  Table table(std::move(columns_).into_immutable());
  if (capacity_ != 0) table.grow_to(capacity_);
  return table;
}

// ---------------------------------------------------------------- Tables

std::size_t Tables::IdListHash::operator()(std::span<const ComponentId> ids) const noexcept {
  std::uint64_t state = platform::base::hash_u64(ids.size());
  for (ComponentId id : ids) state = platform::base::hash_combine(state, id.value);
  return static_cast<std::size_t>(state);
}

bool Tables::IdListEq::operator()(std::span<const ComponentId> a,
                                  std::span<const ComponentId> b) const noexcept {
  return std::ranges::equal(a, b);
}

// The table without columns is made before any other, so the ids get_id_or_insert hands out for
// new tables start at 1.
Tables::Tables() { tables_.push_back(TableBuilder::with_capacity(0, 0).build()); }

// Returns the table for exactly these ids, building it on the first request. Keys are compared in
// sequence, so 3, 7 and 7, 3 would be different keys: callers pass the ids ascending.
TableId Tables::get_id_or_insert(std::span<const ComponentId> ascending_ids, const Components& components) {
  if (ascending_ids.empty()) return TableId::empty();
  if (auto found = table_ids_.find(ascending_ids); found != table_ids_.end()) return found->second;
  assert(std::ranges::is_sorted(ascending_ids) && "table component ids must be ascending");
  TableBuilder builder = TableBuilder::with_capacity(0, ascending_ids.size());
  for (ComponentId id : ascending_ids) {
    const ComponentInfo* info = components.get_info(id);
    assert(info != nullptr && "table component ids must be registered");
    builder.add_column(*info);
  }
  // Everything that allocates comes first: the table, its key and the room
  // in both lists, so that the table is entered whole or not at all.
  Table table = std::move(builder).build();
  std::vector<ComponentId> key(ascending_ids.begin(), ascending_ids.end());
  reserve_one(tables_);
  table_ids_.reserve(table_ids_.size() + 1);
  const TableId id{static_cast<std::uint32_t>(tables_.size())};
  tables_.push_back(std::move(table));
  table_ids_.emplace(std::move(key), id);
  return id;
}

// Sorts the columns of both tables into three groups. With source columns A, B and target columns
// B, C, B is moved, A dropped and C fresh. The plan points into both tables and is usable only
// while their columns stay where they are.
TableMovePlan Tables::move_plan(TableId from, TableId to) {
  assert(from != to && from.index() < tables_.size() && to.index() < tables_.size());
  Table& source = tables_[from.index()];
  Table& target = tables_[to.index()];
  TableMovePlan plan{from, to, {}, {}, {}};
  for (auto [id, column] : source.columns_) {
    if (ThinColumn* target_column = target.get_column(id)) {
      plan.moved.push_back(ColumnMovePair{&column, target_column});
    } else {
      plan.dropped.push_back(&column);
    }
  }
  for (auto [id, column] : target.columns_) {
    if (!source.has_column(id)) plan.fresh.push_back(&column);
  }
  return plan;
}

// Only the rows go; the tables stay in place, so TableIds already handed out remain valid.
void Tables::clear() noexcept {
  for (Table& table : tables_) table.clear();
}

void Tables::check_change_ticks(Tick change_tick) noexcept {
  for (Table& table : tables_) table.check_change_ticks(change_tick);
}

}  // namespace kelvra_ecs
