/*
 * Exercises the typed asset storage directly, with no world or schedule around it. Values live
 * either in slots addressed by index and generation or in a map keyed by UUID, and the tests
 * follow both through insert, lookup, removal and release. Changes leave pending events, which the
 * tests drain and compare in order. Dropping the last strong handle puts a drop event in a queue;
 * the storage gives up the value when that id is passed to release_dropped, after which the index
 * can return under the next generation.
 */
#include "kelvra_asset/assets.hpp"

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvra_asset::assets_test {

// A value that counts its live copies through a shared token.
struct Mesh {
  std::string name;
  // A test keeps its own copy of this pointer and reads use_count: 2 means the stored value is
  // alive beside that copy, 1 means it has been destroyed.
  std::shared_ptr<int> token = std::make_shared<int>(0);
};

// A value that can only move.
struct Blob {
  std::unique_ptr<int> data;
};

}  // namespace kelvra_asset::assets_test

template <>
struct kelvra_reflect::TypePath<kelvra_asset::assets_test::Mesh> {
  static std::string_view type_path() { return "kelvra_mesh::mesh::Mesh"; }
  static std::string_view short_type_path() { return "Mesh"; }
};

namespace kelvra_asset::assets_test {

using Kind = AssetEventKind;

using platform::testing::panic_text;

// Generation comes first, as in AssetIndex: at(1, 3) is slot 3 in its second use.
AssetId<Mesh> at(std::uint32_t generation, std::uint32_t index) {
  return AssetId<Mesh>(AssetIndex{generation, index});
}

AssetEvent<Mesh> event(Kind kind, AssetId<Mesh> id) { return AssetEvent<Mesh>{kind, id}; }

// Tests call this twice with the same number and count on getting equal ids.
Uuid uuid_of(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[15] = last;
  return uuid;
}

class AssetsFixture : public ::testing::Test {
 protected:
  // Reserves an index the way the asset server does, without storing anything.
  AssetIndex reserve() { return assets.handle_provider().allocator()->reserve(); }
  // Taking the events empties the list, so each call gives what was recorded since the previous
  // one. Tests also call it and discard the result, to leave setup events out of a later check.
  std::vector<AssetEvent<Mesh>> events() { return assets.take_pending_events(); }
  // Drops `handle` and releases its id as the drop-tracking system does.
  void drop_and_release(Handle<Mesh>& handle) {
    // The handle must be the last strong one, or no drop event is queued. One event is then taken
    // from the queue, so no older drop may be waiting there.
    handle = Handle<Mesh>();
    const std::optional<DropEvent> dropped = assets.handle_provider().drop_queue().try_recv();
    ASSERT_TRUE(dropped);
    assets.release_dropped(AssetId<Mesh>(dropped->id));
  }

