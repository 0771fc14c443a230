/*
 * Checks sparse sets, which pair a sparse list indexed by key with dense arrays of values. The
 * generic set is tested with component ids as keys, the component set with entity rows as keys and
 * ticks beside the values. Removal fills the hole with the last dense entry, so the sparse list
 * must be updated for the entry that moved as well as for the one that left. The last tests cover
 * the collection that holds one such set per sparse component and passes clearing and tick checks
 * on to them.
 */
#include "kelvra_ecs/storage/sparse_set.hpp"
#include "kelvra_ecs/storage/storages.hpp"

#include "storage_support.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace sparse_set_test {

using testing::Counted;
using testing::Marker;
using testing::Position;
using testing::Slot;
using testing::Tracked;

Entity entity(std::uint32_t index, std::uint32_t generation = 0) {
  return Entity::from_index(index, EntityGeneration{generation});
}

// `get` returns null for an entity without a value, so callers must know that the entity is
// stored.
std::string text_of(ComponentSparseSet& set, Entity e) { return *static_cast<Tracked*>(set.get(e))->text; }

// Iteration follows the dense arrays, so the copy shows insertion order, not key order.
template <class I, class V>
std::vector<std::pair<std::size_t, V>> entries(const SparseSet<I, V>& set) {
  std::vector<std::pair<std::size_t, V>> out;
  for (auto [index, value] : set) out.emplace_back(index.index(), value);
  return out;
}

TEST(EcsSparseSet, InsertOverwritesInPlaceAndKeepsDenseOrder) {
  auto set = SparseSet<ComponentId, std::string>::with_capacity(2);
  set.insert(ComponentId{7}, "seven");
  set.insert(ComponentId{2}, "two");
  // The key keeps its dense position, so 7 still comes before 2.
  set.insert(ComponentId{7}, "SEVEN");
  using Entries = std::vector<std::pair<std::size_t, std::string>>;
  EXPECT_EQ(entries(set), (Entries{{7, "SEVEN"}, {2, "two"}}));
  EXPECT_EQ(set.len(), 2u);
  EXPECT_TRUE(set.contains(ComponentId{2}));
  EXPECT_FALSE(set.contains(ComponentId{3}));
  // Key 3 falls inside the sparse list that key 7 made necessary, while 100 lies past its end.
  // Both must read as absent.
  EXPECT_FALSE(set.contains(ComponentId{100}));
  EXPECT_EQ(set.get(ComponentId{100}), nullptr);

  int made = 0;
  auto make = [&] {
    ++made;
    return std::string("made");
  };
  // The factory runs only for a missing key: 2 is found, 0 is made, so `made` ends at 1.
  EXPECT_EQ(set.get_or_insert_with(ComponentId{2}, make), "two");
  EXPECT_EQ(set.get_or_insert_with(ComponentId{0}, make), "made");
  EXPECT_EQ(made, 1);

  const ImmutableSparseSet<ComponentId, std::string> frozen = std::move(set).into_immutable();
  ASSERT_EQ(frozen.len(), 3u);
  EXPECT_EQ(*frozen.get(ComponentId{7}), "SEVEN");
  // Dense order survives the conversion: 7, 2, and then 0, which was added last.
  EXPECT_EQ(frozen.indices()[2], ComponentId{0});
  EXPECT_EQ(frozen.get(ComponentId{1}), nullptr);
}

TEST(EcsSparseSet, ClearDestroysEveryValueAndKeepsWorking) {
  SparseSet<ComponentId, Tracked> set;
  for (std::size_t i : {3u, 1u, 4u}) set.insert(ComponentId{i}, Tracked(std::to_string(i)));
  EXPECT_EQ(Tracked::live, 3);
  set.clear();
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_TRUE(set.is_empty());
  EXPECT_FALSE(set.contains(ComponentId{3}));
  // Clearing must also reset the sparse entries; a stale one for key 1 would point into the empty
  // dense array.
  set.insert(ComponentId{1}, Tracked("again"));
  EXPECT_EQ(*set.get(ComponentId{1})->text, "again");
}

class EcsComponentSparseSet : public ::testing::Test {
 protected:
  testing::TestRegistry registry;
  ComponentId tracked = registry.add<Tracked>(StorageType::SparseSet);
  // Built from the registered component's info, so `registry` and `tracked` have to be declared
  // before it.
  ComponentSparseSet set{registry.info(tracked), 4};

  void TearDown() override {
    // The set is a member and outlives this function, so it is emptied before the count is
    // checked.
    set.clear();
    EXPECT_EQ(Tracked::live, 0);
  }
};

