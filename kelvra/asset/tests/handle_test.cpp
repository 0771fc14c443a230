/*
 * Exercises strong and UUID asset handles and the provider that makes strong ones, mostly by
 * watching which drop events reach a queue. A provider pairs one asset type with an index
 * allocator: get_handle wraps an id the caller names, while reserve_handle_internal takes its id
 * from the allocator. Handles copied or converted from one another share one record by reference
 * count, and the end of the last reference puts a DropEvent with the record's id and flag on the
 * provider's queue. The tests therefore drop handles first and read the queue afterwards; reading
 * removes the event, so a later check starts from an empty queue.
 */
#include "kelvra_asset/handle.hpp"
#include "kelvra_asset/path.hpp"

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelvra_asset::handle_test {

struct Mesh {};
struct Image {};

}  // namespace kelvra_asset::handle_test

// The specialization has to stand before the first type_id_of<Mesh>(), which is why the test
// namespace is closed and reopened around it. The short form is what the debug texts print.
template <>
struct kelvra_reflect::TypePath<kelvra_asset::handle_test::Mesh> {
  static std::string_view type_path() { return "kelvra_mesh::mesh::Mesh"; }
  static std::string_view short_type_path() { return "Mesh"; }
};

// The full path is part of the panic text expected when a Mesh handle is typed as Image, so the
// two must change together.
template <>
struct kelvra_reflect::TypePath<kelvra_asset::handle_test::Image> {
  static std::string_view type_path() { return "kelvra_image::image::Image"; }
  static std::string_view short_type_path() { return "Image"; }
};

