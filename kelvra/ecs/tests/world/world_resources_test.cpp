/*
 * Checks how a World stores singleton values: inserting, initialising, borrowing, lending out for
 * a scope and removing them, and the added and changed ticks that go with each step. A test starts
 * with a new World, whose change tick is 1, and calls increment_change_tick between steps so that
 * the two ticks can differ. Owning values are followed through the shared Tracked::live count,
 * compared with a baseline taken in the same test. Failures are expected as Panic exceptions,
 * mostly matched on their whole text.
 */
#include "kelvra_ecs/world/world.hpp"

#include "support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/base/panic.hpp>

#include <stdexcept>
#include <string>
#include <thread>

namespace kelvra_ecs {
namespace world_resources_test {

using platform::base::Panic;
using testing::Tracked;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct Score {
  int value = 0;
};
struct Owned {
  Tracked tracked = Tracked("resource");
};
// Built from the world: registers a component and records its id.
struct Built {
  ComponentId seen;
  // Static, so the count outlives a single World; a test that reads it must set it to zero first.
  static inline int builds = 0;
  static Built from_world(World& world) {
    ++builds;
    // A type local to this function, so nothing else can have registered it: in a new world it
    // takes the next free component id.
    struct Registered {};
    return Built{world.register_component<Registered>()};
  }
};

// Stands where a message would carry the type's name, so the expected texts are the same whichever
// resource is asked for.
constexpr std::string_view NAME = "Enable the debug feature to see the name";

TEST(EcsWorldResources, InsertingTwiceReplacesTheValueAndKeepsTheAddedTick) {
  World world;
  // Read after the World is built, so the differences below count just the values this test adds.
  const int live = Tracked::live;
  world.insert_resource(Owned{Tracked("first")});
  world.increment_change_tick();
  world.insert_resource(Owned{Tracked("second")});
  EXPECT_EQ(Tracked::live, live + 1);
  EXPECT_EQ(*world.resource<Owned>().tracked.text, "second");
  // Inserted at tick 1 and replaced at tick 2: added stays 1 and changed becomes 2. Without the
  // increment both would be 1 and a reset of the added tick would go unseen.
  EXPECT_EQ(world.get_resource_change_ticks<Owned>(), (ComponentTicks{Tick{1}, Tick{2}}));
  EXPECT_TRUE(world.is_resource_added<Owned>());
  EXPECT_TRUE(world.contains_resource<Owned>());

  std::optional<Owned> removed = world.remove_resource<Owned>();
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed->tracked.text, "second");
  EXPECT_FALSE(world.contains_resource<Owned>());
  // Asking about an absent resource answers false instead of panicking, and a second removal gives
  // an empty optional.
  EXPECT_FALSE(world.is_resource_added<Owned>());
  EXPECT_FALSE(world.remove_resource<Owned>().has_value());
  // The removed value now belongs to the optional, so the live count falls back to the baseline
  // when that is reset.
  removed.reset();
  EXPECT_EQ(Tracked::live, live);
}

TEST(EcsWorldResources, InitBuildsFromTheWorldOnlyWhenAbsent) {
  World world;
  Built::builds = 0;
  const ComponentId id = world.init_resource<Built>();
  EXPECT_EQ(Built::builds, 1);
  // Built got its own id before from_world ran, so the component registered inside from_world is
  // the one right after it.
  EXPECT_EQ(world.resource<Built>().seen.value, id.value + 1);
  world.increment_change_tick();
  // The resource is present, so this returns the same id, builds nothing and leaves both ticks at
  // 1 although the change tick is 2.
  EXPECT_EQ(world.init_resource<Built>(), id);
  EXPECT_EQ(Built::builds, 1);
  EXPECT_EQ(world.get_resource_change_ticks<Built>(), (ComponentTicks{Tick{1}, Tick{1}}));

  world.init_resource<Score>();
  EXPECT_EQ(world.resource<Score>().value, 0);
  // Score was initialised at tick 2 just above, so this finds it and the 4 is written into the
  // stored value, as the last check shows.
  world.get_resource_or_init<Score>().value = 4;
  EXPECT_EQ(world.get_resource_change_ticks<Score>(), (ComponentTicks{Tick{2}, Tick{2}}));
  EXPECT_EQ(world.get_resource<Score>()->value, 4);
}

TEST(EcsWorldResources, MutableAccessMarksChangedAndAbsentResourcesAbort) {
  World world;
  world.insert_resource(Score{1});
  world.increment_change_tick();
  // At tick 2 the write through the returned handle moves changed from 1 to 2 and leaves added at
  // 1.
  world.get_resource_mut<Score>()->value = 2;
  EXPECT_EQ(world.get_resource_change_ticks<Score>(), (ComponentTicks{Tick{1}, Tick{2}}));
  EXPECT_TRUE(world.is_resource_changed<Score>());

  // The get_ form reports absence with a null pointer, while resource and resource_mut below panic
  // with the full hint.
  EXPECT_EQ(world.get_resource<Owned>(), nullptr);
  const std::string expected = fmt::format(
      "Requested resource {} does not exist in the `World`.\n"
      "                Did you forget to add it using `app.insert_resource` / `app.init_resource`?\n"
      "                Resources are also implicitly added via `app.add_message`,\n"
      "                and can be added by plugins.",
      NAME);
  EXPECT_THAT([&] { (void)world.resource_mut<Owned>(); }, ThrowsMessage<Panic>(StrEq(expected)));
  EXPECT_THAT([&] { (void)world.resource<Owned>(); }, ThrowsMessage<Panic>(StrEq(expected)));
}

TEST(EcsWorldResources, ScopeTakesTheValueOutAndPutsItBackWithItsTicks) {
  World world;
  world.insert_resource(Score{1});
  world.increment_change_tick();
  // The closure gets the value 1 while the world no longer holds it, so a nested scope on the same
  // type finds nothing. It adds 10 and returns 11 * 2 = 22, which resource_scope passes on.
  const int result = world.resource_scope<Score>([](World& inner, Score& score) {
    EXPECT_FALSE(inner.contains_resource<Score>());
    EXPECT_FALSE(inner.try_resource_scope<Score>([](World&, Score&) {}));
    score.value += 10;
    return score.value * 2;
  });
  EXPECT_EQ(result, 22);
  EXPECT_EQ(world.resource<Score>().value, 11);
  // Borrowing the value by reference counts as a write.
  EXPECT_EQ(world.get_resource_change_ticks<Score>(), (ComponentTicks{Tick{1}, Tick{2}}));

  // Through Mut, only a write marks it changed.
  world.increment_change_tick();
  // The change tick is 3 here. Reading through Mut leaves changed at 2; the write in the next
  // scope moves it to 3.
  world.resource_scope<Score>([](World&, Mut<Score> score) { EXPECT_EQ(score.get().value, 11); });
  EXPECT_EQ(world.get_resource_change_ticks<Score>(), (ComponentTicks{Tick{1}, Tick{2}}));
  world.resource_scope<Score>([](World&, Mut<Score> score) { score->value = 12; });
  EXPECT_EQ(world.get_resource_change_ticks<Score>(), (ComponentTicks{Tick{1}, Tick{3}}));

  // A closure taking the ticks may mark the value changed.
  world.increment_change_tick();
  // The ticks are lent by reference and put back with the value, so the 4 stored here is what the
  // world reports afterwards.
  world.resource_scope<Score>([](World& inner, Score&, ComponentTicks& ticks) { ticks.changed = inner.change_tick(); });
  EXPECT_EQ(world.get_resource_change_ticks<Score>(), (ComponentTicks{Tick{1}, Tick{4}}));
}

TEST(EcsWorldResources, ScopeOnAnAbsentResourceAbortsOrReportsAbsence) {
  World world;
  EXPECT_THAT([&] { world.resource_scope<Score>([](World&, Score&) {}); },
              ThrowsMessage<Panic>(StrEq(fmt::format("resource does not exist: {}", NAME))));
  // The try_ form returns an optional when the closure returns a value, and something testable as
  // a bool when the closure returns void.
  EXPECT_FALSE(world.try_resource_scope<Score>([](World&, Score&) { return 1; }).has_value());
  EXPECT_FALSE(world.try_resource_scope<Score>([](World&, Score&) {}));
}

TEST(EcsWorldResources, InsertingTheScopedResourceAbortsAtTheEndOfTheScope) {
  World world;
  const int live = Tracked::live;
  world.insert_resource(Owned{Tracked("scoped")});
  EXPECT_THAT(
      [&] { world.resource_scope<Owned>([](World& inner, Owned&) { inner.insert_resource(Owned{Tracked("new")}); }); },
      ThrowsMessage<Panic>(StrEq(fmt::format(
          "Resource `{}` was inserted during a call to World::resource_scope.\n"
          "This is not allowed as the original resource is reinserted to the world after the closure is invoked.",
          NAME))));
  // When the closure ends normally, the value it inserted stays and the one taken out is
  // destroyed, which leaves one live Tracked.
  EXPECT_EQ(*world.resource<Owned>().tracked.text, "new");
  EXPECT_EQ(Tracked::live, live + 1);
}

TEST(EcsWorldResources, APanicInsideTheScopeRestoresTheValueAndItsTicks) {
  World world;
  const int live = Tracked::live;
  world.insert_resource(Owned{Tracked("kept")});
  world.increment_change_tick();
  (void)world.get_resource_mut<Owned>();
  // The mutable access at tick 2 made the ticks {1, 2}. Being unequal, they show that the old
  // ticks come back rather than new ones being stamped.
  const std::optional<ComponentTicks> before = world.get_resource_change_ticks<Owned>();
  ASSERT_EQ(before, (ComponentTicks{Tick{1}, Tick{2}}));

  // With reinsert true, the closure inserts a rival value before it panics. The original must
  // still win, and the rival must be destroyed, so the count stays at live + 1 in both rounds.
  for (const bool reinsert : {false, true}) {
    SCOPED_TRACE(reinsert);
    EXPECT_THROW(world.resource_scope<Owned>([&](World& inner, Owned& value) {
      *value.tracked.text = "kept";
      if (reinsert) inner.insert_resource(Owned{Tracked("inserted")});
      platform::base::panic("closure failed");
    }),
                 Panic);
    ASSERT_TRUE(world.contains_resource<Owned>());
    EXPECT_EQ(*world.resource<Owned>().tracked.text, "kept");
    EXPECT_EQ(world.get_resource_change_ticks<Owned>(), before);
    EXPECT_EQ(Tracked::live, live + 1);
  }

  // Any exception, not only a panic, and through try_resource_scope too.
  EXPECT_THROW(world.try_resource_scope<Owned>([](World&, Owned&) -> int { throw std::runtime_error("other"); }),
               std::runtime_error);
  EXPECT_TRUE(world.contains_resource<Owned>());
  EXPECT_EQ(world.get_resource_change_ticks<Owned>(), before);
}

TEST(EcsWorldResources, NonSendResourcesLiveInTheirOwnStore) {
  World world;
  world.insert_non_send_resource(Score{3});
  EXPECT_TRUE(world.contains_non_send<Score>());
  EXPECT_FALSE(world.contains_resource<Score>());
  EXPECT_EQ(world.get_non_send_resource<Score>()->value, 3);
  world.get_non_send_resource_mut<Score>()->value = 4;
  // A non-send resource may be read just on the thread that owns it, so the same call panics from
  // another thread. The join keeps the two threads from using the world at once.
  std::thread([&] {
    EXPECT_THROW((void)world.get_non_send_resource<Score>(), Panic);
  }).join();
  EXPECT_EQ(world.remove_non_send_resource<Score>()->value, 4);
  EXPECT_FALSE(world.contains_non_send<Score>());

  // The value is gone, but the type stays registered as non-send, so inserting it as an ordinary
  // resource is still refused.
  EXPECT_THAT([&] { world.insert_resource(Score{1}); },
              ThrowsMessage<Panic>(StrEq(fmt::format(
                  "Send resource {} initialized as non_send. It may have been inserted via "
                  "World::insert_non_send_resource by accident. Try using World::insert_resource instead.",
                  NAME))));
  world.init_non_send_resource<Owned>();
  EXPECT_TRUE(world.contains_non_send<Owned>());
  (void)world.remove_non_send_resource<Owned>();
}

}  // namespace world_resources_test
}  // namespace kelvra_ecs