  Assets<Mesh> assets;
};

using TypedAssets = AssetsFixture;

TEST_F(TypedAssets, AFreshStorageHoldsNothingAndLookupsDoNotGrowIt) {
  (void)reserve();
  EXPECT_EQ(assets.len(), 0u);
  EXPECT_TRUE(assets.ids().empty());
  EXPECT_EQ(assets.get(at(0, 0)), nullptr);
  EXPECT_EQ(assets.get(at(0, 7)), nullptr);
  EXPECT_EQ(assets.get_mut(at(0, 0)), nullptr);
  EXPECT_EQ(assets.get(AssetId<Mesh>(uuid_of(1))), nullptr);
  // Index 0 has been reserved, but neither the reservation nor the lookups create a slot for it.
  EXPECT_EQ(assets.dense_storage().slot_count(), 0u);
  EXPECT_FALSE(assets.has_pending_events());
}

TEST_F(TypedAssets, AddHandsOutConsecutiveIndicesAndRecordsAddedInOrder) {
  const Handle<Mesh> first = assets.add(Mesh{"first"});
  const Handle<Mesh> second = assets.add(Mesh{"second"});
  EXPECT_EQ(first.id(), at(0, 0));
  EXPECT_EQ(second.id(), at(0, 1));
  EXPECT_FALSE(first.strong()->server_managed());
  EXPECT_EQ(assets.get(second)->name, "second");
  EXPECT_EQ(events(), (std::vector{event(Kind::Added, at(0, 0)), event(Kind::Added, at(0, 1))}));
}

TEST_F(TypedAssets, InsertAtAReservedIndexAddsThenReplaces) {
  const AssetIndex index = reserve();
  Mesh one{"one"};
  const std::shared_ptr<int> one_token = one.token;
  ASSERT_TRUE(assets.insert(AssetId<Mesh>(index), std::move(one)));
  // One count is the test's copy and the other belongs to the stored value, so the insert moved
  // the mesh and made no extra copy.
  EXPECT_EQ(one_token.use_count(), 2);
  const auto replaced = assets.insert_with_index(index, Mesh{"two"});
  ASSERT_TRUE(replaced);
  // The inner flag tells whether a value was already there; the outer result tells whether the
  // index was accepted.
  EXPECT_TRUE(*replaced);
  EXPECT_EQ(one_token.use_count(), 1);
  EXPECT_EQ(assets.get(AssetId<Mesh>(index))->name, "two");
  EXPECT_EQ(assets.len(), 1u);
  EXPECT_EQ(events(), (std::vector{event(Kind::Added, at(0, 0)), event(Kind::Modified, at(0, 0))}));
}

TEST_F(TypedAssets, AStaleIndexIsRefusedAndItsValueDestroyed) {
  std::vector<Handle<Mesh>> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(assets.add(Mesh{}));
  // Releases index 3 while the other three stay in use, so index 3 is the one to be recycled.
  drop_and_release(handles[3]);

  // Released, reuse not yet announced: the slot is removed.
  Mesh refused;
  const std::shared_ptr<int> token = refused.token;
  EXPECT_EQ(assets.insert(at(0, 3), std::move(refused)).error(),
            InvalidGenerationError::removed(AssetIndex{0, 3}));
  // The refused mesh was moved into the call and is destroyed with it, which leaves the test's
  // copy of the token alone.
  EXPECT_EQ(token.use_count(), 1);

  // Reused under generation 1: the old generation is occupied.
  EXPECT_EQ(reserve(), (AssetIndex{1, 3}));
  EXPECT_EQ(assets.insert(at(0, 3), Mesh{}).error(), InvalidGenerationError::occupied(AssetIndex{0, 3}, 1));
  (void)events();
  // A generation ahead of the slot is refused just like one behind it. The error names the index
  // that was asked for and the slot's current generation, here 2 against 1.
  EXPECT_EQ(assets.insert_with_index(AssetIndex{2, 3}, Mesh{}).error(),
            InvalidGenerationError::occupied(AssetIndex{2, 3}, 1));
  // Refused inserts record no event.
  EXPECT_FALSE(assets.has_pending_events());
  EXPECT_TRUE(assets.insert(at(1, 3), Mesh{"reused"}));
  EXPECT_EQ(assets.get(at(1, 3))->name, "reused");
  EXPECT_EQ(assets.get(at(0, 3)), nullptr);
}

TEST_F(TypedAssets, RemoveTakesTheValueAndKeepsTheIndexReserved) {
  const Handle<Mesh> handle = assets.add(Mesh{"kept"});
  (void)events();
  std::optional<Mesh> taken = assets.remove(handle);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->name, "kept");
  EXPECT_EQ(assets.len(), 0u);
  EXPECT_FALSE(assets.remove(handle));
  // The slot exists, but generation 5 doesn't match its generation 0, so this yields nothing and
  // doesn't panic.
  EXPECT_FALSE(assets.remove(at(5, 0)));
  EXPECT_FALSE(assets.remove(AssetId<Mesh>(uuid_of(2))));
  // The handle is still held, so its index was not recycled and the same id can be filled again.
  // As the slot was empty, this records Added and not Modified.
  EXPECT_TRUE(assets.insert(handle, Mesh{"again"}));
  EXPECT_EQ(events(), (std::vector{event(Kind::Removed, at(0, 0)), event(Kind::Added, at(0, 0))}));
}

