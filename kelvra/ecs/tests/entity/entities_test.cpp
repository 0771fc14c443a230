/*
 * Tests the allocator that hands out entity ids, each a row plus a generation that tells reuses of
 * the row apart. Rows come from alloc directly, or from reserve_entity, which works on a const
 * object from several threads and leaves the rows pending until flush creates or claims them and
 * asks a callback for their placement. Freed rows go on a list that both paths draw from, last
 * freed first. The later tests push generations, ticks, the row limit and the reservation cursor
 * to their edges.
 */
#include "kelvra_ecs/entity/entities.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace kelvra_ecs {

// Reaches the allocator's limits without billions of rows.
struct EntitiesTestAccess {
  static void set_row_limit(Entities& entities, std::uint32_t limit) { entities.row_limit_ = limit; }
  // Overwrites the cursor without touching the rows, so it suits tests that go on to check the
  // cursor alone.
  static void set_cursor(Entities& entities, std::int64_t cursor) { entities.reserve_cursor_.store(cursor); }
  static std::int64_t cursor(const Entities& entities) { return entities.reserve_cursor_.load(); }
};

namespace entities_test {

// The row limit is exclusive: with a limit of 3, rows 0 to 2 are handed out and row 3 is refused.
// A placeholder sitting exactly on the limit therefore cannot clash with a real entity.
static_assert(Entities::MAX_ROWS == PLACEHOLDER.index(), "the placeholder's row is never handed out");

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Generation 0 is what a row has the first time it is handed out, so id(3) is the first entity of
// row 3 and id(3, 1) the one after a single free.
Entity id(std::uint32_t index, std::uint32_t generation = 0) {
  return Entity::from_index(index, EntityGeneration{generation});
}

// The archetype and table are fixed while both positions equal the row, so a test can recompute
// the expected placement from an id alone.
EntityPlacement placement_at(std::uint32_t row) {
  return EntityPlacement{ArchetypeId{1}, ArchetypeSlot::from_index(row), TableId{2}, TableRow::from_index(row)};
}

// Catches just Panic; other exceptions pass through and fail the test. The marker text returned
// when nothing is thrown makes a missing panic show up in the comparison.
template <class F>
std::string panic_message(F&& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

class EcsEntities : public ::testing::Test {
 protected:
  // Allocates `count` rows and gives each a placement.
  void alloc_placed(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const Entity e = entities.alloc();
      // Uses the row that alloc returned rather than i, because alloc may hand back a freed row.
      // Without a placement, get would report nothing for the entity.
      entities.set(e.row, placement_at(e.index()));
    }
  }

  // Flushes, recording the order and ids of the callbacks, and places each.
  std::vector<Entity> flush(Tick tick = Tick{7}) {
    std::vector<Entity> seen;
    entities.flush(
        [&](Entity e, std::optional<EntityPlacement>& placement) {
          EXPECT_FALSE(placement.has_value());
          seen.push_back(e);
          // Filling in the placement is what makes get answer for the entity after the flush.
          placement = placement_at(e.index());
        },
        tick);
    return seen;
  }

  Entities entities;
};

TEST_F(EcsEntities, AllocFreeAndReuseBumpsGeneration) {
  EXPECT_EQ(entities.alloc(), id(0));
  EXPECT_EQ(entities.alloc(), id(1));
  entities.set(EntityRow::from_index(0), placement_at(0));

  const auto freed = entities.free(id(0));
  ASSERT_TRUE(freed.has_value());
  EXPECT_EQ(*freed, placement_at(0));
  EXPECT_FALSE(entities.contains(id(0)));
  // A bumped free row answers for its next id before it is handed out again.
  EXPECT_TRUE(entities.contains(id(0, 1)));
  // contains compares the generation, while get also needs a placement, which a free row does not
  // have.
  EXPECT_FALSE(entities.get(id(0, 1)).has_value());
  // len leaves out free rows, whereas total_count further down counts both rows.
  EXPECT_EQ(entities.len(), 1u);

  EXPECT_EQ(entities.alloc(), id(0, 1));
  EXPECT_FALSE(entities.contains(id(0)));
  EXPECT_TRUE(entities.contains(id(0, 1)));
  EXPECT_EQ(entities.total_count(), 2u);
}

// After the first free, row 1 is at generation 1, so a second free with generation 0 no longer
// matches. If it were accepted, the row would be on the free list twice and the second alloc would
// return row 1 again instead of row 2.
TEST_F(EcsEntities, FreeingAStaleIdChangesNothing) {
  alloc_placed(2);
  ASSERT_TRUE(entities.free(id(1)).has_value());
  EXPECT_FALSE(entities.free(id(1)).has_value());
  EXPECT_FALSE(entities.free(id(0, 5)).has_value());
  EXPECT_EQ(entities.get(id(0)), placement_at(0));
  EXPECT_FALSE(entities.needs_flush());
  // Row 1 was put back once only.
  EXPECT_EQ(entities.alloc(), id(1, 1));
  EXPECT_EQ(entities.alloc(), id(2));
}

TEST_F(EcsEntities, FreedRowsAreReusedLastFreedFirst) {
  alloc_placed(10);
  entities.free(id(3));
  entities.free(id(7));
  EXPECT_EQ(entities.alloc(), id(7, 1));
  EXPECT_EQ(entities.alloc(), id(3, 1));
  EXPECT_EQ(entities.alloc(), id(10));
}

TEST_F(EcsEntities, FreeOfANeverAllocatedRowAborts) {
  alloc_placed(2);
  // A row that does not exist is a panic, unlike a stale generation, which just returns nothing.
  EXPECT_EQ(panic_message([&] { (void)entities.free(id(5)); }),
            "index out of bounds: the len is 2 but the index is 5");
}

TEST_F(EcsEntities, BrandNewReservationsAreContainedAndFlushedInOrder) {
  alloc_placed(10);
  const Entity a = entities.reserve_entity();
  const Entity b = entities.reserve_entity();
  const Entity c = entities.reserve_entity();
  EXPECT_EQ(a, id(10));
  EXPECT_EQ(b, id(11));
  EXPECT_EQ(c, id(12));
  for (Entity e : {a, b, c}) EXPECT_TRUE(entities.contains(e)) << fmt::format("{}", e);
  // Row 13 would be next, but nobody has reserved it; a reserved new row is contained at
  // generation 0 and no other.
  EXPECT_FALSE(entities.contains(id(13)));
  EXPECT_FALSE(entities.contains(id(10, 1)));
  EXPECT_FALSE(entities.get(a).has_value());
  EXPECT_TRUE(entities.needs_flush());
  // Counts the 10 existing rows plus the 3 pending ones, before any of the latter exist.
  EXPECT_EQ(entities.total_prospective_count(), 13u);

  EXPECT_THAT(flush(Tick{42}), ElementsAre(id(10), id(11), id(12)));
  EXPECT_EQ(EntitiesTestAccess::cursor(entities), 0);
  EXPECT_FALSE(entities.needs_flush());
  EXPECT_EQ(entities.total_count(), 13u);
  EXPECT_EQ(entities.get(b), placement_at(11));
  EXPECT_EQ(entities.meta(12)->spawned_or_despawned, Tick{42});
  EXPECT_EQ(entities.alloc(), id(13));
}

TEST_F(EcsEntities, ReservationsTakeFreeRowsBackwardsThenBrandNewOnes) {
  alloc_placed(10);
  entities.free(id(3));
  entities.free(id(7));

  EXPECT_EQ(entities.reserve_entity(), id(7, 1));
  EXPECT_EQ(entities.reserve_entity(), id(3, 1));
  EXPECT_EQ(entities.reserve_entity(), id(10));
  for (Entity e : {id(7, 1), id(3, 1), id(10)}) EXPECT_TRUE(entities.contains(e));

  // New rows first, then the reserved spare rows in list order.
  EXPECT_THAT(flush(Tick{9}), ElementsAre(id(10), id(3, 1), id(7, 1)));
  EXPECT_FALSE(entities.needs_flush());
  EXPECT_EQ(entities.len(), 11u);
  EXPECT_EQ(entities.get(id(3, 1)), placement_at(3));
  EXPECT_EQ(entities.meta(7)->spawned_or_despawned, Tick{9});
  EXPECT_EQ(entities.alloc(), id(11));
}

// The flush handles new row 2 first and then panics on spare row 1. By then both count as handed
// out: a second flush has nothing to do, and alloc goes on to row 3 instead of returning row 1
// again.
TEST_F(EcsEntities, APanickingPlacementCallbackLeavesNoRowReservedTwice) {
  alloc_placed(2);
  entities.free(id(1));
  (void)entities.reserve_entity();  // spare row 1
  (void)entities.reserve_entity();  // brand-new row 2
  EXPECT_THROW(entities.flush(
                   [](Entity e, std::optional<EntityPlacement>&) {
                     if (e.index() == 1) platform::base::panic("placement failed");
                   },
                   Tick{3}),
               platform::base::Panic);
  EXPECT_FALSE(entities.needs_flush());
  EXPECT_EQ(entities.total_count(), 3u);
  EXPECT_TRUE(flush().empty());
  EXPECT_EQ(entities.total_count(), 3u);
  EXPECT_EQ(entities.alloc(), id(3));
}

// The free list is 0, 2 and the reservation takes 2 from its end. The flush must remove that one
// entry and keep row 0 for the next alloc.
TEST_F(EcsEntities, PartialReservationOfFreeRowsLeavesTheRestFree) {
  alloc_placed(4);
  entities.free(id(0));
  entities.free(id(2));
  EXPECT_EQ(entities.reserve_entity(), id(2, 1));
  EXPECT_THAT(flush(), ElementsAre(id(2, 1)));
  EXPECT_EQ(entities.alloc(), id(0, 1));
  EXPECT_EQ(entities.alloc(), id(4));
}

TEST_F(EcsEntities, ConcurrentReservationsAreDistinct) {
  alloc_placed(64);
  // Leaves 32 free rows, so the 2000 reservations use up the free list and continue into 1968 new
  // rows while the threads compete.
  for (std::uint32_t i = 0; i < 64; i += 2) entities.free(id(i));

  constexpr int THREADS = 4;
  constexpr int PER_THREAD = 500;
  std::vector<std::vector<Entity>> reserved(THREADS);
  {
    // A jthread joins when destroyed, so the end of this block guarantees that all threads are
    // done before the lists are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        const Entities& shared = entities;
        // Each thread appends to its own list and the outer vector is never resized, so the lists
        // need no lock.
        for (int i = 0; i < PER_THREAD; ++i) reserved[t].push_back(shared.reserve_entity());
      });
    }
  }
  std::vector<std::uint32_t> rows;
  for (const auto& list : reserved) {
    for (Entity e : list) {
      EXPECT_TRUE(entities.contains(e));
      rows.push_back(e.index());
    }
  }
  std::sort(rows.begin(), rows.end());
  // Compares rows rather than whole ids, so the same row given out under two generations would
  // fail too.
  EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end());
  EXPECT_EQ(flush().size(), static_cast<std::size_t>(THREADS * PER_THREAD));
  EXPECT_EQ(entities.len(), 32u + THREADS * PER_THREAD);
  for (const auto& list : reserved) {
    for (Entity e : list) EXPECT_EQ(entities.get(e), placement_at(e.index()));
  }
}