namespace kelvra_asset::handle_test {

using platform::testing::panic_text;

// Reads until try_recv has nothing to give, so the result is in queue order and a second call
// straight after it returns an empty vector.
std::vector<DropEvent> drain(const DropQueue& queue) {
  std::vector<DropEvent> out;
  while (std::optional<DropEvent> event = queue.try_recv()) out.push_back(*event);
  return out;
}

// Sets byte 15 alone and leaves the other bytes as Uuid's default construction makes them. Two
// calls with the same argument must compare equal, which the comparison test relies on.
Uuid uuid_of(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[15] = last;
  return uuid;
}

// GoogleTest builds a new fixture for each test, so expected indices can start at 0 and the queue
// starts empty.
class HandleFixture : public ::testing::Test {
 protected:
  std::shared_ptr<AssetIndexAllocator> allocator = std::make_shared<AssetIndexAllocator>();
  // Must stay below the allocator: members are initialized in declaration order, and this
  // initializer reads it.
  AssetHandleProvider provider{kelvra_reflect::type_id_of<Mesh>(), allocator};
};

using AssetHandles = HandleFixture;

TEST_F(AssetHandles, OnlyTheLastDropOfAStrongHandleSendsItsDropEvent) {
  struct Case {
    InternalAssetId id;
    bool server_managed;
  };
  // The cases share one provider, so a case that left an event unread would spoil the next one.
  // Between them they cover both flag values and both kinds of id.
  for (const Case& c :
       {Case{AssetIndex{2, 5}, false}, Case{AssetIndex{0, 1}, true}, Case{uuid_of(3), true}}) {
    // The optional lets the test end this handle at a chosen moment with reset().
    std::optional<Handle<Mesh>> first(Handle<Mesh>(provider.get_handle(c.id, c.server_managed)));
    std::optional<Handle<Mesh>> second(*first);
    EXPECT_EQ(first->strong().use_count(), 2);
    first.reset();
    // The count went from 2 to 1 here, so the record is still held by the second handle and
    // nothing may have been sent.
    EXPECT_TRUE(drain(provider.drop_queue()).empty());
    second.reset();
    EXPECT_EQ(drain(provider.drop_queue()), (std::vector<DropEvent>{DropEvent{c.id, c.server_managed}}));
  }
}

TEST_F(AssetHandles, UuidHandlesKeepNothingAlive) {
  const std::shared_ptr<StrongHandle> record = provider.get_handle(InternalAssetId(AssetIndex{0, 0}), false);
  {
    const Handle<Mesh> uuid(uuid_of(1));
    const Handle<Mesh> copy = uuid;
    const UntypedHandle untyped = copy.untyped();
    EXPECT_TRUE(untyped.is_uuid());
    EXPECT_EQ(untyped.type_id(), kelvra_reflect::type_id_of<Mesh>());
  }
  // The UUID handles have ended with the scope above. A count still at 1 shows they took no
  // reference to the record with an index id, and the empty queue shows their end is not reported.
  EXPECT_EQ(record.use_count(), 1);
  EXPECT_TRUE(drain(provider.drop_queue()).empty());
}

TEST_F(AssetHandles, GetHandleReservesNothingAndReserveHandleTakesTheAllocatorsNextIndex) {
  const Handle<Mesh> given(provider.get_handle(InternalAssetId(AssetIndex{0, 40}), true));
  // Wrapping index 40 by hand leaves the allocator's counter at 0, so the next reservation still
  // gets index 0.
  EXPECT_EQ(allocator->next_index(), 0u);
  EXPECT_EQ(given.id(), AssetId<Mesh>(AssetIndex{0, 40}));
  EXPECT_TRUE(given.strong()->server_managed());
  EXPECT_EQ(given.path(), nullptr);
  EXPECT_FALSE(given.strong()->meta_transform());

  const Handle<Mesh> fresh(provider.reserve_handle_internal(false));
  EXPECT_EQ(fresh.id(), AssetId<Mesh>(AssetIndex{0, 0}));
  // The allocator works from the generation passed in, not from the one it handed out: {6, 0}
  // comes back as {7, 0}, although index 0 was reserved above with generation 0.
  allocator->recycle(AssetIndex{6, 0});
  const Handle<Mesh> reused(provider.reserve_handle_internal(true));
  EXPECT_EQ(reused.id(), AssetId<Mesh>(AssetIndex{7, 0}));
  // This is the first announcement to be read, so the fresh {0, 0} reserved earlier made none.
  EXPECT_EQ(allocator->take_announcement(), (AssetIndex{7, 0}));
  EXPECT_EQ(reused.strong()->id().type_id(), kelvra_reflect::type_id_of<Mesh>());
}

TEST_F(AssetHandles, ProviderCopiesShareTheAllocatorAndTheDropChannel) {
  const AssetHandleProvider copy = provider;
  EXPECT_EQ(copy.allocator(), allocator);
  (void)Handle<Mesh>(copy.reserve_handle_internal(false));
  (void)Handle<Mesh>(provider.reserve_handle_internal(false));
  // Both temporaries above drew on one counter, and each was dropped at the end of its own
  // statement, which fixes the order of the two events.
  EXPECT_EQ(allocator->next_index(), 2u);
  // One channel: each event is read once, by whichever end asks first.
  EXPECT_EQ(provider.drop_queue().try_recv(), (DropEvent{AssetIndex{0, 0}, false}));
  EXPECT_EQ(copy.drop_queue().try_recv(), (DropEvent{AssetIndex{0, 1}, false}));
  EXPECT_FALSE(provider.drop_queue().try_recv());
}

TEST(AssetHandleDrops, ALastDropAfterEveryReceivingEndIsGoneDoesNotFail) {
  std::optional<Handle<Mesh>> handle;
  {
    const AssetHandleProvider provider(kelvra_reflect::type_id_of<Mesh>(),
                                       std::make_shared<AssetIndexAllocator>());
    handle.emplace(provider.reserve_handle_internal(true));
    // Sends a made-up event by hand to show that the channel is open while the provider lives. It
    // is left unread and goes away with the queue.
    EXPECT_TRUE(handle->strong()->drop_notifier().send(DropEvent{AssetIndex{9, 9}, false}));
  }
  EXPECT_FALSE(handle->strong()->drop_notifier().send(DropEvent{AssetIndex{9, 9}, false}));
  // The last drop now meets a closed channel. Its failed send has to be ignored, or this line
  // would bring the test down.
  handle.reset();
}

TEST(AssetHandleDrops, AMovedProviderKeepsItsReceivingEnd) {
  // The provider can also be copied, and std::vector copies such elements when it grows unless
  // their move constructor is noexcept.
  static_assert(std::is_nothrow_move_constructible_v<AssetHandleProvider>);
  static_assert(std::is_nothrow_move_assignable_v<AssetHandleProvider>);
  std::optional<Handle<Mesh>> handle;
  {
    AssetHandleProvider provider(kelvra_reflect::type_id_of<Mesh>(), std::make_shared<AssetIndexAllocator>());
    handle.emplace(provider.reserve_handle_internal(false));
    AssetHandleProvider moved(std::move(provider));
    EXPECT_TRUE(handle->strong()->drop_notifier().send(DropEvent{AssetIndex{9, 9}, false}))
        << "the moved-from provider's end went, the moved-to one is still there";
    AssetHandleProvider other(kelvra_reflect::type_id_of<Mesh>(), std::make_shared<AssetIndexAllocator>());
    // The assignment gives up other's own receiving end and takes over moved's, together with the
    // event still waiting in it.
    other = std::move(moved);
    EXPECT_EQ(other.drop_queue().try_recv(), (DropEvent{AssetIndex{9, 9}, false}));
  }
  EXPECT_FALSE(handle->strong()->drop_notifier().send(DropEvent{AssetIndex{9, 9}, false}))
      << "every receiving end is gone";
  handle.reset();
}

TEST_F(AssetHandles, TheDropEventIsSentBeforeTheMetaTransformIsDropped) {
  // The transform's captured state sees the queue when the transform goes.
  struct Witness {
    const DropQueue* queue;
    std::vector<DropEvent>* seen;
    // Overwrites the list with whatever the queue holds at the moment of destruction, which
    // records whether the event was already there.
    ~Witness() {
      if (queue) *seen = drain(*queue);
    }
  };
  std::vector<DropEvent> seen;
  // The temporary Witness is destroyed at the end of this statement and drains too. That does no
  // harm only because no event has been sent yet.
  auto witness = std::make_shared<Witness>(Witness{&provider.drop_queue(), &seen});
  {
    const Handle<Mesh> handle(provider.reserve_handle_internal(true, nullptr, [witness](AssetMetaDyn&) {}));
    // Leaves the transform's capture as the sole owner, so the Witness ends exactly when the
    // transform does.
    witness.reset();
    EXPECT_TRUE(handle.strong()->meta_transform());
  }
  // Had the transform gone first, the drain would have found an empty queue and this list would be
  // empty.
  EXPECT_EQ(seen, (std::vector<DropEvent>{DropEvent{AssetIndex{0, 0}, true}}));
}

TEST_F(AssetHandles, EqualAndOrderedByTheirIdsWhateverTheirVariant) {
  const Handle<Mesh> a(provider.get_handle(InternalAssetId(AssetIndex{1, 2}), false));
  const Handle<Mesh> b(provider.get_handle(InternalAssetId(AssetIndex{1, 2}), true));
  // Two get_handle calls for one id make two separate records, so the equality below cannot come
  // from comparing pointers.
  EXPECT_NE(a.strong(), b.strong());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a <=> b, std::strong_ordering::equal);
  EXPECT_EQ(a.fixed_hash(), b.fixed_hash());

