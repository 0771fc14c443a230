/*
 * Checks tables, which store one column per component and one row per entity, with added and
 * changed ticks for every cell. A row is first allocated, which names its entity and zeroes its
 * ticks, and each column must then be initialized before the row is read or destroyed. Rows leave
 * by removal or by a move to another table, and in both cases the last row fills the hole. The
 * fixture writes values derived from the entity's index, so a value that ends up in the wrong row
 * can be detected. Instance counters show whether values were leaked or destroyed twice.
 */
#include "kelvra_ecs/storage/table.hpp"

#include "storage_support.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace tables_test {

using testing::Counted;
using testing::Marker;
using testing::Position;
using testing::Tracked;

Entity entity(std::uint32_t index) { return Entity::from_index(index); }
TableRow row(std::uint32_t index) { return TableRow::from_index(index); }

// Components of every kind of value: owning (Tracked, std::string,
// std::unique_ptr), trivially copyable and zero-size.
class EcsTable : public ::testing::Test {
 protected:
  testing::TestRegistry registry;
  ComponentId tracked = registry.add<Tracked>();
  ComponentId text = registry.add<std::string>();
  ComponentId boxed = registry.add<std::unique_ptr<int>>();
  ComponentId position = registry.add<Position>();
  ComponentId marker = registry.add<Marker>();
  Tables tables;

  void TearDown() override {
    // Assigning a fresh object destroys all rows now. The member itself would be destroyed only
    // after this function, too late for the counts.
    tables = Tables();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Marker::live, 0);
  }

  // An id list seen before returns the same table. The reference may stop being valid when another
  // table is added.
  Table& table_of(std::vector<ComponentId> ids) {
    return tables[tables.get_id_or_insert(ids, registry.components)];
  }

  // Appends a row holding "<n>" in each owning column and n in the others.
  // Two tables at once; making the second may move the first.
  std::pair<Table&, Table&> two_tables(std::vector<ComponentId> a, std::vector<ComponentId> b) {
    // Both ids are obtained before a reference is taken, because adding the second table can move
    // the first.
    const TableId first = tables.get_id_or_insert(a, registry.components);
    const TableId second = tables.get_id_or_insert(b, registry.components);
    return tables.get_2_mut(first, second);
  }

  // Uses `n` as the tick too, so ticks can be checked against the entity number.
  TableRow spawn(Table& table, std::uint32_t n) { return spawn(table, n, Tick{n}); }
  TableRow spawn(Table& table, std::uint32_t n, Tick tick) {
    // `allocate` only reserves the row; the column writes below construct its values. Missing
    // columns give null and are skipped, so one helper serves tables with different columns.
    // Columns for components outside the fixture must be filled by the test itself.
    const TableRow r = table.allocate(entity(n));
    const std::string s = std::to_string(n);
    if (auto* c = table.get_column(tracked)) c->initialize(r, Tracked(s), tick);
    // The 32 leading letters make the string too long for the usual inline buffers, so it owns
    // heap memory.
    if (auto* c = table.get_column(text)) c->initialize(r, std::string(32, 'a') + s, tick);
    if (auto* c = table.get_column(boxed)) c->initialize(r, std::make_unique<int>(static_cast<int>(n)), tick);
    if (auto* c = table.get_column(position)) c->initialize(r, Position{float(n), 0, 0}, tick);
    if (auto* c = table.get_column(marker)) c->initialize(r, Marker{}, tick);
    return r;
  }

  // The number each row's values were made from, checked across columns.
  std::vector<int> contents(const Table& table) {
    std::vector<int> out;
    for (std::size_t i = 0; i < table.entity_count(); ++i) {
      const TableRow r = row(static_cast<std::uint32_t>(i));
      // `spawn` made every value from the entity's index, so the entity list tells what each
      // column should hold.
      const int n = static_cast<int>(table.entities()[i].index());
      if (table.has_column(tracked)) {
        // Only EXPECT checks work here: the ASSERT forms return without a value and cannot be used
        // in a function that returns one.
        EXPECT_EQ(*static_cast<const Tracked*>(table.get_component(tracked, r))->text, std::to_string(n));
      }
      if (table.has_column(text)) {
        EXPECT_EQ(*static_cast<const std::string*>(table.get_component(text, r)),
                  std::string(32, 'a') + std::to_string(n));
      }
      if (table.has_column(boxed)) {
        EXPECT_EQ(**static_cast<const std::unique_ptr<int>*>(table.get_component(boxed, r)), n);
      }
      out.push_back(n);
    }
    return out;
  }
};

