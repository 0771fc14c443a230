/*
 * Runs the world sync system frame by frame against a hand-built ECS world and checks what a
 * network snapshot does to the walker, the remote avatars and the door leaves. The fixture holds
 * the world, the initialised system and a shared pointer to the network state, so a test writes a
 * snapshot, steps a frame and reads the components back. Each frame advances the clock before the
 * system runs, which makes the walking timestamps predictable. Spawns and despawns asked for in a
 * run are in place when the frame returns, but an avatar is moved only from the frame after its
 * spawn on.
 */
#include "ostrel_client/world_sync.hpp"

#include "ostrel_client/avatar_animation.hpp"

#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_spawner.hpp>
#include <platform/base/concat.hpp>
#include <platform/vecmath/quat.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace world_sync_test {

using namespace ostrel_client;
using avatar::Locomotion;
using kelvra_camera::visibility::Visibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_transform::Transform;
using ostrel_protocol::PlayerState;
using ostrel_protocol::Position;
using vecmath::Quat;
using vecmath::Vec3;

// Half of pi as a float; the fixture doubles it for the camera's half turn, and the door test uses
// it as the fully open angle.
constexpr float QUARTER_TURN = 1.5707964F;
// A quarter of a second is exact in binary, so the summed frame times can be compared with
// EXPECT_EQ.
constexpr auto FRAME = platform::base::Duration::from_millis(250);

PlayerState player(std::string id, float x, float y, float z, float yaw = 0.0F) {
  PlayerState p;
  p.id = std::move(id);
  p.position = Position{x, y, z};
  p.yaw = yaw;
  return p;
}

// A turn by yaw about Y is the quaternion (0, sin(yaw/2), 0, cos(yaw/2)); a quarter turn has y and
// w both near 0.7071. The signs are compared too, so the negated quaternion fails although it
// describes the same rotation.
void expect_rotation_y(const Quat& rotation, float yaw) {
  EXPECT_NEAR(rotation.x, 0.0F, 1e-6F);
  EXPECT_NEAR(rotation.y, std::sin(yaw / 2.0F), 1e-6F);
  EXPECT_NEAR(rotation.z, 0.0F, 1e-6F);
  EXPECT_NEAR(rotation.w, std::cos(yaw / 2.0F), 1e-6F);
}