  const Handle<Mesh> strong_uuid(provider.get_handle(InternalAssetId(uuid_of(4)), false));
  const Handle<Mesh> plain_uuid(uuid_of(4));
  EXPECT_EQ(strong_uuid, plain_uuid);
  // Equal handles must hash alike, or a hashed container would miss a strong handle looked up by
  // its plain UUID form.
  EXPECT_EQ(strong_uuid.fixed_hash(), plain_uuid.fixed_hash());
  EXPECT_LT(a, plain_uuid);
  EXPECT_EQ(a.untyped(), b.untyped());
  EXPECT_EQ(strong_uuid.untyped(), plain_uuid.untyped());
  EXPECT_EQ(AssetId<Mesh>(a), AssetId<Mesh>(AssetIndex{1, 2}));
}

TEST_F(AssetHandles, UntypingAndTypingShareTheRecord) {
  Handle<Mesh> handle(provider.reserve_handle_internal(false));
  const UntypedHandle untyped = handle.untyped();
  EXPECT_EQ(untyped.strong(), handle.strong());
  EXPECT_EQ(untyped.id(), handle.id().untyped());
  const Handle<Mesh> back = untyped.typed<Mesh>();
  EXPECT_EQ(back.strong(), handle.strong());
  // The three references are handle, untyped and back.
  EXPECT_EQ(handle.strong().use_count(), 3);

  EXPECT_EQ(panic_text([&] { (void)untyped.typed<Image>(); }),
            "The target AssetId<kelvra_image::image::Image>'s TypeId does not match the TypeId of this "
            "UntypedAssetId");
  // A UUID handle has no record to take the type from, so the type id is passed in beside the
  // UUID.
  const UntypedHandle uuid(kelvra_reflect::type_id_of<Mesh>(), uuid_of(8));
  EXPECT_EQ(uuid.typed<Mesh>(), Handle<Mesh>(uuid_of(8)));
}