TEST_F(TypedAssets, GetMutRecordsModifiedOnlyWhenItFindsAValue) {
  const Handle<Mesh> handle = assets.add(Mesh{});
  (void)events();
  // Slot 0 holds a value of generation 0, so a lookup with generation 1 finds nothing and records
  // nothing.
  EXPECT_EQ(assets.get_mut(at(1, 0)), nullptr);
  EXPECT_EQ(assets.get_mut(AssetId<Mesh>(uuid_of(3))), nullptr);
  EXPECT_FALSE(assets.has_pending_events());
  EXPECT_NE(assets.get_mut(handle), nullptr);
  EXPECT_EQ(events(), (std::vector{event(Kind::Modified, at(0, 0))}));
}

TEST_F(TypedAssets, UuidIdsAreStoredInTheMapAndListedAfterDenseIds) {
  const AssetId<Mesh> uuid(uuid_of(9));
  ASSERT_TRUE(assets.insert(uuid, Mesh{"a"}));
  const Handle<Mesh> dense = assets.add(Mesh{"dense"});
  ASSERT_TRUE(assets.insert(uuid, Mesh{"b"}));
  EXPECT_EQ(assets.get(uuid)->name, "b");
  EXPECT_EQ(assets.get(Handle<Mesh>(uuid_of(9)))->name, "b");
  EXPECT_EQ(assets.len(), 2u);
  // The dense id comes first although the UUID was inserted before it: the order follows where
  // values are stored, not when they came.
  EXPECT_EQ(assets.ids(), (std::vector{dense.id(), uuid}));
  EXPECT_EQ(events(), (std::vector{event(Kind::Added, uuid), event(Kind::Added, at(0, 0)),
                                   event(Kind::Modified, uuid)}));
  EXPECT_EQ(assets.remove(uuid)->name, "b");
  // The value is already gone, so the release adds Unused without a second Removed.
  assets.release_dropped(uuid);
  EXPECT_EQ(events(), (std::vector{event(Kind::Removed, uuid), event(Kind::Unused, uuid)}));
}

TEST_F(TypedAssets, IdsListOnlyLiveSlotsWithAValueInSlotOrder) {
  std::vector<Handle<Mesh>> handles;
  for (int i = 0; i < 5; ++i) handles.push_back(assets.add(Mesh{}));
  (void)assets.remove(handles[1]);
  drop_and_release(handles[3]);
  handles.push_back(assets.add(Mesh{}));  // slot 3, generation 1
  // Slot 1 is live but empty and is left out. Slot 3 is listed under its new generation, at its
  // slot position and not last, where its handle was added.
  EXPECT_EQ(assets.ids(), (std::vector{at(0, 0), at(0, 2), at(1, 3), at(0, 4)}));
}

TEST_F(TypedAssets, TheLastDropOfAnAddedAssetReleasesItAndItsIndexComesBackOneGenerationOn) {
  Handle<Mesh> handle = assets.add(Mesh{});
  const std::shared_ptr<int> token = assets.get(handle)->token;
  const Handle<Mesh> other = assets.add(Mesh{});
  (void)events();
  drop_and_release(handle);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(assets.dense_storage().entry(0)->state, EntryState::Removed);
  EXPECT_EQ(assets.len(), 1u);
  // Unused comes first: it reports that the handles are gone, and Removed then reports the loss of
  // the value.
  EXPECT_EQ(events(), (std::vector{event(Kind::Unused, at(0, 0)), event(Kind::Removed, at(0, 0))}));

  const Handle<Mesh> reused = assets.add(Mesh{});
  // The recycled index 0 is preferred to the fresh index 2, and its generation goes from 0 to 1 so
  // that old ids don't match the new value.
  EXPECT_EQ(reused.id(), at(1, 0));
  EXPECT_EQ(events(), (std::vector{event(Kind::Added, at(1, 0))}));
}