// A world with what the world sync reads: the walker where `setup` puts it, the two door leaves
// at the origin, the network's state filled in by the test, and the system itself. The resources
// the avatar observer asks for are there too, so a triggered ready event runs it.
class SyncWorld {
 public:
  SyncWorld() {
    world_.insert_resource(kelvra_time::Time<>());
    // The thread refuses the empty address and ends; the state is the test's once it shows that.
    Network network = Network::start("");
    // The lock taken for each look is a temporary that ends with the condition, so the network
    // thread can store its status during the sleep.
    while (!network.state()->lock()->status.starts_with("Offline: ")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Fetched before the move below, which leaves the local network empty. The test and the
    // world's Network then share one state, and what snapshot() writes is what the system reads.
    state_ = network.state();
    world_.insert_resource(std::move(network));
    world_.insert_resource(Remotes{});
    world_.insert_resource(avatar::AvatarScene{});
    world_.insert_resource(avatar::Animations{});
    world_.insert_resource(kelvra_asset::Assets<avatar::StandardMaterial>());
    Transform camera = Transform::from_translation(Vec3{0.0F, 10.57F, -344.0F});
    // The half turn differs from the default rotation, so a test can tell when the sync overwrites
    // the look.
    camera.rotation = Quat::from_rotation_y(2.0F * QUARTER_TURN);
    walker_ = world_.spawn(kelvra_ecs::bundle(camera, Walker{})).id();
    // The index is both the component's value and the slot in leaves_, so leaf(0) is the leaf with
    // DoorLeaf index 0.
    for (std::uint64_t index = 0; index < 2; ++index)
      leaves_[index] = world_.spawn(kelvra_ecs::bundle(Transform{}, DoorLeaf{index})).id();
    // Done once here, because frame() does nothing but run the system.
    system_.initialize(world_);
  }

  World& world() { return world_; }
  Entity walker() const { return walker_; }
  Entity leaf(std::size_t index) const { return leaves_[index]; }

  // Stores a snapshot as the network thread would.
  void snapshot(std::vector<PlayerState> players, float door_angle = 0.0F) {
    // Held to the end of the function, so the players, the own id and the door angle change
    // together.
    auto state = state_->lock();
    state->player_id = "me";
    state->players = std::move(players);
    state->door_angle = door_angle;
  }

  // Advances the clock by one frame and runs the sync, applying its commands.
  kelvra_ecs::SystemResult<void> frame() {
    // The clock moves first, so now() read after a frame is the time the system saw in it.
    world_.resource_mut<kelvra_time::Time<>>().advance_clock(FRAME);
    return system_.run(world_);
  }
  float now() { return world_.resource<kelvra_time::Time<>>().elapsed_secs(); }

  const Remotes& remotes() { return world_.resource<Remotes>(); }
  // The id must have an avatar already, which means at least one successful frame after the
  // snapshot that lists it.
  Entity avatar(const std::string& id) { return remotes().by_id.at(id); }
  bool alive(Entity entity) { return world_.get_entity(entity).has_value(); }
  // Dereferenced without a check here: the entity must be alive and carry the component. The
  // reference allows tests to plant values before a frame.
  Transform& transform(Entity entity) { return *world_.get_mut<Transform>(entity); }
  Locomotion& locomotion(Entity entity) { return *world_.get_mut<Locomotion>(entity); }
  // Counts the entities in the world rather than the entries of by_id. Comparing the two numbers
  // shows an avatar that was spawned twice, or one that was dropped from the map but left alive.
  std::size_t avatar_count() {
    kelvra_ecs::QueryState<Entity, kelvra_ecs::With<Remote>> roots(world_);
    std::size_t count = 0;
    roots.query(world_).for_each([&count](Entity) { ++count; });
    return count;
  }

 private:
  World world_;
  Entity walker_;
  std::array<Entity, 2> leaves_{};
  std::shared_ptr<Locked<State>> state_;
  decltype(kelvra_ecs::into_system<&sync_world>()) system_ = kelvra_ecs::into_system<&sync_world>();
};

using ConfigureSystem = decltype(kelvra_ecs::into_system<&avatar::configure_default>());

// The own player stands between two others in the list, so it has to be recognised by its id and
// not by its place.
TEST(ClientWorldSync, FirstSnapshotPlacesTheWalkerAndQueuesHiddenAvatars) {
  SyncWorld sync;
  // Copied before the frame, to compare with the rotation after it.
  const Quat look = sync.transform(sync.walker()).rotation;
  sync.snapshot({player("a", 1.0F, 9.0F, -330.0F, 0.5F), player("me", 0.5F, 8.9F, -327.0F),
                 player("b", -2.0F, 8.0F, -335.0F, -1.0F)});
  ASSERT_TRUE(sync.frame());

  const Transform& camera = sync.transform(sync.walker());
  // The listed position is at the feet, so the eye height is added to y alone; x and z pass
  // through unchanged.
  EXPECT_EQ(camera.translation, (Vec3{0.5F, 8.9F + EYE_HEIGHT, -327.0F}));
  EXPECT_EQ(camera.rotation, look) << "the look belongs to the controls";
  EXPECT_EQ(camera.scale, Vec3::splat(1.0F));

  ASSERT_EQ(sync.remotes().by_id.size(), 2U);
  EXPECT_EQ(sync.avatar_count(), 2U);
  const struct {
    const char* id;
    Vec3 at;
    float yaw;
  } spawned[] = {{"a", {1.0F, 9.0F, -330.0F}, 0.5F}, {"b", {-2.0F, 8.0F, -335.0F}, -1.0F}};
  for (const auto& expected : spawned) {
    SCOPED_TRACE(expected.id);
    const Entity root = sync.avatar(expected.id);
    World& world = sync.world();
    const auto* scene_root = world.get<kelvra_scene::SceneRoot>(root);
    ASSERT_NE(scene_root, nullptr);
    EXPECT_EQ(scene_root->handle, world.resource<avatar::AvatarScene>().handle);
    EXPECT_EQ(world.get<Visibility>(root)->value, Visibility::Hidden);
    // Avatars take the listed position as it is, without the eye height the walker gets.
    EXPECT_EQ(sync.transform(root).translation, expected.at);
    expect_rotation_y(sync.transform(root).rotation, expected.yaw);
    EXPECT_EQ(sync.transform(root).scale, Vec3::splat(1.0F));
    EXPECT_EQ(sync.locomotion(root), Locomotion::idle());

    // One observer, watching this root, running the avatar's dressing when its scene is ready.
    const auto* observed = world.get<kelvra_ecs::ObservedBy>(root);
    ASSERT_NE(observed, nullptr);
    ASSERT_EQ(observed->observers.size(), 1U);
    const auto* observer = world.get<kelvra_ecs::Observer>(observed->observers[0]);
    ASSERT_NE(observer, nullptr);
    // The observer is bound to this one root, so the ready event of another avatar's scene does
    // not run it.
    EXPECT_EQ(observer->descriptor.entities, std::vector<Entity>{root});
    // The runner is a template instantiated per system type, so an equal function pointer
    // identifies configure_default as the system behind it.
    EXPECT_EQ(observer->runner, &kelvra_ecs::observer_detail::standard_runner<ConfigureSystem>);
    world.trigger(kelvra_scene::SceneInstanceReady{root, {}});
    // The trigger above was the world's latest, so the observer's last id equals the counter only
    // if that very trigger reached it.
    EXPECT_EQ(world.get<kelvra_ecs::Observer>(observed->observers[0])->last_trigger_id,
              world.trigger_counter())
        << "the ready event reached the observer";
  }

  // Moved from the next frame on; a scale set meanwhile stays.
  sync.transform(sync.avatar("a")).scale = Vec3::splat(2.0F);
  sync.snapshot({player("a", 1.5F, 9.5F, -330.0F, 1.0F), player("me", 0.5F, 8.9F, -327.0F),
                 player("b", -2.0F, 8.0F, -336.0F, 2.0F)});
  ASSERT_TRUE(sync.frame());
  const Transform& a = sync.transform(sync.avatar("a"));
  EXPECT_EQ(a.translation, (Vec3{1.5F, 9.5F, -330.0F}));
  expect_rotation_y(a.rotation, 1.0F);
  // The planted scale survives because the sync writes an avatar's translation and rotation, not
  // its whole transform. The door leaves differ: their scale is reset.
  EXPECT_EQ(a.scale, Vec3::splat(2.0F));
  EXPECT_EQ(sync.transform(sync.avatar("b")).translation, (Vec3{-2.0F, 8.0F, -336.0F}));
  expect_rotation_y(sync.transform(sync.avatar("b")).rotation, 2.0F);
  // Still two, so the second snapshot moved the existing avatars and spawned none.
  EXPECT_EQ(sync.avatar_count(), 2U);
}

// The step is the distance in x and z. Up to 0.002 the locomotion stays as it was, above that and
// up to 2.0 it becomes walking stamped with the current time, and beyond 2.0 or when not finite it
// becomes idle. Height does not count. The step (0.3, -0.4) is 0.5 long and walks; (1.5, 1.5) is
// about 2.12 long and is a jump, although neither axis reaches 2.
TEST(ClientWorldSync, HorizontalStepsDecideTheLocomotion) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  constexpr float NAN_ = std::numeric_limits<float>::quiet_NaN();
  // 0.125 is no multiple of the 0.25 s frame, so a stamp that was kept cannot be mistaken for a
  // fresh one.
  const Locomotion earlier = Locomotion::walking(0.125F);
  const struct {
    const char* id;
    Locomotion before;
    Vec3 step;
    bool walks;  // Walking seen now
    bool keeps;  // unchanged (else, when not walking: Idle)
  } cases[] = {
      {"tiny step", earlier, {0.001F, 0.0F, 0.0F}, false, true},
      {"tiny step while idle", Locomotion::idle(), {0.0F, 0.0F, -0.001F}, false, true},
      {"exactly the step threshold", earlier, {0.0F, 0.0F, 0.002F}, false, true},
      {"half a metre", Locomotion::idle(), {0.5F, 0.0F, 0.0F}, true, false},
      {"diagonal step", earlier, {0.3F, 0.0F, -0.4F}, true, false},
      {"exactly the jump threshold", Locomotion::idle(), {2.0F, 0.0F, 0.0F}, true, false},
      {"jump", earlier, {3.0F, 0.0F, 0.0F}, false, false},
      {"diagonal jump", earlier, {1.5F, 0.0F, 1.5F}, false, false},
      {"vertical only", earlier, {0.0F, 40.0F, 0.0F}, false, true},
      {"vertical only while idle", Locomotion::idle(), {0.0F, -3.0F, 0.0F}, false, true},
      {"infinite", earlier, {INF, 0.0F, 0.0F}, false, false},
      {"not a number", earlier, {0.0F, 0.0F, NAN_}, false, false},
  };
  SyncWorld sync;
  std::vector<PlayerState> before;
  std::vector<PlayerState> after;
  // All from the origin of the ground plane, so that the steps are exact.
  for (const auto& c : cases) {
    // Near z = -330 neighbouring floats lie about 0.00003 apart, so a step of exactly 0.002 would
    // be rounded there and could fall on the wrong side of the threshold.
    before.push_back(player(c.id, 0.0F, 9.0F, 0.0F));
    after.push_back(player(c.id, c.step.x, 9.0F + c.step.y, c.step.z, 0.25F));
  }
  sync.snapshot(before);
  ASSERT_TRUE(sync.frame());
  ASSERT_TRUE(sync.frame());  // now present, still in place
  // Planted after both settling frames and right before the measured one, so no other run can
  // change the starting locomotion.
  for (const auto& c : cases) sync.locomotion(sync.avatar(c.id)) = c.before;

