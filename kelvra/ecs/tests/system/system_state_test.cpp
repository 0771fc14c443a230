/*
 * Exercises SystemState, which fetches system parameters outside a system while keeping a last run
 * between fetches. The tests write a resource between calls to get and read is_changed to see
 * which tick each fetch compares against. The last test shares one world between threads through
 * an UnsafeWorldCell and checks that their ticks never collide.
 */
#include "kelvra_ecs/system/system_state.hpp"
#include "kelvra_ecs/query/query_param.hpp"
#include "kelvra_ecs/system/param_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace system_state_test {

struct Counter {
  int value = 0;
};
struct Position {
  int x = 0;
};

// A member fetched from the set after `get` returned still sees the changes since the previous
// fetch, although the state's last run has moved on to this fetch's tick.
TEST(EcsSystemState, ParamSetMembersSeeChangesSinceThePreviousFetch) {
  World world;
  world.insert_resource(Counter{1});
  SystemState<ParamSet<Res<Counter>, ResMut<Counter>>> state(world);
  (void)state.get(world);
  // This write falls between the first and second fetch, so the second has to report it and the
  // third, with no write in between, must not.
  world.resource_mut<Counter>().value = 2;
  auto [set] = state.get(world);
  EXPECT_TRUE(set.p0().is_changed());
  auto [unchanged] = state.get(world);
  EXPECT_FALSE(unchanged.p0().is_changed());
}

TEST(EcsSystemState, MovedStateKeepsItsLastRunAndWorld) {
  World world;
  world.insert_resource(Counter{1});
  SystemState<Res<Counter>> first(world);
  (void)first.get(world);
  SystemState<Res<Counter>> moved(std::move(first));
  EXPECT_EQ(moved.world_id(), world.id());
  {
    // The inner block ends this binding's scope, which lets the name counter be declared again
    // below.
    auto [counter] = moved.get(world);
    EXPECT_FALSE(counter.is_changed()) << "the move must not restart the state";
  }
  world.resource_mut<Counter>().value = 2;
  auto [counter] = moved.get(world);
  EXPECT_TRUE(counter.is_changed());
  EXPECT_EQ(counter->value, 2);
}

// Several states fetch from one world on threads of their own, as systems of
// one world do while they read another: each fetch takes a tick of its own.
TEST(EcsSystemState, SharedWorldFetchesTakeDistinctTicks) {
  constexpr std::size_t THREADS = 4;
  constexpr std::size_t FETCHES = 200;
  World world;
  world.insert_resource(Counter{7});
  for (int x = 0; x < 10; ++x) world.spawn(Position{x});
  using State = SystemState<SystemChangeTick, Res<Counter>, Query<const Position&>>;
  std::vector<std::unique_ptr<State>> states;
  for (std::size_t i = 0; i < THREADS; ++i) states.push_back(std::make_unique<State>(world));
  const Tick start = world.change_tick();

  const UnsafeWorldCell cell = world.as_unsafe_world_cell();
  // Both vectors get their full size before a thread starts, and thread i touches element i alone,
  // so no lock is needed.
  std::vector<std::vector<std::uint32_t>> ticks(THREADS);
  std::vector<int> sums(THREADS, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      for (std::size_t n = 0; n < FETCHES; ++n) {
        // A failed validation ends the thread early, which shows after the join as a tick list
        // shorter than FETCHES.
        if (!states[i]->validate_param_unsafe(cell)) return;
        auto [tick, counter, positions] = states[i]->get_unsafe(cell);
        ticks[i].push_back(tick.this_run().tick);
        const int bonus = counter->value;
        int& sum = sums[i];
        positions.for_each([&sum, bonus](const Position& p) { sum += p.x + bonus; });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(world.change_tick().tick, start.tick + THREADS * FETCHES);
  std::vector<std::uint32_t> all;
  for (std::size_t i = 0; i < THREADS; ++i) {
    ASSERT_EQ(ticks[i].size(), FETCHES);
    EXPECT_TRUE(std::is_sorted(ticks[i].begin(), ticks[i].end()));
    // One fetch adds the positions 0 to 9, which make 45, plus the counter's 7 for each of ten
    // entities, which makes 70. That is 115 a fetch and 23000 over 200 fetches.
    EXPECT_EQ(sums[i], static_cast<int>(FETCHES) * (45 + 70));
    all.insert(all.end(), ticks[i].begin(), ticks[i].end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "two fetches shared a tick";
  EXPECT_EQ(all.front(), start.tick);
  // A fetch runs at the tick the world held before advancing it, so 800 fetches use start to start
  // + 799 and leave the world at start + 800.
  EXPECT_EQ(all.back(), start.tick + THREADS * FETCHES - 1);
}

}  // namespace system_state_test
}  // namespace kelvra_ecs