TEST_F(TypedAssets, ReleasingAnEmptyOrStaleSlotRecordsOnlyUnused) {
  Handle<Mesh> handle = assets.add(Mesh{});
  (void)assets.remove(handle);
  (void)events();
  drop_and_release(handle);  // live without value: released and recycled
  EXPECT_EQ(events(), (std::vector{event(Kind::Unused, at(0, 0))}));
  EXPECT_EQ(assets.dense_storage().entry(0)->state, EntryState::Removed);

  assets.release_dropped(at(0, 0));  // already released: nothing recycled twice
  assets.release_dropped(at(4, 0));
  EXPECT_EQ(events(), (std::vector{event(Kind::Unused, at(0, 0)), event(Kind::Unused, at(4, 0))}));
  // Index 0 comes back once, as generation 1, and the next reservation is the fresh index 1. Had
  // the repeated releases recycled it again, the second call would have given index 0 once more.
  EXPECT_EQ(reserve(), (AssetIndex{1, 0}));
  EXPECT_EQ(reserve(), (AssetIndex{0, 1}));
}

TEST_F(TypedAssets, ADuplicateHandleCountAbsorbsOneDropPerCount) {
  Handle<Mesh> handle = assets.add(Mesh{});
  const AssetId<Mesh> id = handle.id();
  // No entry and a count of 0 are different states: nullopt means no duplicate was noted, while 0
  // means the noted ones have been used up.
  EXPECT_EQ(assets.duplicate_handle_count(id), std::nullopt);
  assets.add_duplicate_handle(id);
  (void)events();
  assets.release_dropped(id);  // absorbed: the count goes to 0, the value stays
  EXPECT_EQ(assets.duplicate_handle_count(id), 0);
  EXPECT_NE(assets.get(id), nullptr);
  EXPECT_TRUE(events().empty());
  drop_and_release(handle);  // the count of 0 is forgotten and the asset released
  EXPECT_EQ(assets.duplicate_handle_count(id), std::nullopt);
  EXPECT_EQ(assets.get(id), nullptr);
  EXPECT_EQ(events(), (std::vector{event(Kind::Unused, id), event(Kind::Removed, id)}));

  // A UUID id is counted alike; the count stops at the 16-bit limit.
  const AssetId<Mesh> named(uuid_of(3));
  ASSERT_TRUE(assets.insert(named, Mesh{}));
  for (int i = 0; i < 70'000; ++i) assets.add_duplicate_handle(named);
  // 70,000 additions stop at 65,535. A wrapping 16-bit count would show 4,464, and later releases
  // would then free the asset too early.
  EXPECT_EQ(assets.duplicate_handle_count(named), 65'535);
  assets.release_dropped(named);
  EXPECT_EQ(assets.duplicate_handle_count(named), 65'534);
  EXPECT_NE(assets.get(named), nullptr);
}

TEST_F(TypedAssets, WritesAtAnIndexNeverHandedOutStop) {
  // No index was handed out, so the length is 0. Each writing call must panic with this same text,
  // while the read further down simply returns null.
  const std::string expected = "index out of bounds: the len is 0 but the index is 5";
  EXPECT_EQ(panic_text([&] { (void)assets.insert(at(0, 5), Mesh{}); }), expected);
  EXPECT_EQ(panic_text([&] { (void)assets.insert_with_index(AssetIndex{0, 5}, Mesh{}); }), expected);
  EXPECT_EQ(panic_text([&] { (void)assets.remove(at(0, 5)); }), expected);
  EXPECT_EQ(panic_text([&] { assets.release_dropped(at(0, 5)); }), expected);
  EXPECT_EQ(assets.get(at(0, 5)), nullptr);
  EXPECT_FALSE(assets.has_pending_events());
}

TEST_F(TypedAssets, AnAnnouncedIndexBeyondTheArrayStopsTheSlotUpdate) {
  // Only reachable when something recycles an index this allocator never
  // handed out.
  assets.handle_provider().allocator()->recycle(AssetIndex{0, 2});
  // Recycling index 2 puts it up for reuse as generation 1, though the slot array is still empty.
  // The insert below then fails while applying that reuse to the slot.
  EXPECT_EQ(reserve(), (AssetIndex{1, 2}));
  EXPECT_EQ(panic_text([&] { (void)assets.insert(at(1, 2), Mesh{}); }),
            "index out of bounds: the len is 0 but the index is 2");
}

TEST_F(TypedAssets, ReservationsFromOtherThreadsAreSeenByTheNextWriteOnly) {
  std::vector<Handle<Mesh>> reserved;
  std::thread loader([&] {
    for (int i = 0; i < 200; ++i)
      reserved.emplace_back(assets.handle_provider().reserve_handle_internal(true));
  });
  // The join must come before reserved is read, since the other thread fills that vector without a
  // lock.
  loader.join();
  EXPECT_EQ(assets.get(reserved[199]), nullptr);
  EXPECT_EQ(assets.dense_storage().slot_count(), 0u);
  for (const Handle<Mesh>& handle : reserved) ASSERT_TRUE(assets.insert(handle, Mesh{"loaded"}));
  // Reservations alone left the count at 0; the inserts brought in slots for all 200 reserved
  // indices.
  EXPECT_EQ(assets.dense_storage().slot_count(), 200u);
  EXPECT_EQ(assets.get(reserved[199])->name, "loaded");
  EXPECT_EQ(assets.len(), 200u);
}

TEST_F(TypedAssets, ValuesSurviveTheSlotArrayGrowingAndDieWithTheStorage) {
  // A storage of its own, so the test can destroy it while the handles are still held.
  auto storage = std::make_unique<Assets<Mesh>>();
  const std::shared_ptr<int> token = std::make_shared<int>(0);
  std::vector<Handle<Mesh>> handles;
  for (int i = 0; i < 300; ++i) handles.push_back(storage->add(Mesh{std::to_string(i), token}));
  // The 300 stored meshes share the token with the local pointer, giving 301. A value lost or
  // duplicated while the array grew would change that number.
  EXPECT_EQ(token.use_count(), 301);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(storage->get(handles[i])->name, std::to_string(i));
  storage.reset();
  EXPECT_EQ(token.use_count(), 1);
  handles.clear();  // the drop events go nowhere
}

TEST(TypedAssetsOfMoveOnlyValues, StoreReplaceAndTakeOut) {
  Assets<Blob> blobs;
  const Handle<Blob> handle = blobs.add(Blob{std::make_unique<int>(1)});
  ASSERT_TRUE(blobs.insert(handle, Blob{std::make_unique<int>(2)}));
  ASSERT_TRUE(blobs.insert(AssetId<Blob>(uuid_of(1)), Blob{std::make_unique<int>(3)}));
  ASSERT_TRUE(blobs.insert(AssetId<Blob>(uuid_of(1)), Blob{std::make_unique<int>(4)}));
  // Shows that the second insert replaced the first value, and that remove moves the value out, as
  // a Blob can't be copied.
  EXPECT_EQ(*blobs.remove(handle)->data, 2);
  EXPECT_EQ(*blobs.remove(AssetId<Blob>(uuid_of(1)))->data, 4);
}

TEST(InvalidGenerationError, DebugTexts) {
  EXPECT_EQ(InvalidGenerationError::occupied(AssetIndex{1, 5}, 2).debug_string(),
            "Occupied { index: AssetIndex { generation: 1, index: 5 }, current_generation: 2 }");
  EXPECT_EQ(InvalidGenerationError::removed(AssetIndex{0, 3}).debug_string(),
            "Removed { index: AssetIndex { generation: 0, index: 3 } }");
}

}  // namespace kelvra_asset::assets_test