  sync.snapshot(after);
  ASSERT_TRUE(sync.frame());
  const float now = sync.now();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.id);
    const Entity root = sync.avatar(c.id);
    // Walking wins, then the kept value, then idle. For "jump" both flags are false, so the
    // earlier walking has to end as idle.
    const Locomotion expected = c.walks ? Locomotion::walking(now) : c.keeps ? c.before : Locomotion::idle();
    EXPECT_EQ(sync.locomotion(root), expected);
    // Steps, creeps and jumps alike end at the listed place.
    const Position& listed = after[i].position;
    const Vec3& at = sync.transform(root).translation;
    for (const auto& [got, want] : {std::pair{at.x, listed.x}, {at.y, listed.y}, {at.z, listed.z}}) {
      // NaN compares unequal even to itself, so it needs its own check; infinity compares equal
      // and takes the other branch.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        EXPECT_EQ(got, want);
      }
    }
    // The yaw is applied in all the cases, also where the step is too small to count as walking.
    expect_rotation_y(sync.transform(root).rotation, 0.25F);
  }
}

TEST(ClientWorldSync, LeavingDespawnsTheAvatarWithItsSceneAndReturningSpawnsAnew) {
  SyncWorld sync;
  sync.snapshot({player("me", 0.0F, 9.0F, -330.0F), player("a", 1.0F, 9.0F, -330.0F),
                 player("b", 2.0F, 9.0F, -330.0F)});
  ASSERT_TRUE(sync.frame());
  const Entity a = sync.avatar("a");
  const Entity b = sync.avatar("b");
  // Stands in for the scene instance spawned below the root.
  const Entity instance = sync.world().spawn(kelvra_ecs::ChildOf(a)).id();

  // Only "a" is missing from this list. Its child has to go with it, while "b" keeps its entity.
  sync.snapshot({player("me", 0.0F, 9.0F, -330.0F), player("b", 2.0F, 9.0F, -330.0F)});
  ASSERT_TRUE(sync.frame());
  EXPECT_FALSE(sync.alive(a));
  EXPECT_FALSE(sync.alive(instance));
  EXPECT_TRUE(sync.alive(b));
  EXPECT_FALSE(sync.remotes().by_id.contains("a"));

  sync.snapshot({player("me", 0.0F, 9.0F, -330.0F), player("b", 2.0F, 9.0F, -330.0F),
                 player("a", 5.0F, 9.0F, -331.0F)});
  ASSERT_TRUE(sync.frame());
  const Entity back = sync.avatar("a");
  // The returning player gets a new entity. It starts like any first sight of a player: at the
  // listed place, idle and hidden.
  EXPECT_NE(back, a);
  EXPECT_EQ(sync.transform(back).translation, (Vec3{5.0F, 9.0F, -331.0F}));
  EXPECT_EQ(sync.locomotion(back), Locomotion::idle());
  EXPECT_EQ(sync.world().get<Visibility>(back)->value, Visibility::Hidden);
  EXPECT_EQ(sync.avatar(("b")), b);
  EXPECT_EQ(sync.avatar_count(), 2U);
}

