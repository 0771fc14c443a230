#include "platform/base/hash.hpp"
#include "platform/base/pass_hash.hpp"

#include <platform/testing/rerun.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::base {
namespace hash_table_test {

template <class Table>
std::vector<typename Table::key_type> order_of(const Table& table) {
  std::vector<typename Table::key_type> keys;
  for (const auto& element : table) {
    if constexpr (requires { element.first; }) {
      keys.push_back(element.first);
    } else {
      keys.push_back(element);
    }
  }
  return keys;
}

std::string name_of(std::uint32_t i) { return "entity/" + std::to_string(i * 7919u % 10007u); }

// One history of insertions, removals and storage changes, long enough to grow the table
// several times and to leave tombstones behind.
void string_history(HashMap<std::string, int>& table) {
  for (std::uint32_t i = 0; i < 3000; ++i) table.emplace(name_of(i), static_cast<int>(i));
  for (std::uint32_t i = 0; i < 3000; i += 3) table.erase(name_of(i));
  table.reserve(5000);
  for (std::uint32_t i = 3000; i < 3500; ++i) table.try_emplace(name_of(i), 1);
  table.rehash(0);
  for (std::uint32_t i = 1; i < 3000; i += 3) table.erase(name_of(i));
}

void integer_history(HashSet<std::uint64_t>& table) {
  for (std::uint64_t i = 0; i < 2000; ++i) table.insert(i * 0x9E3779B9u);
  for (std::uint64_t i = 0; i < 2000; i += 2) table.erase(i * 0x9E3779B9u);
  for (std::uint64_t i = 5000; i < 5300; ++i) table.insert(i);
}

TEST(HashTable, SameHistoryIteratesInTheSameOrderInEveryTable) {
  // Tables at different addresses: heap blocks of different sizes in between, on the stack and
  // in a vector, so that nothing about where a table's storage lies can go unnoticed.
  std::vector<std::vector<char>> spacers;
  std::vector<std::unique_ptr<HashMap<std::string, int>>> maps;
  std::vector<std::unique_ptr<HashSet<std::uint64_t>>> sets;
  for (std::size_t i = 0; i < 6; ++i) {
    spacers.emplace_back(4096 * (i + 1) + 24 * i);
    maps.push_back(std::make_unique<HashMap<std::string, int>>());
    sets.push_back(std::make_unique<HashSet<std::uint64_t>>());
    string_history(*maps.back());
    integer_history(*sets.back());
  }
  const auto map_order = order_of(*maps.front());
  const auto set_order = order_of(*sets.front());
  ASSERT_EQ(map_order.size(), 1500u);
  ASSERT_EQ(set_order.size(), 1300u);
  for (std::size_t i = 1; i < maps.size(); ++i) {
    EXPECT_EQ(order_of(*maps[i]), map_order) << "map " << i;
    EXPECT_EQ(order_of(*sets[i]), set_order) << "set " << i;
  }

  // A copy iterates in its source's order, and so do a moved-to table and an assigned one; after
  // the same further steps they all still agree.
  HashMap<std::string, int> copy(*maps[1]);
  HashMap<std::string, int> assigned;
  assigned.emplace("replaced", 0);
  assigned = *maps[2];
  HashMap<std::string, int> moved(std::move(*maps[3]));
  HashMap<std::string, int> move_assigned;
  move_assigned = std::move(*maps[4]);
  for (auto* table : {maps[0].get(), &copy, &assigned, &moved, &move_assigned}) {
    EXPECT_EQ(order_of(*table), map_order);
    for (std::uint32_t i = 4000; i < 6000; ++i) table->insert_or_assign(name_of(i), 2);
    for (std::uint32_t i = 4000; i < 6000; i += 5) table->erase(name_of(i));
  }
  const auto later = order_of(*maps[0]);
  for (auto* table : {&copy, &assigned, &moved, &move_assigned}) EXPECT_EQ(order_of(*table), later);
  // Emptied (a large table gives its storage back) and filled again: the first fill's order.
  maps[0]->clear();
  string_history(*maps[0]);
  EXPECT_EQ(order_of(*maps[0]), map_order);
}

// A run of this test program with this variable set prints the orders of the two histories and
// ends before any test runs.
constexpr const char* ORDER_CHILD_VARIABLE = "PLATFORM_BASE_HASH_TABLE_PRINT_ORDER";

std::string printed_orders() {
  HashMap<std::string, int> map;
  string_history(map);
  HashSet<std::uint64_t> set;
  integer_history(set);
  std::string text;
  for (const std::string& key : order_of(map)) text += key + ",";
  text += "\n";
  for (const std::uint64_t key : order_of(set)) text += std::to_string(key) + ",";
  return text + "\n";
}

[[maybe_unused]] const bool order_child_ran = [] {
  if (std::getenv(ORDER_CHILD_VARIABLE) == nullptr) return false;
  // A few blocks of a size that depends on the process id shift where the tables' storage lies.
  std::vector<std::vector<char>> spacers;
  for (int i = 0; i < getpid() % 7; ++i) spacers.emplace_back(8192);
  std::fputs(printed_orders().c_str(), stdout);
  std::fflush(stdout);
  _exit(0);
}();

TEST(HashTable, SameHistoryIteratesInTheSameOrderInEveryRun) {
  const std::string here = printed_orders();
  EXPECT_EQ(platform::testing::rerun_this_program(ORDER_CHILD_VARIABLE), here);
  EXPECT_EQ(platform::testing::rerun_this_program(ORDER_CHILD_VARIABLE), here);
}

// Counts the equality tests of lookups. With the hasher below every full slot carries the same
// control bits, so a lookup compares keys with each full slot of every group it visits: the count
// is the length of the probe sequences.
struct SameTagHash {
  std::size_t operator()(std::uint64_t key) const noexcept {
    return FixedHash<std::uint64_t>{}(key) & ~std::size_t{0x7F};
  }
};
struct CountingEqual {
  std::size_t* count;
  bool operator()(std::uint64_t a, std::uint64_t b) const noexcept {
    ++*count;
    return a == b;
  }
};

TEST(HashTable, FillingATableFromALargerOneInItsOrderKeepsProbesShort) {
  std::size_t compares = 0;
  using Counted = HashSet<std::uint64_t, SameTagHash, CountingEqual>;
  Counted large(0, SameTagHash{}, CountingEqual{&compares});
  constexpr std::uint64_t COUNT = 1 << 15;
  for (std::uint64_t i = 0; i < COUNT; ++i) large.insert(i);
  // Filled one by one from scratch, and into storage reserved for half: both pass through
  // capacities below the source's while the elements arrive in the source's slot order.
  for (const std::size_t reserved : {std::size_t{0}, std::size_t{COUNT / 2}}) {
    Counted small(0, SameTagHash{}, CountingEqual{&compares});
    small.reserve(reserved);
    compares = 0;
    for (const std::uint64_t key : large) small.insert(key);
    EXPECT_EQ(small.size(), COUNT);
    // A short probe compares with a group or two; a pile-up compares with thousands.
    EXPECT_LT(compares / COUNT, 24u) << "reserved " << reserved;
  }
}

// The table against the standard one over a long mixed sequence: growth, tombstones, rebuilds,
// reservations, shrinking and clearing.
TEST(HashTable, AgreesWithTheStandardMapOverAMixedHistory) {
  HashMap<std::uint64_t, std::uint64_t> table;
  std::unordered_map<std::uint64_t, std::uint64_t> model;
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  for (int step = 0; step < 60000; ++step) {
    const std::uint64_t key = next() % 3000;
    switch (next() % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        EXPECT_EQ(table.erase(key), model.erase(key));
        break;
      case 5:
        if (step % 97 == 0) table.rehash(0);
        if (step % 89 == 0) table.reserve(next() % 4000);
        if (step % 4001 == 0) {
          table.clear();
          model.clear();
        }
        break;
      case 6: {
        auto found = table.find(key);
        ASSERT_EQ(found == table.end(), !model.contains(key));
        if (found != table.end()) {
          EXPECT_EQ(found->second, model.at(key));
        }
        break;
      }
      default:
        table.insert_or_assign(key, key + static_cast<std::uint64_t>(step));
        model.insert_or_assign(key, key + static_cast<std::uint64_t>(step));
    }
  }
  ASSERT_EQ(table.size(), model.size());
  std::size_t visited = 0;
  for (const auto& [key, value] : table) {
    ++visited;
    EXPECT_EQ(value, model.at(key));
  }
  EXPECT_EQ(visited, model.size());
  for (std::uint64_t key = 0; key < 3000; ++key) EXPECT_EQ(table.contains(key), model.contains(key)) << key;
}

// Every key hashes alike: lookups walk every group, absent keys still end.
TEST(HashTable, KeysThatAllCollideAreStillFoundAndMissed) {
  struct Constant {
    std::size_t operator()(int) const noexcept { return 42; }
  };
  HashSet<int, Constant> table;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(table.insert(i).second);
  for (int i = 0; i < 200; i += 2) table.erase(i);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(table.contains(i), i % 2 == 1) << i;
  EXPECT_FALSE(table.contains(1000));
  for (int i = 0; i < 200; i += 2) ASSERT_TRUE(table.insert(i).second);
  EXPECT_EQ(table.size(), 200u);
  // Keys held far along the sequence are found by insertions too, and not added again.
  for (int i = 0; i < 200; ++i) {
    const auto [position, inserted] = table.insert(i);
    EXPECT_FALSE(inserted) << i;
    EXPECT_EQ(*position, i);
    EXPECT_EQ(table.find(i), position);
  }
  EXPECT_EQ(table.size(), 200u);
}

// Growing moves the elements (those of larger storage in batches); each still takes the slot it
// would take were they inserted one by one in their old slots' order into storage of the new
// size. Keys share a few hashes, so that groups overflow and sequences run on into later groups;
// the counts cover small storage and larger storage of many batches and a part of one.
TEST(HashTable, GrowingPlacesTheElementsAsInsertingThemInOrderWould) {
  struct FewHashes {
    std::size_t operator()(std::uint64_t key) const noexcept { return FixedHash<std::uint64_t>{}(key % 37); }
  };
  using Few = HashSet<std::uint64_t, FewHashes>;
  for (const std::uint64_t count : {1u, 15u, 16u, 17u, 100u, 1000u, 1100u, 3001u}) {
    for (const bool spread : {false, true}) {
      Few grown;
      for (std::uint64_t i = 0; i < count; ++i) grown.insert(spread ? FixedHash<std::uint64_t>{}(i) : i);
      const auto before = order_of(grown);
      const std::size_t capacity = grown.capacity();
      grown.reserve(4 * count);
      ASSERT_GT(grown.capacity(), capacity);
      Few filled;
      filled.reserve(4 * count);
      ASSERT_EQ(filled.capacity(), grown.capacity());
      for (const std::uint64_t key : before) filled.insert(key);
      EXPECT_EQ(order_of(grown), order_of(filled)) << count << " spread " << spread;
      for (const std::uint64_t key : before) ASSERT_TRUE(grown.contains(key)) << key;
    }
  }
}

TEST(HashTable, SmallTablesFillEmptyAndFillAgain) {
  for (std::size_t count = 1; count <= 20; ++count) {
    HashSet<std::uint64_t> table;
    for (std::size_t round = 0; round < 3; ++round) {
      for (std::uint64_t i = 0; i < count; ++i) ASSERT_TRUE(table.insert(i + round).second);
      EXPECT_EQ(table.size(), count);
      EXPECT_EQ(order_of(table).size(), count);
      for (std::uint64_t i = 0; i < count; ++i) ASSERT_EQ(table.erase(i + round), 1u) << count;
      EXPECT_TRUE(table.empty());
      EXPECT_EQ(table.begin(), table.end());
    }
  }
}

TEST(HashTable, ErasingWhileIteratingVisitsEveryElementOnce) {
  HashMap<int, int> table;
  for (int i = 0; i < 1000; ++i) table[i] = i;
  std::vector<int> seen;
  for (auto it = table.begin(); it != table.end();) {
    seen.push_back(it->first);
    if (it->first % 3 != 0) {
      table.erase(it++);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(table.size(), 334u);
  EXPECT_EQ(erase_if(table, [](const auto& entry) { return entry.first % 2 == 0; }), 167u);
  for (const auto& [key, value] : table) EXPECT_EQ(key % 6, 3);
}

// Slot ranges that cut the storage into parts, at group edges or not, visit between them exactly
// what iteration visits, in its order: on an empty table, small tables whose one group ends in
// sentinels, and a grown table with tombstones.
TEST(HashTable, SlotRangesVisitTheElementsInIterationOrder) {
  std::vector<HashSet<std::uint64_t>> tables(4);
  for (std::uint64_t i = 0; i < 3; ++i) tables[1].insert(i * 77);
  for (std::uint64_t i = 0; i < 11; ++i) tables[2].insert(i);
  integer_history(tables[3]);
  for (const HashSet<std::uint64_t>& table : tables) {
    const std::size_t capacity = table.capacity();
    for (const std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{100}, capacity}) {
      SCOPED_TRACE(::testing::Message() << "capacity " << capacity << ", parts of " << step);
      std::vector<std::uint64_t> seen;
      for (std::size_t first = 0; first < capacity; first += std::max<std::size_t>(step, 1)) {
        const std::size_t last = std::min(capacity, first + std::max<std::size_t>(step, 1));
        table.for_each_in_slots(first, last, [&](std::uint64_t key) { seen.push_back(key); });
      }
      EXPECT_EQ(seen, order_of(table));
    }
    std::size_t empty_range = 0;
    table.for_each_in_slots(capacity / 2, capacity / 2, [&](std::uint64_t) { ++empty_range; });
    EXPECT_EQ(empty_range, 0u);
  }
}

// Counts live values so that a leak or a double end shows.
struct Live {
  static inline int count = 0;
  std::string text;
  explicit Live(std::string t) : text(std::move(t)) { ++count; }
  Live(const Live& other) : text(other.text) { ++count; }
  Live(Live&& other) noexcept : text(std::move(other.text)) { ++count; }
  Live& operator=(const Live&) = default;
  Live& operator=(Live&&) noexcept = default;
  ~Live() { --count; }
  friend bool operator==(const Live&, const Live&) = default;
};

// Throws from its constructor when its text says so.
struct Picky {
  explicit Picky(std::string_view text) : live(std::string(text)) {
    if (text == "refuse") throw std::runtime_error("refused");
  }
  Live live;
};

TEST(HashTable, ElementsAreMadeAndEndedExactlyOnce) {
  {
    HashMap<std::string, Live> table;
    for (int i = 0; i < 500; ++i) table.try_emplace(std::to_string(i), std::string(40, 'x'));
    for (int i = 0; i < 500; i += 2) table.erase(std::to_string(i));
    HashMap<std::string, Live> copy = table;
    EXPECT_EQ(copy, table);
    copy.begin()->second.text = "changed";
    EXPECT_NE(copy, table);
    HashMap<std::string, Live> moved = std::move(copy);
    EXPECT_EQ(Live::count, 500);
    moved.rehash(0);
    table.clear();
    EXPECT_EQ(Live::count, 250);

    // An element whose constructor throws leaves the table as it was, order and all.
    HashMap<std::string, Picky> picky;
    for (int i = 0; i < 100; ++i) picky.try_emplace(std::to_string(i), "fine");
    std::vector<std::string> before;
    for (const auto& entry : picky) before.push_back(entry.first);
    EXPECT_THROW(picky.try_emplace("new", "refuse"), std::runtime_error);
    EXPECT_EQ(picky.size(), 100u);
    EXPECT_FALSE(picky.contains("new"));
    std::vector<std::string> after;
    for (const auto& entry : picky) after.push_back(entry.first);
    EXPECT_EQ(after, before);
  }
  EXPECT_EQ(Live::count, 0);
}

TEST(HashTable, LooksUpBeforeMakingAnything) {
  HashMap<std::string, std::unique_ptr<int>> table;
  table.emplace("key", std::make_unique<int>(1));
  // Text keys are looked up as views; a present key takes nothing from the arguments.
  auto value = std::make_unique<int>(2);
  EXPECT_FALSE(table.emplace(std::string_view("key"), std::move(value)).second);
  EXPECT_FALSE(table.try_emplace("key", std::move(value)).second);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*table.at(std::string_view("key")), 1);
  EXPECT_TRUE(table.contains("key"));
  EXPECT_EQ(table.count(std::string_view("none")), 0u);
  EXPECT_THROW((void)table.at("none"), std::out_of_range);
  EXPECT_TRUE(table.try_emplace(std::string_view("other"), std::move(value)).second);
  EXPECT_EQ(value, nullptr);
  table["third"] = std::make_unique<int>(3);
  EXPECT_EQ(table.size(), 3u);

  HashSet<std::string> set;
  EXPECT_TRUE(set.insert("a").second);
  EXPECT_FALSE(set.emplace(std::string_view("a")).second);
  EXPECT_EQ(set.erase(std::string_view("a")), 1u);
}

TEST(HashTable, NodesMoveBetweenTables) {
  HashMap<std::string, std::unique_ptr<int>> from;
  from.emplace("a", std::make_unique<int>(1));
  from.emplace("b", std::make_unique<int>(2));
  auto node = from.extract("a");
  ASSERT_FALSE(node.empty());
  EXPECT_EQ(node.key(), "a");
  EXPECT_EQ(*node.mapped(), 1);
  EXPECT_EQ(from.size(), 1u);
  EXPECT_TRUE(from.extract("missing").empty());

  HashMap<std::string, std::unique_ptr<int>> to;
  auto placed = to.insert(std::move(node));
  EXPECT_TRUE(placed.inserted);
  EXPECT_EQ(*placed.position->second, 1);
  // A key already there sends the node back.
  to.emplace("b", std::make_unique<int>(20));
  auto refused = to.insert(from.extract(from.begin()));
  EXPECT_FALSE(refused.inserted);
  ASSERT_FALSE(refused.node.empty());
  EXPECT_EQ(*refused.node.mapped(), 2);
  EXPECT_EQ(*to.at("b"), 20);

  HashSet<std::string> names{"x", "y"};
  auto name = names.extract(names.find("x"));
  EXPECT_EQ(name.value(), "x");
  EXPECT_EQ(names.size(), 1u);
}

}  // namespace hash_table_test
}  // namespace platform::base
