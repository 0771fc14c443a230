/*
 * Runs whole app frames and checks which life-cycle messages the mesh asset types produce, and at
 * what point of the frame they are queued and written. The MeshAssets fixture builds an app with
 * the asset and mesh plugins. A test then changes the storage or drops handles, calls frame(), and
 * compares the answer with a list made by events(). The cursor keeps its place between calls, so
 * frame() answers what is new since the previous call, and setup frames are run through it as well
 * to use up their messages. The suite is instantiated once per asset type, with make_value
 * supplying a value of that type.
 */
#include "kelvra_mesh/mesh.hpp"
#include "kelvra_mesh/mesh_plugin.hpp"
#include "kelvra_mesh/skinning.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_changed.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_param.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvra_mesh {
namespace mesh_assets_test {

using kelvra_asset::AssetChanges;
using kelvra_asset::AssetEvent;
using kelvra_asset::AssetEventKind;
using kelvra_asset::AssetId;
using kelvra_asset::AssetIndex;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using Kind = AssetEventKind;

// The pointer parameter is just a tag that selects the overload by type. It is null at the call
// and is not read.
Mesh make_value(const Mesh*) {
  return Mesh(platform::gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
}
SkinnedMeshInverseBindposes make_value(const SkinnedMeshInverseBindposes*) {
  return SkinnedMeshInverseBindposes({vecmath::Mat4::IDENTITY, vecmath::Mat4::IDENTITY});
}

// An app with the asset and mesh plugins, the storage of one of the two mesh asset types, and a
// reader of its messages. A probe in Update, between the tracking in PreUpdate and the event
// system in PostUpdate, keeps what the storage has queued by then.
template <class A>
class MeshAssets : public ::testing::Test {
 protected:
  MeshAssets() {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{}, MeshPlugin{});
    // The probe captures its own copy of the shared pointer. Members are destroyed in reverse
    // order, so the fixture's `queued_mid_frame` goes before `app`, and the copy keeps the vector
    // alive for as long as the system exists.
    app.add_systems(kelvra_app::Update{},
                    kelvra_ecs::into_system([queued = queued_mid_frame](kelvra_ecs::Res<Assets<A>> assets) {
                      *queued = assets->pending_events();
                    }));
  }

  Assets<A>& assets() { return app.world().template resource_mut<Assets<A>>(); }
  A value() { return make_value(static_cast<const A*>(nullptr)); }
  // Runs one frame and answers the messages of A it wrote.
  std::vector<AssetEvent<A>> frame() {
    app.update();
    std::vector<AssetEvent<A>> out;
    for (const AssetEvent<A>& event :
         cursor.read(app.world().template resource<kelvra_ecs::Messages<AssetEvent<A>>>())) {
      out.push_back(event);
    }
    return out;
  }
  template <class R>
  kelvra_ecs::Tick changed_tick() {
    // The tick of the last change to R. R must already be in the world, because the result is
    // dereferenced unchecked.
    return app.world().template get_resource_change_ticks<R>()->changed;
  }

  kelvra_app::App app;
  // Remembers how far it has read, so a message still buffered from an earlier frame is not
  // answered twice.
  kelvra_ecs::MessageReadCursor<AssetEvent<A>> cursor;
  // Overwritten in every Update, so after frame() it holds the queue as it stood in the middle of
  // that frame.
  std::shared_ptr<std::vector<AssetEvent<A>>> queued_mid_frame =
      std::make_shared<std::vector<AssetEvent<A>>>();
};

using AssetTypes = ::testing::Types<Mesh, SkinnedMeshInverseBindposes>;
TYPED_TEST_SUITE(MeshAssets, AssetTypes);

// Callers name A explicitly, since nested braces give the compiler nothing to deduce it from. The
// order of the list matters, because vectors compare element by element.
template <class A>
std::vector<AssetEvent<A>> events(std::initializer_list<std::pair<Kind, AssetId<A>>> list) {
  std::vector<AssetEvent<A>> out;
  for (const auto& [kind, id] : list) out.push_back(AssetEvent<A>{kind, id});
  return out;
}

TYPED_TEST(MeshAssets, TheLastStrongHandleQueuesUnusedThenRemovedWrittenInPostUpdate) {
  using A = TypeParam;
  Handle<A> handle = this->assets().add(this->value());
  const AssetId<A> id = handle.id();
  EXPECT_EQ(this->frame(), events<A>({{Kind::Added, id}}));

  Handle<A> copy = handle;
  handle = Handle<A>();
  EXPECT_TRUE(this->frame().empty()) << "a copy still holds the asset";
  EXPECT_NE(this->assets().get(id), nullptr);

  copy = Handle<A>();
  const std::vector<AssetEvent<A>> written = this->frame();
  // Both events are already queued in Update, so the drop was noticed earlier in the frame. They
  // are still only queued here and become messages later.
  EXPECT_EQ(*this->queued_mid_frame, events<A>({{Kind::Unused, id}, {Kind::Removed, id}}));
  EXPECT_EQ(written, events<A>({{Kind::Unused, id}, {Kind::Removed, id}}));
  EXPECT_TRUE(this->assets().pending_events().empty());
  EXPECT_EQ(this->assets().get(id), nullptr);
  EXPECT_EQ(this->assets().len(), 0U);
  // The index comes back one generation on.
  const Handle<A> reused = this->assets().add(this->value());
  EXPECT_EQ(reused.id(), AssetId<A>(AssetIndex{id.as_index()->generation + 1, id.as_index()->index}));
}

TYPED_TEST(MeshAssets, AStaleSlotQueuesOnlyUnused) {
  using A = TypeParam;
  Handle<A> handle = this->assets().add(this->value());
  const AssetId<A> id = handle.id();
  // The value is taken out while a strong handle to it still exists, which leaves the handle
  // pointing at a slot without a value.
  ASSERT_TRUE(this->assets().remove(id).has_value());
  // The add and the removal both happened before this first frame, so one frame reports both, in
  // the order they happened.
  EXPECT_EQ(this->frame(), events<A>({{Kind::Added, id}, {Kind::Removed, id}}));
  handle = Handle<A>();
  // There is no value left to remove, so no second Removed follows.
  EXPECT_EQ(this->frame(), events<A>({{Kind::Unused, id}}));
}

TYPED_TEST(MeshAssets, ADuplicateHandleCountOfOneAbsorbsOneDrop) {
  using A = TypeParam;
  Handle<A> first = this->assets().add(this->value());
  const AssetId<A> id = first.id();
  // A second record for the same id, counted as a duplicate.
  Handle<A> second(this->assets().handle_provider().get_handle(id.internal(), false));
  // The count is now 1. The first drop lowers it to 0 and leaves the asset alone. The second finds
  // nothing left to absorb it, so the asset goes.
  this->assets().add_duplicate_handle(id);
  (void)this->frame();

  first = Handle<A>();
  EXPECT_TRUE(this->frame().empty());
  // Zero is not the same as no entry: the count is still recorded here and disappears only with
  // the asset, as checked at the end.
  EXPECT_EQ(this->assets().duplicate_handle_count(id), 0);
  EXPECT_NE(this->assets().get(id), nullptr);

  second = Handle<A>();
  EXPECT_EQ(this->frame(), events<A>({{Kind::Unused, id}, {Kind::Removed, id}}));
  EXPECT_EQ(this->assets().duplicate_handle_count(id), std::nullopt);
  EXPECT_EQ(this->assets().get(id), nullptr);
}

TYPED_TEST(MeshAssets, TheChangeRecordFollowsAddedModifiedAndRemoved) {
  using A = TypeParam;
  // Put in place before the first frame, so that the addition of the asset is already recorded.
  this->app.world().template init_resource<AssetChanges<A>>();
  Handle<A> handle = this->assets().add(this->value());
  const AssetId<A> id = handle.id();
  (void)this->frame();
  const AssetChanges<A>& record = this->app.world().template resource<AssetChanges<A>>();
  ASSERT_NE(record.get(id), nullptr);
  // Copied out, because `record` refers to the live resource and its entry moves on with the next
  // change.
  const kelvra_ecs::Tick added = *record.get(id);
  EXPECT_EQ(added, this->template changed_tick<AssetChanges<A>>());

  (void)this->frame();
  // Asking for mutable access counts as a modification even though nothing is written through the
  // pointer.
  ASSERT_NE(this->assets().get_mut(id), nullptr);
  (void)this->frame();
  ASSERT_NE(record.get(id), nullptr);
  EXPECT_TRUE(record.get(id)->is_more_recent(added, this->app.world().change_tick()));
  EXPECT_EQ(*record.get(id), this->template changed_tick<AssetChanges<A>>());
  // This asset is the last one changed, so the overall newest tick and its own tick agree.
  EXPECT_EQ(record.newest_change_tick, *record.get(id));

  handle = Handle<A>();
  (void)this->frame();
  EXPECT_EQ(record.get(id), nullptr);
}

TYPED_TEST(MeshAssets, AFrameWithoutEventsRunsNoEventSystemYetTheStorageCountsAsChanged) {
  using A = TypeParam;
  this->app.world().template init_resource<AssetChanges<A>>();
  // Kept alive to the end of the test, since dropping it would queue events and the frames below
  // would not be quiet.
  const Handle<A> handle = this->assets().add(this->value());
  (void)this->frame();
  const kelvra_ecs::Tick record_tick = this->template changed_tick<AssetChanges<A>>();
  const std::size_t count =
      this->app.world().template resource<kelvra_ecs::Messages<AssetEvent<A>>>().message_count();
  for (int i = 0; i < 2; ++i) {
    // Taken before the frame runs, so that a later change tick of the storage can be put down to
    // this frame.
    const kelvra_ecs::Tick before = this->app.world().change_tick();
    EXPECT_TRUE(this->frame().empty());
    // An unchanged tick shows that nothing took the record for writing, which a check of its
    // entries alone could not tell.
    EXPECT_EQ(this->template changed_tick<AssetChanges<A>>(), record_tick);
    EXPECT_EQ(this->app.world().template resource<kelvra_ecs::Messages<AssetEvent<A>>>().message_count(),
              count);
    // The tracking system takes the storage for writing every frame.
    EXPECT_TRUE(
        this->template changed_tick<Assets<A>>().is_more_recent(before, this->app.world().change_tick()));
  }
}

}  // namespace mesh_assets_test
}  // namespace kelvra_mesh
