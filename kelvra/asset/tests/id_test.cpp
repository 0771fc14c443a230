/*
 * Exercises the allocator of asset indices, the unbounded queue type, and the typed and untyped
 * ids that carry such an index or a UUID. A reservation takes the index freed longest ago, one
 * generation up, and turns to a growing counter when none is waiting. Each reuse is also
 * announced, and the tests drain those announcements to compare them with what was handed out. An
 * untyped id adds the asset's type id, which takes part in its comparison, hash and text and is
 * checked when it is typed again.
 */
#include "kelvra_asset/id.hpp"

#include "unbounded_queue.hpp"

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvra_asset::id_test {

struct B {};
struct Other {};

}  // namespace kelvra_asset::id_test

// The path a::B appears letter for letter in the expected text forms of the ids, so a change here
// breaks them.
template <>
struct kelvra_reflect::TypePath<kelvra_asset::id_test::B> {
  static std::string_view type_path() { return "a::B"; }
  static std::string_view short_type_path() { return "B"; }
};

template <>
struct kelvra_reflect::TypePath<kelvra_asset::id_test::Other> {
  static std::string_view type_path() { return "a::Other"; }
  static std::string_view short_type_path() { return "Other"; }
};

namespace kelvra_asset::id_test {

using platform::testing::panic_text;

// The generation comes first: idx(3, 17) is index 17 in generation 3.
AssetIndex idx(std::uint32_t generation, std::uint32_t index) { return AssetIndex{generation, index}; }

// Sets the first and last bytes so that tests can show which one decides an order: uuid_of(1, 9)
// sorts before uuid_of(2, 0).
Uuid uuid_of(std::uint8_t first, std::uint8_t last = 0) {
  Uuid uuid;
  uuid.bytes[0] = first;
  uuid.bytes[15] = last;
  return uuid;
}

// Takes announcements until none is left. This does not lower announced_count, which keeps its
// running total.
std::vector<AssetIndex> drain_announcements(AssetIndexAllocator& allocator) {
  std::vector<AssetIndex> out;
  while (std::optional<AssetIndex> announced = allocator.take_announcement()) out.push_back(*announced);
  return out;
}

TEST(AssetIndexAllocator, HandsOutFreshIndicesInTurnWithoutAnnouncingThem) {
  AssetIndexAllocator allocator;
  EXPECT_EQ(allocator.reserve(), idx(0, 0));
  EXPECT_EQ(allocator.reserve(), idx(0, 1));
  EXPECT_EQ(allocator.reserve(), idx(0, 2));
  // The counter holds the next fresh index, so it stands at 3 after 0, 1 and 2 were handed out.
  EXPECT_EQ(allocator.next_index(), 3u);
  EXPECT_EQ(allocator.announced_count(), 0u);
  EXPECT_TRUE(drain_announcements(allocator).empty());
}

TEST(AssetIndexAllocator, ReusesFirstFreedFirstWithTheNextGenerationAndAnnouncesEachReuse) {
  AssetIndexAllocator allocator;
  for (int i = 0; i < 3; ++i) (void)allocator.reserve();
  // Index 1 is freed before index 0, so reuse in order of freeing gives another result than reuse
  // of the smallest index.
  allocator.recycle(idx(0, 1));
  allocator.recycle(idx(3, 0));

  EXPECT_EQ(allocator.reserve(), idx(1, 1));
  EXPECT_EQ(allocator.reserve(), idx(4, 0));
  // Both freed indices are used up, so the counter goes on from where the first three reservations
  // left it.
  EXPECT_EQ(allocator.reserve(), idx(0, 3));
  EXPECT_EQ(allocator.next_index(), 4u);
  EXPECT_EQ(allocator.announced_count(), 2u);
  EXPECT_EQ(drain_announcements(allocator), (std::vector<AssetIndex>{idx(1, 1), idx(4, 0)}));
}

TEST(AssetIndexAllocator, GenerationWrapsToZero) {
  AssetIndexAllocator allocator;
  // The generation is 32 bits wide and this is its largest value, so adding one wraps to 0. The
  // index need not have been reserved before.
  allocator.recycle(idx(4294967295u, 7));
  EXPECT_EQ(allocator.reserve(), idx(0, 7));
}

TEST(AssetIndexAllocator, KeepsFirstInFirstOutOrderBeyondItsFirstRings) {
  // Enough freed indices to outgrow the queue's first rings several times.
  AssetIndexAllocator allocator;
  constexpr std::uint32_t COUNT = 5000;
  // Generations run 0, 1, 2, 0 and so on. Index 4 is freed with generation 1 and must come back
  // with 2, so a generation paired with the wrong index would show.
  for (std::uint32_t i = 0; i < COUNT; ++i) allocator.recycle(idx(i % 3, i));
  for (std::uint32_t i = 0; i < COUNT; ++i) ASSERT_EQ(allocator.reserve(), idx(i % 3 + 1, i));
  // Recycling 5000 indices did not move the counter, so the first fresh index is still 0.
  EXPECT_EQ(allocator.reserve(), idx(0, 0));
  const std::vector<AssetIndex> announced = drain_announcements(allocator);
  // Stops the test on a wrong size, since the loop below reads COUNT elements.
  ASSERT_EQ(announced.size(), COUNT);
  for (std::uint32_t i = 0; i < COUNT; ++i) ASSERT_EQ(announced[i], idx(i % 3 + 1, i));
}

TEST(AssetIndexQueue, DestroysTheValuesLeftInItsRings) {
  const auto token = std::make_shared<int>(0);
  {
    asset_queue::UnboundedQueue<std::shared_ptr<int>> queue;
    for (int i = 0; i < 1000; ++i) queue.push(token);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(queue.try_pop(), token);
    // 1000 copies went in and 600 came out, which leaves 400 in the queue plus the token itself.
    EXPECT_EQ(token.use_count(), 401);
  }
  // The queue's destructor has to release the 400 values that were not popped; a lost one would
  // keep the count above 1.
  EXPECT_EQ(token.use_count(), 1);
}

TEST(AssetIndexAllocator, ConcurrentReservesNeverShareAnIndex) {
  // Producers free disjoint indices while consumers reserve; every freed
  // index comes back exactly once, in its producer's order, and fresh indices
  // are dense and distinct.
  constexpr int PRODUCERS = 4;
  constexpr int CONSUMERS = 4;
  constexpr std::uint32_t PER_PRODUCER = 4000;
  // Fresh indices count up from 0, so this base keeps the two ranges from overlapping and a number
  // can belong to one group only.
  constexpr std::uint32_t BASE = 1u << 20;  // above every fresh index of this test
  AssetIndexAllocator allocator;
  std::atomic<std::uint32_t> reused{0};
  std::vector<std::vector<AssetIndex>> taken(CONSUMERS);

  std::vector<std::thread> threads;
  for (int p = 0; p < PRODUCERS; ++p) {
    threads.emplace_back([&allocator, p] {
      // Producer p frees its own block of 4000 numbers; producer 2 starts at 1048576 + 8000 =
      // 1056576. Generation 7 comes back as 8, which tells a reused index from a fresh one with
      // generation 0.
      for (std::uint32_t i = 0; i < PER_PRODUCER; ++i) allocator.recycle(idx(7, BASE + p * PER_PRODUCER + i));
    });
  }
  for (int c = 0; c < CONSUMERS; ++c) {
    threads.emplace_back([&, c] {
      // Runs until all 16000 freed indices have been seen again. A consumer that finds the queue
      // empty gets fresh indices meanwhile, so their number differs from run to run.
      while (reused.load() < PRODUCERS * PER_PRODUCER) {
        const AssetIndex index = allocator.reserve();
        taken[c].push_back(index);
        if (index.generation == 8) reused.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::uint32_t> recycled;
  std::set<std::uint32_t> fresh;
  for (const std::vector<AssetIndex>& list : taken) {
    // Starts anew for each consumer: the order of a producer's indices can be checked within one
    // consumer's list, but the lists have no common order.
    std::map<std::uint32_t, std::uint32_t> last_of_producer;
    for (const AssetIndex& index : list) {
      if (index.generation == 8) {
        ASSERT_TRUE(recycled.insert(index.index).second) << index.index;
        // Recovers the producer from the number: 1056577 - 1048576 = 8001, and 8001 / 4000 gives
        // 2.
        const std::uint32_t producer = (index.index - BASE) / PER_PRODUCER;
        // try_emplace leaves an existing entry alone, so it->second is still the producer's
        // previous index when first is false.
        auto [it, first] = last_of_producer.try_emplace(producer, index.index);
        if (!first) {
          ASSERT_LT(it->second, index.index);
          it->second = index.index;
        }
      } else {
        ASSERT_EQ(index.generation, 0u);
        ASSERT_TRUE(fresh.insert(index.index).second) << index.index;
      }
    }
  }
  EXPECT_EQ(recycled.size(), PRODUCERS * PER_PRODUCER);
  EXPECT_EQ(fresh.size(), allocator.next_index());
  // Every reservation may have found a freed index, and rbegin() of an empty set must not be
  // dereferenced. With the size check above, a largest value of next_index - 1 means there are no
  // gaps.
  if (!fresh.empty()) {
    EXPECT_EQ(*fresh.rbegin(), allocator.next_index() - 1);
  }
  EXPECT_EQ(drain_announcements(allocator).size(), PRODUCERS * PER_PRODUCER);
  EXPECT_EQ(allocator.announced_count(), PRODUCERS * PER_PRODUCER);
}

TEST(AssetId, IndexIdsSortBeforeUuidIdsAndIndicesByGenerationFirst) {
  using Id = AssetId<B>;
  EXPECT_LT(Id(idx(0, 5)), Id(idx(1, 0)));
  // The largest possible index id still sorts below the nil UUID, so the kind of id decides before
  // its value.
  EXPECT_LT(Id(idx(4294967295u, 4294967295u)), Id(Uuid::nil()));
  EXPECT_LT(Id(idx(0, 0)), Id(uuid_of(0)));
  EXPECT_LT(Id(uuid_of(1, 9)), Id(uuid_of(2, 0)));
  EXPECT_LT(Id(uuid_of(1, 1)), Id(uuid_of(1, 2)));
  EXPECT_EQ(Id(idx(2, 3)), Id(idx(2, 3)));
  EXPECT_NE(Id(idx(2, 3)), Id(idx(3, 2)));
  EXPECT_NE(Id(idx(0, 0)), Id(Uuid::nil()));
}

TEST(UntypedAssetId, ComparesTypeFirstThenTheId) {
  const TypeId b = kelvra_reflect::type_id_of<B>();
  const TypeId other = kelvra_reflect::type_id_of<Other>();
  // Which type id is smaller is not fixed here, so the expected order is worked out from the high
  // half and then the low half.
  const bool b_first = b.high < other.high || (b.high == other.high && b.low < other.low);
  const UntypedAssetId low_b(b, InternalAssetId(idx(9, 9)));
  const UntypedAssetId high_other(other, InternalAssetId(idx(0, 0)));
  EXPECT_EQ(low_b < high_other, b_first);
  EXPECT_NE(UntypedAssetId(b, InternalAssetId(idx(1, 1))), UntypedAssetId(other, InternalAssetId(idx(1, 1))));
  EXPECT_LT(UntypedAssetId(b, InternalAssetId(idx(0, 1))), UntypedAssetId(b, InternalAssetId(uuid_of(0))));
}

TEST(AssetId, UntypesAndTypesBackUnchangedAndHashesLikeItsUntypedForm) {
  for (const AssetId<B> id : {AssetId<B>(idx(3, 8)), AssetId<B>(uuid_of(5, 6))}) {
    const UntypedAssetId untyped = id.untyped();
    EXPECT_EQ(untyped.type_id(), kelvra_reflect::type_id_of<B>());
    EXPECT_EQ(untyped.internal(), id.internal());
    EXPECT_EQ(untyped.typed<B>(), id);
    EXPECT_EQ(untyped.fixed_hash(), id.fixed_hash());
    // The same index or UUID under another asset type must hash differently, which shows that the
    // type goes into the hash.
    EXPECT_NE(AssetId<Other>(id.internal()).fixed_hash(), id.fixed_hash());
  }
  EXPECT_NE(AssetId<B>(idx(0, 1)).fixed_hash(), AssetId<B>(idx(1, 0)).fixed_hash());
}

TEST(UntypedAssetId, TypingToAnotherAssetTypeStops) {
  const UntypedAssetId id = AssetId<B>(idx(0, 0)).untyped();
  // Typing to the wrong type panics instead of returning an id, and panic_text hands back the
  // message for comparison.
  EXPECT_EQ(panic_text([&] { (void)id.typed<Other>(); }),
            "The target AssetId<a::Other>'s TypeId does not match the TypeId of this UntypedAssetId");
}

TEST(AssetId, DefaultIsTheDefaultAssetUuid) {
  const AssetId<B> id;
  // Stops here if the id is not a UUID, because the next line dereferences as_uuid().
  ASSERT_TRUE(id.is_uuid());
  EXPECT_EQ(id.as_uuid()->hyphenated(), "97128bb1-2588-480b-bdc6-87b4adbec477");
}

TEST(AssetId, TextForms) {
  const Uuid uuid = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
  const TypeId type = kelvra_reflect::type_id_of<B>();
  char type_text[64];
  // Builds the expected type id text at run time from both halves, padded to 16 hex digits each.
  // With its prefix, bracket and final null it takes 43 of the 64 bytes.
  std::snprintf(type_text, sizeof type_text, "TypeId(0x%016llx%016llx)",
                static_cast<unsigned long long>(type.high), static_cast<unsigned long long>(type.low));
  struct Case {
    std::string text;
    std::string expected;
  };
  // The comparison is exact, spacing included: the typed index form closes with "1}" while the
  // untyped one has a space before the brace.
  const Case cases[] = {
      {idx(3, 17).debug_string(), "AssetIndex { generation: 3, index: 17 }"},
      {InternalAssetId(idx(1, 2)).debug_string(), "Index(AssetIndex { generation: 1, index: 2 })"},
      {InternalAssetId(uuid).debug_string(), "Uuid(67e55044-10b1-426f-9247-bb680e5fe0c8)"},
      {AssetId<B>(idx(1, 3)).to_string(), "AssetId<a::B>{ index: 3, generation: 1}"},
      {AssetId<B>(uuid).to_string(), "AssetId<a::B>{uuid: 67e55044-10b1-426f-9247-bb680e5fe0c8}"},
      {AssetId<B>(idx(1, 3)).untyped().to_string(),
       std::string("UntypedAssetId { type_id: ") + type_text + ", index: 3, generation: 1 }"},
      {AssetId<B>(uuid).untyped().to_string(), std::string("UntypedAssetId { type_id: ") + type_text +
                                                   ", uuid: 67e55044-10b1-426f-9247-bb680e5fe0c8 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace kelvra_asset::id_test