TEST_F(AssetHandles, DebugTexts) {
  EXPECT_EQ(Handle<Mesh>(provider.get_handle(InternalAssetId(AssetIndex{1, 3}), false)).debug_string(),
            "StrongHandle<Mesh>{ id: Index(AssetIndex { generation: 1, index: 3 }), path: None }");
  const Uuid uuid = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
  EXPECT_EQ(Handle<Mesh>(provider.get_handle(InternalAssetId(uuid), false)).debug_string(),
            "StrongHandle<Mesh>{ id: Uuid(67e55044-10b1-426f-9247-bb680e5fe0c8), path: None }");
  EXPECT_EQ(Handle<Mesh>(uuid).debug_string(), "UuidHandle<Mesh>(67e55044-10b1-426f-9247-bb680e5fe0c8)");
  // A default handle is a UUID handle holding the default asset's UUID, the same one a default
  // AssetId holds.
  EXPECT_EQ(Handle<Mesh>().debug_string(), "UuidHandle<Mesh>(97128bb1-2588-480b-bdc6-87b4adbec477)");
  // A path shows in its text form.
  const auto path = std::make_shared<const AssetPath>(AssetPath::parse_static("embedded://models/tree.glb#Mesh0"));
  EXPECT_EQ(Handle<Mesh>(provider.get_handle(InternalAssetId(AssetIndex{0, 2}), true, path)).debug_string(),
            "StrongHandle<Mesh>{ id: Index(AssetIndex { generation: 0, index: 2 }), path: "
            "Some(embedded://models/tree.glb#Mesh0) }");
}

TEST_F(AssetHandles, CopiesDroppedOnManyThreadsSendOneDropEvent) {
  constexpr int THREADS = 8;
  for (int round = 0; round < 20; ++round) {
    std::optional<Handle<Mesh>> handle(Handle<Mesh>(provider.reserve_handle_internal(round % 2 == 0)));
    // Saved now because the handle is reset before the threads start their work, and the id is
    // needed for the expected event.
    const AssetId<Mesh> id = handle->id();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([copy = *handle, &go]() mutable {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 500; ++i) {
          const Handle<Mesh> a = copy;
          const UntypedHandle b = a.untyped();
        }
        // Assigning a default handle gives up this thread's strong reference while other threads
        // may still be copying theirs.
        copy = Handle<Mesh>();
      });
    }
    // The main thread lets go before raising the flag, so the last reference is dropped by one of
    // the eight threads.
    handle.reset();
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(drain(provider.drop_queue()),
              (std::vector<DropEvent>{DropEvent{id.internal(), round % 2 == 0}}));
  }
}

TEST_F(AssetHandles, HandlesMadeAndDroppedOnManyThreadsEachSendOneEvent) {
  // Makers on several threads, each through its own copy of the provider,
  // while a reader drains the channel.
  constexpr int THREADS = 6;
  constexpr int PER_THREAD = 3000;
  std::atomic<int> makers_done{0};
  // Sized up front with one list per maker: each thread appends to its own list, so no lock is
  // needed.
  std::vector<std::vector<AssetIndex>> made(THREADS);
  std::vector<DropEvent> received;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([copy = provider, &made, &makers_done, t] {
      std::vector<Handle<Mesh>> alive;
      for (int i = 0; i < PER_THREAD; ++i) {
        alive.emplace_back(copy.reserve_handle_internal(false));
        made[t].push_back(*alive.back().id().as_index());
        // Clears at i = 0, 7, 14 and so on up to 2996, which leaves the handles of 2997 to 2999
        // for the clear after the loop.
        if (i % 7 == 0) alive.clear();
      }
      // Has to come before the count is raised, so that a maker counted as done has sent all its
      // events.
      alive.clear();
      makers_done.fetch_add(1);
    });
  }
  threads.emplace_back([&] {
    for (;;) {
      // Read before draining, not after. Once all makers are done nothing more is sent, so the
      // drain that follows gets the rest; checked afterwards, an event sent just after the last
      // empty read could be left behind.
      const bool done = makers_done.load() == THREADS;
      while (std::optional<DropEvent> event = provider.drop_queue().try_recv()) received.push_back(*event);
      if (done) break;
    }
  });
  for (std::thread& thread : threads) thread.join();

  std::set<AssetIndex> expected;
  for (const std::vector<AssetIndex>& list : made) expected.insert(list.begin(), list.end());
  // A set keeps duplicates once, so a size of 6 * 3000 = 18000 shows that no two handles were
  // given the same id.
  EXPECT_EQ(expected.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
  std::set<AssetIndex> dropped;
  for (const DropEvent& event : received) {
    ASSERT_TRUE(event.id.is_index());
    // The insertion fails if an id was already reported, which catches a second event for one
    // handle.
    EXPECT_TRUE(dropped.insert(*event.id.as_index()).second);
  }
  EXPECT_EQ(dropped, expected);
}

}  // namespace kelvra_asset::handle_test