// The list lacks the own player as well, so the walker has no entry to follow and stays where the
// last snapshot put it.
TEST(ClientWorldSync, EmptyListDespawnsEveryAvatarAndLeavesTheWalker) {
  SyncWorld sync;
  sync.snapshot({player("me", 3.0F, 9.0F, -330.0F), player("a", 1.0F, 9.0F, -330.0F),
                 player("b", 2.0F, 9.0F, -330.0F), player("c", 4.0F, 9.0F, -330.0F)});
  ASSERT_TRUE(sync.frame());
  const Entity a = sync.avatar("a");
  const Entity c = sync.avatar("c");
  // One root already despawned by something else: its despawn only warns.
  ASSERT_TRUE(sync.world().despawn(c));

  sync.snapshot({}, 0.5F);
  ASSERT_TRUE(sync.frame());
  // The entry of "c" is removed too, although its entity was gone before the frame.
  EXPECT_TRUE(sync.remotes().by_id.empty());
  EXPECT_EQ(sync.avatar_count(), 0U);
  EXPECT_FALSE(sync.alive(a));
  EXPECT_EQ(sync.transform(sync.walker()).translation, (Vec3{3.0F, 9.0F + EYE_HEIGHT, -330.0F}));
  // The door still follows the stored angle.
  expect_rotation_y(sync.transform(sync.leaf(0)).rotation, 0.5F);
}

