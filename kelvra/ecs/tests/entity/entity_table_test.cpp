#include "kelvra_ecs/entity/entity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace {

Entity at(std::uint32_t index, std::uint32_t generation = 0) {
  return Entity::from_index(index, EntityGeneration{generation});
}

std::vector<Entity> members_of(const EntityHashSet& set) { return {set.begin(), set.end()}; }

using Entries = std::vector<std::pair<Entity, std::string>>;
Entries entries(const EntityHashMap<std::string>& map) { return {map.begin(), map.end()}; }

// Rows as a World hands them out and as they come back: in order, reversed, strided, several
// generations of one row, rows far from each other.
struct Pattern {
  const char* name;
  std::vector<Entity> entities;
};

std::vector<Pattern> patterns() {
  constexpr std::uint32_t COUNT = 20'000;
  std::vector<Pattern> out;
  out.reserve(6);
  auto& in_order = out.emplace_back(Pattern{"in order", {}}).entities;
  for (std::uint32_t i = 0; i < COUNT; ++i) in_order.push_back(at(i));
  auto& reversed = out.emplace_back(Pattern{"reversed", {}}).entities;
  for (std::uint32_t i = COUNT; i-- > 0;) reversed.push_back(at(i));
  auto& strided = out.emplace_back(Pattern{"strided", {}}).entities;
  for (std::uint32_t i = 0; i < COUNT; ++i) strided.push_back(at(i * 256));
  auto& generations = out.emplace_back(Pattern{"generations", {}}).entities;
  for (std::uint32_t i = 0; i < COUNT; ++i) generations.push_back(at(i / 4, i % 4));
  auto& far = out.emplace_back(Pattern{"far rows", {}}).entities;
  far.push_back(PLACEHOLDER);
  far.push_back(at(NotIndex32<EntityRowTag>::MAX_INDEX - 1));
  for (std::uint32_t i = 0; i < 1000; ++i) far.push_back(at((1u << 30) + i * 977, i % 3));
  for (std::uint32_t i = 0; i < 1000; ++i) far.push_back(at(i * 4'000'037u));
  auto& shuffled = out.emplace_back(Pattern{"shuffled", in_order}).entities;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937{3});
  return out;
}

TEST(EntityTable, HoldsEveryPatternInInsertionOrderAndFindsNothingElse) {
  for (const Pattern& pattern : patterns()) {
    SCOPED_TRACE(pattern.name);
    std::vector<Entity> unique;
    std::unordered_set<std::uint64_t> held;
    EntityHashSet set;
    for (const Entity entity : pattern.entities) {
      if (set.insert(entity).second) unique.push_back(entity);
      held.insert(entity.to_u64());
    }
    EXPECT_EQ(held.size(), unique.size());
    EXPECT_EQ(set.size(), unique.size());
    EXPECT_EQ(members_of(set), unique);
    for (const Entity entity : unique) {
      ASSERT_TRUE(set.contains(entity)) << fmt::format("{}", entity);
      ASSERT_EQ(*set.find(entity), entity);
      // The same row in a generation not inserted, and a row nobody holds.
      const Entity successor = at(entity.index(), entity.generation.value + 7);
      ASSERT_FALSE(set.contains(successor)) << fmt::format("{}", successor);
      const Entity elsewhere = at(entity.index() ^ 0x4000'0000u);
      ASSERT_EQ(set.contains(elsewhere), held.contains(elsewhere.to_u64())) << fmt::format("{}", elsewhere);
    }
    EXPECT_FALSE(set.insert(unique.front()).second);
    EXPECT_EQ(set.size(), unique.size());

    // Filled from another table's order, and that one's order once more: the same members, the
    // same order.
    EntityHashSet refilled(set.begin(), set.end());
    EXPECT_EQ(members_of(refilled), unique);
    EntityHashSet again;
    for (const Entity entity : refilled) again.insert(entity);
    EXPECT_EQ(members_of(again), unique);
    EXPECT_EQ(again, set);
  }
}

TEST(EntityTable, KeepsTwoGenerationsOfOneRowApart) {
  EntityHashMap<int> map;
  map[at(5, 0)] = 1;
  map[at(5, 1)] = 2;
  map[at(5, 9)] = 3;
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(at(5, 0)), 1);
  EXPECT_EQ(map.at(at(5, 1)), 2);
  EXPECT_EQ(map.at(at(5, 9)), 3);
  EXPECT_FALSE(map.contains(at(5, 2)));

  // Removing the middle, the newest and the oldest of the row's chain.
  EXPECT_EQ(map.erase(at(5, 1)), 1u);
  EXPECT_FALSE(map.contains(at(5, 1)));
  EXPECT_EQ(map.at(at(5, 0)), 1);
  EXPECT_EQ(map.at(at(5, 9)), 3);
  EXPECT_EQ(map.erase(at(5, 9)), 1u);
  EXPECT_EQ(map.at(at(5, 0)), 1);
  EXPECT_EQ(map.erase(at(5, 1)), 0u);
  EXPECT_EQ(map.erase(at(5, 0)), 1u);
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.contains(at(5, 0)));
  EXPECT_THROW((void)map.at(at(5, 0)), std::out_of_range);
}