TEST_F(EcsTable, GetIdOrInsertFindsOrAppends) {
  // The empty id list maps to table 0, which is there from the start, so the length stays at 1.
  EXPECT_EQ(tables.get_id_or_insert({}, registry.components), TableId{0});
  EXPECT_EQ(tables.len(), 1u);
  const std::vector<ComponentId> ab{tracked, text};
  const TableId first = tables.get_id_or_insert(ab, registry.components);
  EXPECT_EQ(first, TableId{1});
  EXPECT_EQ(tables.get_id_or_insert(ab, registry.components), first);
  const std::vector<ComponentId> a{tracked};
  // The ids must match as a whole: {tracked} is part of {tracked, text} but gets a table of its
  // own.
  EXPECT_EQ(tables.get_id_or_insert(a, registry.components), TableId{2});
  EXPECT_EQ(tables.len(), 3u);

  const Table& table = tables[first];
  // A new table reserves no rows until the first one is allocated.
  EXPECT_EQ(table.capacity(), 0u);
  EXPECT_EQ(table.entity_count(), 0u);
  ASSERT_EQ(table.component_ids().size(), 2u);
  EXPECT_EQ(table.component_ids()[0], tracked);
  EXPECT_EQ(table.component_ids()[1], text);
  EXPECT_TRUE(table.has_column(text));
  EXPECT_FALSE(table.has_column(boxed));
  EXPECT_EQ(table.get_column(boxed), nullptr);
  EXPECT_EQ(tables[TableId{0}].component_count(), 0u);
  EXPECT_EQ(tables.get(TableId{3}), nullptr);
}