// With "a" listed at x = 1.0, 1.5 and 1.75, the first frame leaves it at 1.0, since later entries
// do not move an avatar queued in the same run. The second frame finds it present and ends at
// 1.75.
TEST(ClientWorldSync, RepeatedIdsShareOneAvatar) {
  SyncWorld sync;
  const std::vector<PlayerState> listed = {
      player("a", 1.0F, 9.0F, -330.0F), player("me", 0.0F, 9.0F, -330.0F), player("a", 1.5F, 9.0F, -330.0F),
      player("me", 7.0F, 9.0F, -330.0F), player("a", 1.75F, 9.0F, -330.0F)};
  sync.snapshot(listed);
  ASSERT_TRUE(sync.frame());
  EXPECT_EQ(sync.remotes().by_id.size(), 1U);
  EXPECT_EQ(sync.avatar_count(), 1U);
  // Spawned at the first entry; the walker follows the first own entry.
  EXPECT_EQ(sync.transform(sync.avatar("a")).translation, (Vec3{1.0F, 9.0F, -330.0F}));
  // The own id is listed at x = 0 and again at x = 7; the later entry is ignored.
  EXPECT_EQ(sync.transform(sync.walker()).translation, (Vec3{0.0F, 9.0F + EYE_HEIGHT, -330.0F}));

  // Present, the avatar is moved by each entry in turn: the last one stands.
  ASSERT_TRUE(sync.frame());
  EXPECT_EQ(sync.avatar_count(), 1U);
  EXPECT_EQ(sync.transform(sync.avatar("a")).translation, (Vec3{1.75F, 9.0F, -330.0F}));
}

TEST(ClientWorldSync, RunIsSkippedUnlessExactlyOneWalker) {
  // Each count gets a fresh world, as the fixture starts with exactly one walker.
  for (const int walkers : {0, 2}) {
    SCOPED_TRACE(walkers);
    SyncWorld sync;
    // A copy, because the walker may be despawned below.
    const Vec3 camera = sync.transform(sync.walker()).translation;
    if (walkers == 0) {
      ASSERT_TRUE(sync.world().despawn(sync.walker()));
    }
    if (walkers == 2) sync.world().spawn(kelvra_ecs::bundle(Transform{}, Walker{}));
    sync.snapshot({player("me", 3.0F, 9.0F, -330.0F), player("a", 1.0F, 9.0F, -330.0F)}, 0.5F);

    const auto run = sync.frame();
    ASSERT_FALSE(run);
    // A skipped run is reported as an error of its own kind, so the test tells it apart from a
    // system that ran and failed.
    EXPECT_TRUE(run.error().is_skipped());
    EXPECT_TRUE(sync.remotes().by_id.empty());
    EXPECT_EQ(sync.avatar_count(), 0U);
    // A posed leaf stands near z = -329 at any angle, so a leaf at the origin shows that the door
    // part did not run either, despite the stored angle of 0.5.
    EXPECT_EQ(sync.transform(sync.leaf(0)).translation, Vec3::splat(0.0F));
    EXPECT_EQ(sync.transform(sync.leaf(1)).rotation, Quat::IDENTITY);
    if (walkers == 2) {
      EXPECT_EQ(sync.transform(sync.walker()).translation, camera);
    }
  }
}