TEST_F(EcsComponentSparseSet, ReinsertKeepsTheAddedTick) {
  set.insert(entity(5), Tracked("first"), Tick{3});
  set.insert(entity(5), Tracked("second"), Tick{8});
  EXPECT_EQ(set.len(), 1u);
  EXPECT_EQ(text_of(set, entity(5)), "second");
  EXPECT_EQ(set.get_ticks(entity(5)), (ComponentTicks{Tick{3}, Tick{8}}));
  EXPECT_EQ(Tracked::live, 1);

  const std::optional<ValueWithTicks> cells = set.get_with_ticks(entity(5));
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->value, set.get(entity(5)));
  // The cells point at the stored ticks, not at copies, so the write through `changed` below shows
  // up in the set.
  EXPECT_EQ(cells->added, set.get_added_tick(entity(5)));
  EXPECT_EQ(cells->changed, set.get_changed_tick(entity(5)));
  *cells->changed = Tick{11};
  EXPECT_EQ(*set.get_changed_tick(entity(5)), Tick{11});
}

TEST_F(EcsComponentSparseSet, RemoveSwapsTheLastEntryIn) {
  EXPECT_FALSE(set.remove(entity(0)));  // nothing stored, sparse list empty
  set.insert(entity(2), Tracked("only"), Tick{1});
  EXPECT_TRUE(set.remove(entity(2)));
  EXPECT_TRUE(set.is_empty());
  EXPECT_FALSE(set.contains(entity(2)));
  EXPECT_FALSE(set.remove(entity(2)));
  EXPECT_EQ(Tracked::live, 0);

  for (std::uint32_t i : {10u, 20u, 30u}) set.insert(entity(i), Tracked(std::to_string(i)), Tick{i});
  // Dense order 10, 20, 30 becomes 30, 20: the last entry takes the hole, and its ticks move along
  // with its value.
  EXPECT_TRUE(set.remove(entity(10)));  // the first of three
  ASSERT_EQ(set.entities().size(), 2u);
  EXPECT_EQ(set.entities()[0], entity(30).row);
  EXPECT_EQ(set.entities()[1], entity(20).row);
  EXPECT_EQ(text_of(set, entity(30)), "30");
  EXPECT_EQ(text_of(set, entity(20)), "20");
  EXPECT_EQ(set.get_ticks(entity(30)), (ComponentTicks{Tick{30}, Tick{30}}));
  EXPECT_EQ(Tracked::live, 2);

  EXPECT_TRUE(set.remove(entity(20)));  // now the last entry
  EXPECT_EQ(text_of(set, entity(30)), "30");
  EXPECT_EQ(Tracked::live, 1);
  // Entities are keyed by row index: another generation finds the same value.
  EXPECT_TRUE(set.contains(entity(30, 4)));
}

TEST_F(EcsComponentSparseSet, SparseListGrowsToTheLargestRow) {
  set.insert(entity(1000), Tracked(), Tick{});
  // The list is indexed directly by row, so row 1000 needs 1001 entries even though just one value
  // is stored.
  EXPECT_EQ(set.sparse_len(), 1001u);
  EXPECT_FALSE(set.contains(entity(999)));
  EXPECT_FALSE(set.contains(entity(1001)));
  EXPECT_EQ(set.get(entity(5000)), nullptr);
  EXPECT_EQ(set.get_added_tick(entity(5000)), nullptr);
  EXPECT_FALSE(set.get_with_ticks(entity(5000)));
}

TEST_F(EcsComponentSparseSet, OwningValuesSurviveGrowthAndAreDestroyedOnce) {
  for (std::uint32_t i = 0; i < 100; ++i) set.insert(entity(i), Tracked(std::to_string(i)), Tick{i});
  EXPECT_GE(set.capacity(), 100u);
  EXPECT_EQ(Tracked::live, 100);
  // Rows 0, 3, up to 99 make 34 removals, which leaves 66 of the 100 values.
  for (std::uint32_t i = 0; i < 100; i += 3) EXPECT_TRUE(set.remove(entity(i)));
  EXPECT_EQ(Tracked::live, 66);
  for (std::uint32_t i = 0; i < 100; ++i) {
    // A wrong answer stops the test here, before `text_of` would dereference null.
    ASSERT_EQ(set.contains(entity(i)), i % 3 != 0);
    if (i % 3 != 0) {
      EXPECT_EQ(text_of(set, entity(i)), std::to_string(i));
      EXPECT_EQ(*set.get_added_tick(entity(i)), Tick{i});
    }
  }

  Slot<Tracked> out;
  // 50 is not a multiple of 3, so it is still stored. The value moves into `out` and still counts
  // as live; only `out.destroy()` brings the count to 65.
  EXPECT_EQ(set.remove_and_forget(entity(50), out.ptr()), (ComponentTicks{Tick{50}, Tick{50}}));
  EXPECT_EQ(*out.get().text, "50");
  EXPECT_FALSE(set.remove_and_forget(entity(50), out.ptr()));
  out.destroy();
  EXPECT_EQ(Tracked::live, 65);
}