TEST_F(EcsTable, GrowsFromZeroToFourThenDoubles) {
  Table& table = table_of({tracked, text, position, marker});
  std::vector<std::size_t> capacities;
  for (std::uint32_t i = 0; i < 9; ++i) {
    spawn(table, i);
    capacities.push_back(table.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::size_t>{4, 4, 4, 4, 8, 8, 8, 8, 16}));
  EXPECT_EQ(contents(table), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // Nine rows plus 100 more make 109, and the capacity becomes exactly that, not the next
  // doubling.
  table.reserve(100);
  EXPECT_EQ(table.capacity(), 109u);
  EXPECT_EQ(Tracked::live, 9);
}

// Its alignment is wider than the 64 bytes that the other columns are checked against, so the
// column must honour the larger of the two.
struct alignas(128) Wide {
  std::uint32_t value = 0;
};

// Each array of a column starts on a cache line (or a wider item alignment)
// whatever the heap handed out before it, and keeps its values through every
// growth, whether the heap grew the block in place, moved it to another
// offset from the line or remapped it.
TEST_F(EcsTable, EveryArrayStartsOnALineAndKeepsItsValuesAsItGrows) {
  const ComponentId wide = registry.add<Wide>();
  const ComponentId byte = registry.add<std::uint8_t>();
  Table& table = table_of({tracked, position, wide, byte});
  const auto aligned = [](const void* p, std::size_t align) {
    return reinterpret_cast<std::uintptr_t>(p) % align == 0;
  };
  // These small blocks, 8 to 104 bytes long, stay allocated during the test and vary the heap
  // layout between one growth and the next.
  std::vector<std::unique_ptr<char[]>> noise;
  std::size_t capacity = 0;
  for (std::uint32_t n = 0; n < 20'000; ++n) {
    const TableRow r = spawn(table, n);
    // `spawn` knows nothing of these two components, so their cells are filled here. The byte
    // column keeps `n` modulo 256.
    table.get_column(wide)->initialize(r, Wide{n}, Tick{n});
    table.get_column(byte)->initialize(r, static_cast<std::uint8_t>(n), Tick{n});
    // Addresses change only when the table grows, so the alignment checks run only then.
    if (table.capacity() == capacity) continue;
    capacity = table.capacity();
    noise.push_back(std::make_unique<char[]>(16 * (n % 7) + 8));
    for (ComponentId id : table.component_ids()) {
      const ThinColumn& column = *table.get_column(id);
      SCOPED_TRACE(::testing::Message() << "component " << id.index() << ", capacity " << capacity);
      EXPECT_TRUE(aligned(column.data_ptr(), id == wide ? 128 : 64));
      // One element is enough, since only the start address of the tick array matters.
      EXPECT_TRUE(aligned(column.get_added_ticks_slice(1).data(), 64));
      EXPECT_TRUE(aligned(column.get_changed_ticks_slice(1).data(), 64));
    }
  }
  // Covers the owning column; the loop below checks the remaining columns and the ticks after all
  // growth is done.
  const std::vector<int> numbers = contents(table);
  ASSERT_EQ(numbers.size(), 20'000u);
  for (std::uint32_t n = 0; n < 20'000; ++n) {
    const TableRow r = row(n);
    ASSERT_EQ(numbers[n], static_cast<int>(n));
    // A float holds whole numbers of this size exactly, so comparing for equality is sound.
    ASSERT_EQ(static_cast<const Position*>(table.get_component(position, r))->x, static_cast<float>(n));
    ASSERT_EQ(static_cast<const Wide*>(table.get_component(wide, r))->value, n);
    ASSERT_EQ(*static_cast<const std::uint8_t*>(table.get_component(byte, r)), static_cast<std::uint8_t>(n));
    ASSERT_EQ(table.get_ticks(position, r), (ComponentTicks{Tick{n}, Tick{n}}));
  }
}

TEST_F(EcsTable, AllocateZeroesTheTicksOfTheNewRow) {
  Table& table = table_of({tracked, position});
  spawn(table, 1, Tick{7});
  spawn(table, 2, Tick{9});
  // Row 1 is the last row, so it is dropped without a move and the next allocation takes the same
  // cells again.
  table.swap_remove_unchecked(row(1));  // row 1's tick cells still hold 9
  const TableRow r = table.allocate(entity(3));
  for (ComponentId id : {tracked, position}) {
    EXPECT_EQ(table.get_ticks(id, r), (ComponentTicks{Tick{0}, Tick{0}}));
  }
  // The row already counts as occupied, so its values must exist before the table is torn down and
  // destroys them.
  table.get_column(tracked)->initialize(r, Tracked("3"), Tick{5});
  table.get_column(position)->initialize(r, Position{}, Tick{5});
  EXPECT_EQ(table.get_ticks(tracked, row(0)), (ComponentTicks{Tick{7}, Tick{7}}));
}

TEST_F(EcsTable, SwapRemoveDestroysTheRowAndFillsItWithTheLast) {
  Table& table = table_of({tracked, text, boxed, position, marker});
  for (std::uint32_t i = 0; i < 4; ++i) spawn(table, i, Tick{10 + i});

  // The last row leaves no hole, so there is no entity whose location has changed.
  EXPECT_EQ(table.swap_remove_unchecked(row(3)), std::nullopt);  // the last row
  EXPECT_EQ(Tracked::live, 3);
  EXPECT_EQ(Marker::live, 3);

  Counted::reset();
  // Entity 2 sat in the last of three rows and moves to row 0. Its tick 12, which is 10 + 2, comes
  // along.
  EXPECT_EQ(table.swap_remove_unchecked(row(0)), entity(2));  // row 0 of three
  EXPECT_EQ(contents(table), (std::vector<int>{2, 1}));
  EXPECT_EQ(table.get_ticks(tracked, row(0)), (ComponentTicks{Tick{12}, Tick{12}}));
  EXPECT_EQ(table.get_ticks(position, row(0)), (ComponentTicks{Tick{12}, Tick{12}}));
  EXPECT_EQ(Tracked::live, 2);
  EXPECT_EQ(Marker::live, 2);
  EXPECT_EQ(table.capacity(), 4u);
}

TEST_F(EcsTable, ReplaceDropsTheOldValueAndSetsOnlyTheChangedTick) {
  Table& table = table_of({tracked});
  spawn(table, 0, Tick{3});
  ThinColumn* column = table.get_column(tracked);
  // Unlike `initialize`, this needs a value already in the cell, because the old one is destroyed.
  // The added tick 3 is kept.
  column->replace(row(0), Tracked("new"), Tick{8});
  EXPECT_EQ(*static_cast<Tracked*>(table.get_component(tracked, row(0)))->text, "new");
  EXPECT_EQ(table.get_ticks(tracked, row(0)), (ComponentTicks{Tick{3}, Tick{8}}));
  EXPECT_EQ(Tracked::live, 1);
}

// Moving row `moved` of a three-row table {tracked, text, position, marker}.
struct MoveCase {
  std::uint32_t moved;
  // The entity that fills the hole, or empty when the last row itself is moved.
  std::optional<std::uint32_t> swapped;
  // Entity numbers left in the source after the move, in row order.
  std::vector<int> source_after;

  // GoogleTest finds this by argument lookup and uses it to print the parameter.
  friend void PrintTo(const MoveCase& c, std::ostream* out) { *out << "move row " << c.moved; }
};

class EcsTableMove : public EcsTable, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(EcsTableMove, ToSupersetKeepsEveryValueAndLeavesNewColumnsAtTickZero) {
  const MoveCase c = GetParam();
  auto [source, target] =
      two_tables({tracked, text, position, marker}, {tracked, text, boxed, position, marker});
  for (std::uint32_t i = 0; i < 3; ++i) spawn(source, i, Tick{20 + i});
  spawn(target, 9, Tick{1});  // the moved row lands after an existing one

  // The target must have every column of the source. Values and ticks are relocated, and the last
  // source row then fills the hole.
  const TableMoveOutcome outcome = source.move_to_superset_unchecked(row(c.moved), target);
  EXPECT_EQ(outcome.new_row, row(1));
  EXPECT_EQ(outcome.swapped_entity, c.swapped ? std::optional(entity(*c.swapped)) : std::nullopt);
  EXPECT_EQ(contents(source), c.source_after);
  EXPECT_EQ(target.entities()[1], entity(c.moved));
  EXPECT_EQ(target.get_ticks(tracked, row(1)), (ComponentTicks{Tick{20 + c.moved}, Tick{20 + c.moved}}));
  // The source has no such column, so this cell still holds the zero ticks from allocation and no
  // value yet.
  EXPECT_EQ(target.get_ticks(boxed, row(1)), (ComponentTicks{Tick{0}, Tick{0}}));
  if (c.swapped) {
    // Entity 2 was spawned with tick 22, which has moved with it into the vacated row.
    EXPECT_EQ(source.get_ticks(text, row(c.moved)), (ComponentTicks{Tick{22}, Tick{22}}));
  }
  // The caller fills the column the source lacked.
  target.get_column(boxed)->initialize(outcome.new_row, std::make_unique<int>(static_cast<int>(c.moved)),
                                       Tick{4});
  // `contents` dereferences the boxed value, so it may run on the target only after that column
  // has been filled.
  EXPECT_EQ(contents(target), (std::vector<int>{9, static_cast<int>(c.moved)}));
  // Three rows from the source and one from the target: moving neither adds nor loses an instance.
  EXPECT_EQ(Tracked::live, 4);
  EXPECT_EQ(Marker::live, 4);
}

TEST_P(EcsTableMove, DroppingMissingDestroysExactlyTheValuesTheTargetLacks) {
  const MoveCase c = GetParam();
  auto [source, target] = two_tables({tracked, text, position, marker}, {text, position});
  for (std::uint32_t i = 0; i < 3; ++i) spawn(source, i, Tick{20 + i});

  // `text` and `position` move across, while `tracked` and `marker` have no column in the target
  // and are destroyed. Of three instances each, two remain.
  const TableMoveOutcome outcome = source.move_to_and_drop_missing_unchecked(row(c.moved), target);
  EXPECT_EQ(outcome.new_row, row(0));
  EXPECT_EQ(outcome.swapped_entity, c.swapped ? std::optional(entity(*c.swapped)) : std::nullopt);
  EXPECT_EQ(contents(source), c.source_after);
  EXPECT_EQ(contents(target), (std::vector<int>{static_cast<int>(c.moved)}));
  EXPECT_EQ(target.get_ticks(text, row(0)), (ComponentTicks{Tick{20 + c.moved}, Tick{20 + c.moved}}));
  if (c.swapped) {
    EXPECT_EQ(source.get_ticks(tracked, row(c.moved)), (ComponentTicks{Tick{22}, Tick{22}}));
  }
  EXPECT_EQ(Tracked::live, 2);
  EXPECT_EQ(Marker::live, 2);
}

// Moving row 0 or row 1 brings entity 2 into the hole, giving {2, 1} or {0, 2}. Moving row 2, the
// last, leaves {0, 1} as they were.
INSTANTIATE_TEST_SUITE_P(Rows, EcsTableMove,
                         ::testing::Values(MoveCase{0, 2, {2, 1}}, MoveCase{1, 2, {0, 2}},
                                           MoveCase{2, std::nullopt, {0, 1}}));

TEST_F(EcsTable, MovingRelocatesEachValueOnce) {
  const ComponentId counted = registry.add<Counted>();
  Tables local;
  const std::vector<ComponentId> from_ids{counted};
  const std::vector<ComponentId> to_ids{position, counted};
  const TableId from = local.get_id_or_insert(from_ids, registry.components);
  const TableId to = local.get_id_or_insert(to_ids, registry.components);
  auto [source, target] = local.get_2_mut(from, to);
  // Room is made before counting starts, so the move itself does not have to grow the target.
  target.reserve(4);
  for (std::uint32_t i = 0; i < 3; ++i) {
    source.get_column(counted)->initialize(source.allocate(entity(i)), Counted(static_cast<int>(i)), Tick{});
  }
  // Initializing the cells moved values as well, so the counter restarts here.
  Counted::reset();
  const TableMoveOutcome outcome = source.move_to_superset_unchecked(row(0), target);
  EXPECT_EQ(Counted::moves, 2);  // the moved value, and the last one into the hole
  EXPECT_EQ(static_cast<Counted*>(target.get_component(counted, outcome.new_row))->value, 0);
  EXPECT_EQ(static_cast<Counted*>(source.get_component(counted, row(0)))->value, 2);
  // The moved row also has a `position` cell that the source could not supply; it must be filled
  // before the table is destroyed.
  target.get_column(position)->initialize(outcome.new_row, Position{}, Tick{});
  Counted::reset();
  source.swap_remove_unchecked(row(0));
  // The source held entities 2 and 1, so removing row 0 moves just the value of 1. One value
  // remains there and one in the target.
  EXPECT_EQ(Counted::moves, 1);
  EXPECT_EQ(Counted::live, 2);
  local = Tables();
  EXPECT_EQ(Counted::live, 0);
}

TEST_F(EcsTable, AccessorsAreAbsentPastTheEntityCount) {
  Table& table = table_of({tracked, position});
  spawn(table, 0);
  spawn(table, 1);
  EXPECT_NE(table.get_added_tick(tracked, row(1)), nullptr);
  // Two rows are in use but the capacity is 4, so row 2 has storage and must still read as absent.
  EXPECT_EQ(table.get_added_tick(tracked, row(2)), nullptr);
  EXPECT_EQ(table.get_changed_tick(tracked, row(2)), nullptr);
  EXPECT_EQ(table.get_component(tracked, row(2)), nullptr);
  EXPECT_EQ(table.get_added_tick(text, row(0)), nullptr);
  EXPECT_EQ(table.get_component(text, row(0)), nullptr);

  ASSERT_TRUE(table.get_added_ticks_slice_for(position));
  // The slices cover the two occupied rows, not the whole capacity.
  EXPECT_EQ(table.get_added_ticks_slice_for(position)->size(), 2u);
  EXPECT_EQ(table.get_changed_ticks_slice_for(position)->size(), 2u);
  EXPECT_FALSE(table.get_changed_ticks_slice_for(text));
  const auto positions = table.get_data_slice_for<Position>(position);
  ASSERT_TRUE(positions);
  ASSERT_EQ(positions->size(), 2u);
  EXPECT_EQ((*positions)[1], (Position{1, 0, 0}));
  EXPECT_FALSE(table.get_data_slice_for<Position>(text));
}

TEST_F(EcsTable, ZeroSizeColumnsTakeNoBytesAndStatefulEmptyValuesDropOnce) {
  const ComponentId empty = registry.add<testing::Empty>();
  EXPECT_EQ(table_of({empty}).get_column(empty)->item_stride(), 0u);
  auto [table, other] = two_tables({marker}, {position, marker});
  // `Marker` counts its instances, so its items take one byte each, whereas the plain empty type
  // takes none.
  EXPECT_EQ(table.get_column(marker)->item_stride(), 1u);
  for (std::uint32_t i = 0; i < 5; ++i) spawn(table, i);
  EXPECT_EQ(Marker::live, 5);
  table.swap_remove_unchecked(row(1));
  EXPECT_EQ(Marker::live, 4);
  table.move_to_superset_unchecked(row(0), other);
  other.get_column(position)->initialize(row(0), Position{}, Tick{});
  EXPECT_EQ(Marker::live, 4);
  table.clear();
  // Clearing destroys the three rows left in `table`; the one moved to `other` survives.
  EXPECT_EQ(Marker::live, 1);
}

TEST_F(EcsTable, RowReleasesCountEveryRowThatGaveUpItsEntity) {
  auto [table, other] = two_tables({tracked, position}, {tracked});
  for (std::uint32_t i = 0; i < 5; ++i) spawn(table, i);
  EXPECT_EQ(table.row_releases(), 0u);  // appending keeps every row's entity
  table.swap_remove_unchecked(row(4));  // the last row
  // Even the last row counts, although nothing had to move.
  EXPECT_EQ(table.row_releases(), 1u);
  table.swap_remove_unchecked(row(0));
  EXPECT_EQ(table.row_releases(), 2u);
  (void)table.move_to_and_drop_missing_unchecked(row(1), other);
  EXPECT_EQ(table.row_releases(), 3u);
  // Receiving a row releases nothing, so only the table that gave it up counts.
  EXPECT_EQ(other.row_releases(), 0u);
  (void)other.move_to_superset_unchecked(row(0), table);
  // Three of the five rows have left, so the row coming back lands at index 2.
  table.get_column(position)->initialize(row(2), Position{}, Tick{});
  EXPECT_EQ(other.row_releases(), 1u);
  EXPECT_EQ(table.row_releases(), 3u);
  table.clear();
  // Clearing three rows raises the count by one, not by three.
  EXPECT_EQ(table.row_releases(), 4u);
  table.clear();  // nothing left to give up
  EXPECT_EQ(table.row_releases(), 4u);
}

TEST_F(EcsTable, ClearAndDestructionDropEveryRow) {
  // The table is looked up again for each row, and the same ids lead to the same table every time.
  for (std::uint32_t i = 0; i < 6; ++i) spawn(table_of({tracked, text, boxed}), i);
  table_of({tracked});
  Table& again = table_of({tracked, text, boxed});  // the list of tables grew: values moved with it
  EXPECT_EQ(contents(again), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  tables.clear();
  EXPECT_EQ(Tracked::live, 0);
  // Clearing drops the rows but keeps the tables and their storage: six rows had grown it to 8.
  // The reference is therefore still usable below.
  EXPECT_EQ(again.capacity(), 8u);
  spawn(again, 7);
  EXPECT_EQ(Tracked::live, 1);
}

TEST_F(EcsTable, CheckChangeTicksClampsOldTicks) {
  Table& table = table_of({position});
  spawn(table, 0, Tick{0});
  spawn(table, 1, Tick{MAX_TICK_AGE + 5});
  // Tick 0 is now MAX_TICK_AGE + 10 old and is raised to 10, the oldest tick still allowed. The
  // second row's ticks are 5 old and stay.
  const Tick now{MAX_TICK_AGE + 10};
  tables.check_change_ticks(now);
  EXPECT_EQ(table.get_ticks(position, row(0)), (ComponentTicks{Tick{10}, Tick{10}}));
  EXPECT_EQ(table.get_ticks(position, row(1)),
            (ComponentTicks{Tick{MAX_TICK_AGE + 5}, Tick{MAX_TICK_AGE + 5}}));
}

}  // namespace tables_test
}  // namespace kelvra_ecs