// Each leaf turns about a hinge at x = -1.379 or 1.379, z = -329.26, with its centre 0.6875 away.
// Shut, the centre is at 1.379 - 0.6875 = 0.6915; after a quarter turn it is at x = 1.379 and z =
// -329.26 - 0.6875 = -329.9475. The leaves turn in opposite directions, so both swing towards -Z.
TEST(ClientWorldSync, DoorLeavesStandAtTheAnglesPoses) {
  const struct {
    float angle;
    float x[2];
    float z;
    float yaw[2];
  } cases[] = {
      {0.0F, {-0.6915F, 0.6915F}, -329.26F, {0.0F, 0.0F}},
      {QUARTER_TURN, {-1.379F, 1.379F}, -329.9475F, {QUARTER_TURN, -QUARTER_TURN}},
  };
  SyncWorld sync;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    for (std::size_t leaf = 0; leaf < 2; ++leaf) sync.transform(sync.leaf(leaf)).scale = Vec3::splat(3.0F);
    // Posed every frame, with or without players.
    sync.snapshot({}, c.angle);
    ASSERT_TRUE(sync.frame());
    for (std::size_t leaf = 0; leaf < 2; ++leaf) {
      SCOPED_TRACE(leaf);
      const Transform& at = sync.transform(sync.leaf(leaf));
      EXPECT_NEAR(at.translation.x, c.x[leaf], 1e-5F);
      EXPECT_EQ(at.translation.y, DOOR_LEAF_HEIGHT);
      // Looser than x, because floats of this size are about 0.00003 apart.
      EXPECT_NEAR(at.translation.z, c.z, 1e-4F);
      expect_rotation_y(at.rotation, c.yaw[leaf]);
      // The scale of 3 planted above is gone, so a leaf's transform is written whole.
      EXPECT_EQ(at.scale, Vec3::splat(1.0F));
    }
  }
}

// What a snapshot may carry as ids: any bytes, of any length, repeated.
TEST(ClientWorldSync, HostileListsOfAThousandPlayers) {
  std::vector<PlayerState> listed;
  std::set<std::string> distinct;
  const std::string odd[] = {
      "",   std::string(65536, 'x'), "\xff\xfe\xfd", std::string("a\0b", 3), "\xc3", "me ",
      "ME", "\xed\xa0\x80"};
  for (int i = 0; i < 1000; ++i) {
    // Every third id is an odd string plus a digit: i = 27 gives odd[9 % 8], the long run of x,
    // followed by 27 % 7 = 6. The others repeat after 400, so i = 1 and i = 401 are both "p1".
    std::string id = i % 3 == 0
                         ? odd[static_cast<std::size_t>(i / 3) % std::size(odd)] + std::to_string(i % 7)
                         : platform::base::concat("p", std::to_string(i % 400));
    if (i == 500) id = "me";
    // The own id gets no avatar and is left out. The insert has to come before the id is moved
    // into the list below.
    if (id != "me") distinct.insert(id);
    // The position encodes the index, so the walker must end at (500, -500), the place of the
    // entry renamed to "me".
    const float f = static_cast<float>(i);
    listed.push_back(player(std::move(id), f, 9.0F, -f, f));
  }
  SyncWorld sync;
  sync.snapshot(listed);
  ASSERT_TRUE(sync.frame());
  // The second frame goes through the branch that moves present avatars, repeated ids included,
  // and must not change the counts.
  ASSERT_TRUE(sync.frame());
  EXPECT_EQ(sync.remotes().by_id.size(), distinct.size());
  EXPECT_EQ(sync.avatar_count(), distinct.size());
  EXPECT_EQ(sync.transform(sync.walker()).translation, (Vec3{500.0F, 9.0F + EYE_HEIGHT, -500.0F}));

  // Half of them leave.
  listed.resize(500);
  // Entries 0 to 499 remain, so "me" at index 500 has left too and needs no exclusion here.
  std::set<std::string> staying;
  for (const PlayerState& p : listed) staying.insert(p.id);
  sync.snapshot(listed);
  ASSERT_TRUE(sync.frame());
  EXPECT_EQ(sync.remotes().by_id.size(), staying.size());
  EXPECT_EQ(sync.avatar_count(), staying.size());

  sync.snapshot({});
  ASSERT_TRUE(sync.frame());
  EXPECT_EQ(sync.avatar_count(), 0U);
}

}  // namespace world_sync_test
