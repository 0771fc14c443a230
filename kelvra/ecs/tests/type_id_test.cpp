#include "kelvra_ecs/type_id.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace type_id_test {

// Types no other test names, so their first use is here.
struct Distinct1 {};
struct Distinct2 {};
struct Distinct3 {};
template <std::size_t N>
struct Raced {};

TEST(EcsTypeId, DistinctTypesGetDistinctIndicesThatStayTheSame) {
  const TypeId ids[] = {type_id<Distinct1>(), type_id<Distinct2>(), type_id<Distinct3>()};
  std::set<std::size_t> values;
  for (const TypeId id : ids) values.insert(id.value);
  EXPECT_EQ(values.size(), 3u);
  EXPECT_EQ(type_id<Distinct1>(), ids[0]);
  EXPECT_EQ(type_id<Distinct2>(), ids[1]);
  EXPECT_EQ(type_id<Distinct3>(), ids[2]);
}

template <std::size_t... N>
std::vector<TypeId> raced_ids(std::index_sequence<N...>) {
  return {type_id<Raced<N>>()...};
}

// Threads released together make the first lookups of the same types: each
// type is handed exactly one index, so every thread sees the same ones.
TEST(EcsTypeId, FirstUseFromManyThreadsHandsOutOneIndexPerType) {
  constexpr std::size_t THREADS = 8;
  constexpr std::size_t TYPES = 64;
  std::atomic<std::size_t> ready{0};
  std::vector<std::vector<TypeId>> seen(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < THREADS) {
      }
      seen[t] = raced_ids(std::make_index_sequence<TYPES>());
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t t = 1; t < THREADS; ++t) EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
  EXPECT_EQ(raced_ids(std::make_index_sequence<TYPES>()), seen[0]);
  std::set<std::size_t> values;
  for (const TypeId id : seen[0]) values.insert(id.value);
  EXPECT_EQ(values.size(), TYPES);
}

}  // namespace type_id_test
}  // namespace kelvra_ecs