TEST(EcsComponentSparseSetValues, StringsBoxesAndZeroSizeValues) {
  testing::TestRegistry registry;
  // Starting at capacity 1 makes all three sets grow during the five insertions.
  ComponentSparseSet strings(registry.info(registry.add<std::string>(StorageType::SparseSet)), 1);
  ComponentSparseSet boxes(registry.info(registry.add<std::unique_ptr<int>>(StorageType::SparseSet)), 1);
  ComponentSparseSet markers(registry.info(registry.add<Marker>(StorageType::SparseSet)), 1);
  for (std::uint32_t i = 0; i < 5; ++i) {
    strings.insert(entity(i), std::string(40, char('a' + i)), Tick{});
    boxes.insert(entity(i), std::make_unique<int>(static_cast<int>(i)), Tick{});
    markers.insert(entity(i), Marker{}, Tick{});
  }
  for (ComponentSparseSet* set : {&strings, &boxes, &markers}) {
    // Removing 1 turns the dense order into 0, 4, 2, 3, and removing 4 then gives 0, 3, 2. The
    // string for entity 3, read below, has therefore been relocated by a removal.
    EXPECT_TRUE(set->remove(entity(1)));
    EXPECT_TRUE(set->remove(entity(4)));
  }
  EXPECT_EQ(*static_cast<std::string*>(strings.get(entity(3))), std::string(40, 'd'));
  EXPECT_EQ(**static_cast<std::unique_ptr<int>*>(boxes.get(entity(2))), 2);
  EXPECT_EQ(Marker::live, 3);
  markers.clear();
  EXPECT_EQ(Marker::live, 0);
}

TEST(EcsSparseSets, PrepareComponentMakesOneSetForSparseComponentsOnly) {
  testing::TestRegistry registry;
  const ComponentId in_table = registry.add<Position>(StorageType::Table);
  const ComponentId sparse = registry.add<Counted>(StorageType::SparseSet);
  Storages storages;
  storages.prepare_component(registry.info(in_table));
  EXPECT_TRUE(storages.sparse_sets.is_empty());
  // The one table is the empty table, which exists from the start; preparing a table component
  // adds neither a set nor a table.
  EXPECT_EQ(storages.tables.len(), 1u);

  storages.prepare_component(registry.info(sparse));
  ASSERT_EQ(storages.sparse_sets.len(), 1u);
  const ComponentSparseSet* set = storages.sparse_sets.get(sparse);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->capacity(), SparseSets::INITIAL_CAPACITY);
  EXPECT_EQ(SparseSets::INITIAL_CAPACITY, 64u);
  storages.sparse_sets.get_mut(sparse)->insert(entity(1), Counted(4), Tick{});

  // Preparing the component again must keep the existing set: the pointer is the same and the
  // stored value is still there.
  storages.prepare_component(registry.info(sparse));
  EXPECT_EQ(storages.sparse_sets.len(), 1u);
  EXPECT_EQ(storages.sparse_sets.get(sparse), set);
  EXPECT_EQ(set->len(), 1u);
  EXPECT_EQ(storages.sparse_sets.get(in_table), nullptr);

  std::vector<ComponentId> seen;
  for (auto [id, component_set] : storages.sparse_sets) {
    seen.push_back(id);
    EXPECT_EQ(component_set.len(), 1u);
  }
  EXPECT_EQ(seen, std::vector<ComponentId>{sparse});
  // The values go, but the sets remain registered, so the length stays at 1.
  storages.sparse_sets.clear_entities();
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(storages.sparse_sets.len(), 1u);
}

TEST(EcsSparseSets, CheckChangeTicksClampsEveryEntry) {
  testing::TestRegistry registry;
  SparseSets sets;
  ComponentSparseSet& set = sets.get_or_insert(registry.info(registry.add<Position>(StorageType::SparseSet)));
  set.insert(entity(0), Position{}, Tick{1});
  // The second insertion leaves the added tick at 1. At MAX_TICK_AGE + 3 that tick is too old and
  // is raised to 3, while the changed tick, one tick old, stays.
  set.insert(entity(0), Position{}, Tick{MAX_TICK_AGE + 2});
  sets.check_change_ticks(Tick{MAX_TICK_AGE + 3});
  EXPECT_EQ(set.get_ticks(entity(0)), (ComponentTicks{Tick{3}, Tick{MAX_TICK_AGE + 2}}));
}

}  // namespace sparse_set_test
}  // namespace kelvra_ecs