TEST(EntityTable, FarRowsAreAbsentWithoutPagesAndFoundOnceInserted) {
  EntityHashSet set;
  for (const Entity far : {PLACEHOLDER, at(1u << 30), at(0xFFFF'FFFDu), at(0)}) {
    EXPECT_FALSE(set.contains(far));
  }
  set.insert(at(3));
  set.insert(PLACEHOLDER);
  set.insert(at(1u << 30, 2));
  EXPECT_TRUE(set.contains(PLACEHOLDER));
  EXPECT_TRUE(set.contains(at(1u << 30, 2)));
  EXPECT_FALSE(set.contains(at(1u << 30)));
  EXPECT_FALSE(set.contains(at((1u << 30) + 1, 2)));
  EXPECT_FALSE(set.contains(at(0xFFFF'FFFDu)));
  // Rows filling the directory up to a far page take that page over.
  for (std::uint32_t i = 0; i < 200'000; ++i) set.insert(at(i * 64));
  EXPECT_TRUE(set.contains(at(3)));
  EXPECT_TRUE(set.contains(PLACEHOLDER));
  EXPECT_TRUE(set.contains(at(1u << 30, 2)));
  EXPECT_EQ(set.size(), 200'003u);
}

// Removals while iterating: every member is seen once, and what is left is what was kept.
TEST(EntityTable, ErasesWhileIterating) {
  EntityHashMap<std::string> map;
  for (std::uint32_t i = 0; i < 1000; ++i) map.emplace(at(i, i % 2), std::to_string(i));

  // The one being visited.
  std::vector<std::uint32_t> seen;
  for (auto it = map.begin(); it != map.end();) {
    seen.push_back(it->first.index());
    if (it->first.index() % 3 == 0) {
      map.erase(it++);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(map.size(), 666u);

  // Ones not visited yet, the one after each visited: a removed one is never seen.
  std::vector<Entity> order;
  for (const auto& entry : map) order.push_back(entry.first);
  std::vector<Entity> expected_seen;
  std::vector<bool> removed(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (removed[i]) continue;
    expected_seen.push_back(order[i]);
    if (i + 1 < order.size()) removed[i + 1] = true;
  }
  std::vector<Entity> seen_ahead;
  for (auto it = map.begin(); it != map.end(); ++it) {
    seen_ahead.push_back(it->first);
    const auto next = std::find(order.begin(), order.end(), it->first) + 1;
    if (next != order.end()) map.erase(*next);
  }
  EXPECT_EQ(seen_ahead, expected_seen);
  EXPECT_EQ(map.size(), expected_seen.size());
  for (const auto& [entity, text] : map) EXPECT_EQ(text, std::to_string(entity.index()));

  const std::size_t odd = static_cast<std::size_t>(
      std::count_if(map.begin(), map.end(), [](const auto& entry) { return entry.first.index() % 2 == 1; }));
  const std::size_t before = map.size();
  EXPECT_EQ(entity_table::erase_if(map, [](const auto& entry) { return entry.first.index() % 2 == 1; }), odd);
  EXPECT_EQ(map.size(), before - odd);
  for (const auto& entry : map) EXPECT_EQ(entry.first.index() % 2, 0u);

  // Everything, the end taken once, as erase_if does.
  for (auto it = map.begin(), end = map.end(); it != end;) map.erase(it++);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.begin(), map.end());
}

// Random insertions and removals against a list of the live entries in insertion order: the
// table holds exactly those, in that order, through growth and the closing of holes; copies and
// moves keep the order.
TEST(EntityTable, FollowsAModelThroughChurnAndCopies) {
  std::mt19937 random{11};
  EntityHashMap<std::string> map;
  Entries model;
  for (int step = 0; step < 20'000; ++step) {
    const Entity entity = at(random() % 1000, random() % 3);
    const auto held =
        std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == entity; });
    if (random() % 5 < 3) {
      const auto [it, inserted] = map.try_emplace(entity, fmt::format("{}", entity));
      ASSERT_EQ(inserted, held == model.end());
      ASSERT_EQ(it->first, entity);
      if (inserted) model.emplace_back(entity, fmt::format("{}", entity));
    } else {
      ASSERT_EQ(map.erase(entity), held == model.end() ? 0u : 1u);
      if (held != model.end()) model.erase(held);
    }
    if (step % 5'000 == 0) {
      ASSERT_EQ(entries(map), model);
    }
  }
  ASSERT_EQ(entries(map), model);

  const EntityHashMap<std::string> copy = map;
  EXPECT_EQ(entries(copy), model);
  EXPECT_EQ(copy, map);
  EntityHashMap<std::string> moved = std::move(map);
  EXPECT_EQ(entries(moved), model);
  EntityHashMap<std::string> assigned;
  assigned[at(1)] = "x";
  assigned = copy;
  EXPECT_EQ(assigned, copy);
  moved.begin()->second = "changed";
  EXPECT_FALSE(moved == copy);
  swap(moved, assigned);
  EXPECT_EQ(moved, copy);
}

// Tables of a few entries are searched without a row index and get one when they grow: the
// entries, their order, lookups of other generations of their rows and removals hold across that
// step, taken with holes in the array and with the index kept through a clear. An emptied table,
// small or indexed, finds none of what it held.
TEST(EntityTable, SmallTablesKeepTheirEntriesAcrossTheIndexBeingBuilt) {
  constexpr std::size_t SMALL = EntityHashMap<int>::SMALL_CAPACITY;
  for (const std::size_t target : {std::size_t{3}, SMALL, SMALL + 1, 4 * SMALL}) {
    for (const bool with_holes : {false, true}) {
      SCOPED_TRACE(fmt::format("{} entries, {}", target, with_holes ? "holes" : "no holes"));
      EntityHashMap<int> map;
      std::vector<std::pair<Entity, int>> model;
      std::vector<Entity> ever;
      const auto check = [&] {
        ASSERT_EQ((std::vector<std::pair<Entity, int>>(map.begin(), map.end())), model);
        for (const auto& [entity, value] : model) {
          ASSERT_EQ(map.at(entity), value);
          ASSERT_FALSE(map.contains(at(entity.index(), entity.generation.value + 1000)));
        }
      };
      // Generations of each of a few rows; with holes, an entry removed after every third.
      for (int round = 0; round < 2; ++round) {
        for (std::uint32_t i = 0; model.size() < target; ++i) {
          const Entity entity = at(i % 5, i / 5);
          ASSERT_TRUE(map.try_emplace(entity, static_cast<int>(i)).second);
          model.emplace_back(entity, static_cast<int>(i));
          ever.push_back(entity);
          if (with_holes && i % 3 == 2) {
            ASSERT_EQ(map.erase(model[model.size() / 2].first), 1u);
            ASSERT_FALSE(map.contains(model[model.size() / 2].first));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2));
          }
          check();
        }
        clear_keeping_room(map);
        model.clear();
        check();
        for (const Entity entity : ever) ASSERT_FALSE(map.contains(entity)) << fmt::format("{}", entity);
        ASSERT_EQ(map.find(ever.front()), map.end());
      }
      if (target == 3) {
        EXPECT_LE(map.capacity(), SMALL);
      } else if (target > 2 * SMALL) {
        EXPECT_GT(map.capacity(), SMALL);
      }
    }
  }
}

TEST(EntityTable, MapInsertsAssignsAndCompares) {
  EntityHashMap<std::string> map{{at(1), "one"}, {at(2), "two"}};
  EXPECT_EQ(map.insert_or_assign(at(1), std::string("uno")).second, false);
  EXPECT_EQ(map.at(at(1)), "uno");
  EXPECT_EQ(map.insert_or_assign(at(3), std::string("three")).second, true);
  EXPECT_FALSE(map.try_emplace(at(2), "dos").second);
  EXPECT_EQ(map[at(2)], "two");
  EXPECT_TRUE(map[at(4)].empty());
  EXPECT_FALSE(map.emplace(std::pair<Entity, std::string>(at(3), "tres")).second);
  EXPECT_TRUE(
      map.emplace(std::piecewise_construct, std::forward_as_tuple(at(5)), std::forward_as_tuple(2, 'f'))
          .second);
  EXPECT_EQ(map.at(at(5)), "ff");
  EXPECT_EQ(map.count(at(5)), 1u);
  EXPECT_EQ(map.count(at(6)), 0u);

  EntityHashMap<std::string> reordered;
  for (auto it = map.begin(); it != map.end(); ++it) reordered.insert(*it);
  reordered.erase(at(1));
  EXPECT_FALSE(reordered == map);
  reordered.emplace(at(1), "uno");
  EXPECT_EQ(reordered, map);
  EXPECT_EQ(reordered.begin()->first, at(2));
}

// Both ways of emptying a table for the next frame: the member, and the general helper's erase of
// the whole range.
TEST(EntityTable, ClearKeepingRoomEmptiesAndKeepsStorage) {
  for (const bool by_range : {false, true}) {
    SCOPED_TRACE(by_range ? "erase of the whole range" : "clear_keeping_room");
    EntityHashSet set;
    for (std::uint32_t i = 0; i < 5000; ++i) set.insert(at(i, i % 2));
    const std::size_t room = set.capacity();
    if (by_range) {
      platform::base::clear_keeping_storage(set);
    } else {
      clear_keeping_room(set);
    }
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.capacity(), room);
    EXPECT_EQ(set.begin(), set.end());
    for (std::uint32_t i = 0; i < 5000; ++i) ASSERT_FALSE(set.contains(at(i, i % 2)));
    for (std::uint32_t i = 5000; i-- > 0;) set.insert(at(i));
    EXPECT_EQ(set.capacity(), room);
    EXPECT_EQ(set.size(), 5000u);
    EXPECT_EQ(*set.begin(), at(4999));
    EXPECT_TRUE(set.contains(at(0)));
    EXPECT_FALSE(set.contains(at(1, 1)));

    EXPECT_EQ(set.drain().size(), 5000u);
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(at(0)));
    set.clear();
    EXPECT_EQ(set.capacity(), 0u);
  }
}

// A value whose copies throw once a budget of copies is spent, counting the values alive; its text
// is long enough to live on the heap, so a lost value shows as a leak too.
struct CopyBudget {
  static inline int copies_left = 1 << 30;
  static inline int alive = 0;
  Entity entity;
  std::string text = std::string(40, 'x');

  explicit CopyBudget(Entity e) : entity(e) { ++alive; }
  CopyBudget(const CopyBudget& other) : entity(other.entity), text(other.text) {
    if (copies_left-- <= 0) throw std::runtime_error("copy refused");
    ++alive;
  }
  CopyBudget(CopyBudget&& other) noexcept : entity(other.entity), text(std::move(other.text)) { ++alive; }
  CopyBudget& operator=(const CopyBudget&) = default;
  ~CopyBudget() { --alive; }
};
struct CopyBudgetBits {
  static std::uint64_t bits(const CopyBudget& value) noexcept { return value.entity.to_u64(); }
};

// A copy that throws part-way frees every element and array it made, and an assignment whose copy
// throws leaves its target as it was (the sanitizers of the dev build check that nothing leaks).
TEST(EntityTable, CopiesThatThrowLeaveNothingBehind) {
  using Map = entity_table::Map<Entity, CopyBudget, EntityKeyBits>;
  using Set = entity_table::Set<CopyBudget, CopyBudgetBits>;
  {
    Map map;
    Set set;
    for (std::uint32_t i = 0; i < 100; ++i) {
      map.try_emplace(at(i * 300), at(i));  // rows on many pages
      set.emplace(at(i * 300));
    }
    Map map_target;
    Set set_target;
    map_target.try_emplace(at(7), at(7));
    set_target.emplace(at(7));
    const int before = CopyBudget::alive;

    for (const int allowed : {0, 50, 99}) {
      SCOPED_TRACE(allowed);
      CopyBudget::copies_left = allowed;
      EXPECT_THROW(Map copy(map), std::runtime_error);
      CopyBudget::copies_left = allowed;
      EXPECT_THROW(Set copy(set), std::runtime_error);
      EXPECT_EQ(CopyBudget::alive, before);

      CopyBudget::copies_left = allowed;
      EXPECT_THROW(map_target = map, std::runtime_error);
      CopyBudget::copies_left = allowed;
      EXPECT_THROW(set_target = set, std::runtime_error);
      EXPECT_EQ(CopyBudget::alive, before);
      ASSERT_EQ(map_target.size(), 1u);
      EXPECT_EQ(map_target.begin()->second.entity, at(7));
      ASSERT_EQ(set_target.size(), 1u);
      EXPECT_EQ(set_target.begin()->entity, at(7));
    }
    CopyBudget::copies_left = 1 << 30;
    map_target = map;
    set_target = set;
    EXPECT_EQ(map_target.size(), 100u);
    EXPECT_EQ(set_target.size(), 100u);
  }
  EXPECT_EQ(CopyBudget::alive, 0);
}

}  // namespace
}  // namespace kelvra_ecs