TEST_F(EcsEntities, GenerationWrapWarnsAndKeepsTheRowUsable) {
  alloc_placed(3);
  entities.free(id(2));
  // Freeing left row 2 at generation 1; adding 4294967294 brings it to 4294967295, the largest
  // 32-bit value, so the next free wraps to 0.
  ASSERT_TRUE(entities.reserve_generations(2, 4'294'967'294u));
  const Entity last = entities.alloc();
  ASSERT_EQ(last, id(2, 4'294'967'295u));

  // Starts after the setup so that the single record expected is the one from the wrapping free.
  platform::log::CaptureLogs logs;
  ASSERT_TRUE(entities.free(last).has_value());
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::log::Level::Warn);
  EXPECT_EQ(records[0].target, "kelvra_ecs::entity");
  EXPECT_EQ(records[0].message, "Entity(2) generation wrapped on Entities::free, aliasing may occur");
  EXPECT_EQ(entities.alloc(), id(2, 0));
}

TEST_F(EcsEntities, ReserveGenerationsOnlyOnFreeRows) {
  alloc_placed(2);
  EXPECT_FALSE(entities.reserve_generations(0, 3));  // placed
  EXPECT_FALSE(entities.reserve_generations(9, 3));  // missing
  entities.free(id(1));
  EXPECT_TRUE(entities.reserve_generations(1, 3));
  // The free moved row 1 to generation 1 and the call added 3, so just generation 4 is accepted
  // now.
  EXPECT_FALSE(entities.contains(id(1, 1)));
  EXPECT_TRUE(entities.contains(id(1, 4)));
  EXPECT_EQ(entities.alloc(), id(1, 4));
}

TEST_F(EcsEntities, GetNeedsMatchingGenerationAndPlacement) {
  alloc_placed(1);
  const Entity unplaced = entities.alloc();
  EXPECT_EQ(entities.get(id(0)), placement_at(0));
  EXPECT_FALSE(entities.get(id(0, 1)).has_value());
  EXPECT_FALSE(entities.get(unplaced).has_value());
  EXPECT_FALSE(entities.get(id(5)).has_value());
  // A row built from the raw value 0 is not the row that from_index(0) gives: id(0) is live here,
  // yet this entity is not contained.
  EXPECT_FALSE(entities.contains(Entity{EntityRow{0}, EntityGeneration{0}}));
  entities.set(unplaced.row, std::nullopt);
  EXPECT_FALSE(entities.get(unplaced).has_value());
}

TEST_F(EcsEntities, TicksAreClampedAndClearForgetsEveryRow) {
  alloc_placed(2);
  entities.set_spawned_or_despawned(EntityRow::from_index(1), Tick{5});
  entities.check_change_ticks(Tick{4'000'000'000u});
  // Tick 5 is further back than MAX_TICK_AGE allows, so it is pulled up to exactly that distance
  // from the current tick.
  EXPECT_EQ(entities.meta(1)->spawned_or_despawned, Tick{4'000'000'000u - MAX_TICK_AGE});

  entities.free(id(1));
  (void)entities.reserve_entity();
  // Cleared with a reservation still pending, which must vanish along with the rows instead of
  // being flushed later.
  entities.clear();
  EXPECT_EQ(entities.total_count(), 0u);
  EXPECT_FALSE(entities.needs_flush());
  EXPECT_EQ(entities.alloc(), id(0));
}

TEST_F(EcsEntities, RefusesRowsPastTheLimit) {
  EntitiesTestAccess::set_row_limit(entities, 3);
  alloc_placed(3);
  EXPECT_EQ(panic_message([&] { (void)entities.alloc(); }), "too many entities");
  EXPECT_EQ(entities.total_count(), 3u);

  // Free rows are still handed out at the limit.
  entities.free(id(1));
  EXPECT_EQ(entities.alloc(), id(1, 1));

  entities.free(id(1, 1));
  EXPECT_EQ(entities.reserve_entity(), id(1, 2));
  EXPECT_EQ(panic_message([&] { (void)entities.reserve_entity(); }), "too many entities");
  // Asked twice because a refused reservation must not move the cursor; otherwise each refusal
  // would leave one more row for the flush to create.
  EXPECT_EQ(panic_message([&] { (void)entities.reserve_entity(); }), "too many entities");
  // The refused reservations left no trace: the flush creates no row.
  EXPECT_THAT(flush(), ElementsAre(id(1, 2)));
  EXPECT_EQ(entities.total_count(), 3u);
  EXPECT_FALSE(entities.needs_flush());
}

// Pending reservations count toward the limit: one existing row and two reserved ones make 3, so
// the third reservation is refused although the table still has one row.
TEST_F(EcsEntities, RefusesBrandNewReservationsPastTheLimit) {
  EntitiesTestAccess::set_row_limit(entities, 3);
  alloc_placed(1);
  EXPECT_EQ(entities.reserve_entity(), id(1));
  EXPECT_EQ(entities.reserve_entity(), id(2));
  EXPECT_THAT(panic_message([&] { (void)entities.reserve_entity(); }), HasSubstr("too many entities"));
  EXPECT_THAT(flush(), ElementsAre(id(1), id(2)));
  EXPECT_EQ(entities.total_count(), 3u);
}

TEST_F(EcsEntities, ReservationCursorLimit) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  // Placed at the limit by hand, since real reservations could not get there. The refusal must
  // leave the cursor where it was, as the last check shows.
  EntitiesTestAccess::set_cursor(entities, -limit);
  EXPECT_EQ(panic_message([&] { (void)entities.reserve_entity(); }),
            "number of entities can't exceed 9223372036854775807");
  EXPECT_EQ(EntitiesTestAccess::cursor(entities), -limit);
}

}  // namespace entities_test
}  // namespace kelvra_ecs
