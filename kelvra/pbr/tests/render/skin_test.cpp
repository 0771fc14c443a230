/*
 * Drives skin extraction and joint buffer upload on a null GPU device and checks the offsets,
 * staged matrices, bookkeeping and buffer writes they leave behind. Most tests share a fixture
 * that spawns joints and skins in a main world, runs extraction from a render world that refers to
 * it, and reads the resulting `SkinUniforms`. Extraction keeps its state from one run to the next,
 * so a test's frames build on each other: the first allocates runs, later ones see only what
 * changed or was removed in between. Upload is run separately, on matrices staged by hand. The
 * batching tests use worlds of their own, and the uniform binding mode is tested in a child
 * process.
 */
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>

#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/death_test.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::skin {
namespace {

namespace gpu = platform::gpu;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_mesh::SkinnedMesh;
using kelvra_mesh::SkinnedMeshInverseBindposes;
using kelvra_render::MainEntity;
using kelvra_render::renderer::RenderDevice;
using kelvra_render::renderer::RenderQueue;
using kelvra_transform::GlobalTransform;
using vecmath::Mat4;
using vecmath::Vec3;

// With default limits the device leads to storage mode; `uniform_mode` passes lower limits to get
// the other one. A refused request throws, so a test never goes on with an empty device.
std::pair<gpu::Device, gpu::Queue> null_gpu(const gpu::Limits& limits = {}) {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  gpu::DeviceDescriptor descriptor;
  descriptor.required_limits = limits;
  auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device(descriptor);
  if (!made) throw std::runtime_error(made.error().message);
  return *std::move(made);
}

Mat4 translation(float x, float y = 0.0F) { return Mat4::from_translation(Vec3(x, y, 0.0F)); }

// A render world lending a main world, with `SkinUniforms` built on a null device and the
// extraction and upload systems initialised on it.
class Skins : public ::testing::Test {
 protected:
  World main;
  World render;
  gpu::Device device;
  // Both systems are members rather than locals of `frame`, because what counts as changed is
  // measured from a system's own previous run.
  decltype(kelvra_ecs::into_system<&extract_skins>()) extract = kelvra_ecs::into_system<&extract_skins>();
  decltype(kelvra_ecs::into_system<&prepare_skins>()) prepare = kelvra_ecs::into_system<&prepare_skins>();

  Skins() {
    auto [made_device, queue] = null_gpu();
    // The fixture keeps its own handle to the device so that a test can start and read the trace
    // of the device the render world writes to.
    device = made_device;
    main.insert_resource(Assets<SkinnedMeshInverseBindposes>{});
    render.insert_resource(RenderDevice(made_device));
    render.insert_resource(RenderQueue(queue));
    // `SkinUniforms` creates its buffers from the render device, so `RenderDevice` has to be
    // inserted before this line.
    render.init_resource<SkinUniforms>();
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract.initialize(render);
    (void)prepare.initialize(render);
  }

  // Runs extraction only, so nothing is uploaded. A failed assertion here returns from this
  // helper, not from the test that called it.
  void frame() { ASSERT_TRUE(extract.run(render)); }

  Handle<SkinnedMeshInverseBindposes> poses(std::vector<Mat4> matrices) {
    return main.resource_mut<Assets<SkinnedMeshInverseBindposes>>().add(
        SkinnedMeshInverseBindposes(std::move(matrices)));
  }
  // Bind poses that translate joint j by (0, j + 1): easy to tell apart from the joints' own moves.
  Handle<SkinnedMeshInverseBindposes> poses(std::size_t count) {
    std::vector<Mat4> matrices;
    for (std::size_t j = 0; j < count; ++j) matrices.push_back(translation(0.0F, static_cast<float>(j + 1)));
    return poses(std::move(matrices));
  }
  Entity joint(float x) { return main.spawn(GlobalTransform::from_xyz(x, 0.0F, 0.0F)).id(); }
  // Gives each joint its own x, counting up from `first_x`: `joints(3, 10.0F)` places them at 10,
  // 11 and 12, so a matrix in the wrong slot shows.
  std::vector<Entity> joints(std::size_t count, float first_x = 1.0F) {
    std::vector<Entity> out;
    for (std::size_t j = 0; j < count; ++j) out.push_back(joint(first_x + static_cast<float>(j)));
    return out;
  }
  Entity skin(std::vector<Entity> joint_list, Handle<SkinnedMeshInverseBindposes> handle, bool visible = true) {
    return main.spawn(std::tuple{SkinnedMesh{std::move(handle), std::move(joint_list)}, ViewVisibility{visible}}).id();
  }
  // Writes through `get_mut` even when x is unchanged, which still marks the transform as changed;
  // `ManyChangedTransformsRefreshEverySkin` relies on that. The entity must have a
  // `GlobalTransform`, as the result is dereferenced unchecked.
  void move(Entity e, float x) { *main.get_mut<GlobalTransform>(e) = GlobalTransform::from_xyz(x, 0.0F, 0.0F); }

  SkinUniforms& uniforms() { return render.resource_mut<SkinUniforms>(); }
  // Indexes staged matrices, not bytes or skins, and throws past the end. Don't hold the reference
  // over a `frame`, which may grow the vector and move its elements.
  const Mat4& slot(std::size_t i) { return uniforms().staged_joint_matrices.at(i); }
  std::optional<std::uint32_t> offset(Entity e) { return uniforms().skin_joint_offset(MainEntity{e}); }
  // The matrix joint j of a `poses(n)` skin gets from a joint at x.
  static Mat4 expected(float x, std::size_t j) { return translation(x, static_cast<float>(j + 1)); }
};

TEST_F(Skins, RunsStartOnWholeUnitsAndHoldTransformTimesBindPose) {
  const std::vector<Entity> five = joints(5, 10.0F);
  const Entity a = skin(five, poses(5));
  const Entity b = skin(joints(4, 20.0F), poses(4));
  const Entity jointless = skin({}, poses(0));
  const Entity hidden = skin(joints(3), poses(3), false);
  frame();

  // Five joints take two units (8 slots), four exactly one; the next run starts after them.
  EXPECT_EQ(offset(a), 0U);
  EXPECT_EQ(offset(b), 8U);
  // The byte offset is the slot offset times the 64 bytes of a `Mat4`: 8 * 64 = 512.
  EXPECT_EQ(uniforms().skin_joint_byte_offset(MainEntity{b}), 512U);
  EXPECT_FALSE(offset(jointless).has_value());
  EXPECT_FALSE(offset(hidden).has_value());
  // Counts joints, not slots: 5 + 4 = 9, although the two runs cover 12 slots. The jointless and
  // the hidden skin add nothing.
  EXPECT_EQ(uniforms().allocated_joint_count, 9U);
  // Copied out and searched, so that the test does not depend on the order in which the entities
  // are listed.
  std::vector<MainEntity> skinned(uniforms().skinned_entities().begin(), uniforms().skinned_entities().end());
  EXPECT_EQ(skinned.size(), 2U);
  for (Entity e : {a, b}) EXPECT_NE(std::find(skinned.begin(), skinned.end(), MainEntity{e}), skinned.end());

  ASSERT_EQ(uniforms().staged_joint_matrices.size(), 12U);
  for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(slot(j), expected(10.0F + static_cast<float>(j), j)) << j;
  // The three slots that pad the five-joint run to whole units hold identity.
  for (std::size_t j = 5; j < 8; ++j) EXPECT_EQ(slot(j), Mat4::IDENTITY) << j;
  for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(slot(8 + j), expected(20.0F + static_cast<float>(j), j)) << j;

  // A moved joint refreshes its skin only.
  move(five[3], -1.0F);
  frame();
  // Joint 3 has the bind pose (0, 4), so its matrix is now the translation (-1, 4).
  EXPECT_EQ(slot(3), expected(-1.0F, 3));
  EXPECT_EQ(slot(8), expected(20.0F, 0));
}

TEST_F(Skins, ImportedSkinsWithMissingPiecesUseIdentityAndNeverCrash) {
  // Joint 1 has no transform, joint 2 is gone, and the asset has poses for the first three joints
  // only.
  std::vector<Entity> list = joints(5);
  main.entity_mut(list[1]).remove<GlobalTransform>();
  // The despawned entity stays in `list`, so the skin still names it and keeps a slot for it.
  main.despawn(list[2]);
  const Entity short_poses = skin(list, poses(3));
  const Entity unloaded = skin(joints(2), Handle<SkinnedMeshInverseBindposes>{});
  frame();
  EXPECT_EQ(slot(0), expected(1.0F, 0));
  for (std::size_t j = 1; j < 5; ++j) EXPECT_EQ(slot(j), Mat4::IDENTITY) << j;
  // A skin whose handle refers to no asset still gets a run. It starts at 8 because the five
  // joints before it take two units of four slots.
  EXPECT_EQ(offset(unloaded), 8U);
  EXPECT_EQ(slot(8), Mat4::IDENTITY);

  // Refreshes write only the joints that have both a transform and a pose.
  for (Entity e : {list[0], list[3], list[4]}) move(e, 7.0F);
  // Joint 1 has a pose, (0, 2), and lacked only the transform, so its slot goes from identity to
  // (7, 2) in the next frame. Joints 3 and 4 moved as well but have no pose, and joint 2 no longer
  // exists, so those slots stay identity.
  main.entity_mut(list[1]).insert(GlobalTransform::from_xyz(7.0F, 0.0F, 0.0F));
  frame();
  EXPECT_EQ(slot(0), expected(7.0F, 0));
  EXPECT_EQ(slot(1), expected(7.0F, 1));
  for (std::size_t j = 2; j < 5; ++j) EXPECT_EQ(slot(j), Mat4::IDENTITY) << j;
  EXPECT_TRUE(offset(short_poses).has_value());
}

// 25 skins of 4 joints: 100 allocated joints, so up to 25 changed transforms use the skins of the
// moved joints and 26 refresh every skin. The shared asset's poses are replaced behind the change
// filters' back, so a refreshed skin shows the new poses and a skipped one the old.
TEST_F(Skins, ManyChangedTransformsRefreshEverySkin) {
  struct Case {
    std::size_t moved_others;
    bool move_a_joint;
    bool every_skin_refreshed;
  };
  // The limit is a quarter of the allocated joints, 100 / 4 = 25, and counts every changed
  // transform, joint or not. So 24 others and one joint make 25 and refresh one skin, while 25
  // others and one joint make 26 and refresh all.
  for (const Case c : {Case{25, false, false}, Case{26, false, true}, Case{24, true, false}, Case{25, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.moved_others << " others, joint moved " << c.move_a_joint);
    auto shared = poses(4);
    std::vector<Entity> first_joints;
    std::vector<Entity> spawned;
    for (int i = 0; i < 25; ++i) {
      first_joints.push_back(joint(0.0F));
      // No joint is shared between skins, so moving one joint can refresh only one skin by way of
      // its joints.
      std::vector<Entity> list{first_joints.back()};
      for (Entity e : joints(3, 0.0F)) list.push_back(e);
      spawned.insert(spawned.end(), list.begin(), list.end());
      spawned.push_back(skin(list, shared));
    }
    const std::vector<Entity> others = joints(c.moved_others, 0.0F);
    spawned.insert(spawned.end(), others.begin(), others.end());
    // This frame uses up the changes that spawning caused; the next one then sees only the moves
    // made below.
    frame();
    ASSERT_EQ(uniforms().allocated_joint_count, 100U);

    *main.resource_mut<Assets<SkinnedMeshInverseBindposes>>().get_mut(shared.id()) =
        SkinnedMeshInverseBindposes(std::vector<Mat4>(4, translation(0.0F, 100.0F)));
    for (Entity e : others) move(e, 0.0F);
    if (c.move_a_joint) move(first_joints[0], 0.0F);
    frame();

    std::size_t refreshed = 0;
    // Four joints fill exactly one unit, so skin runs start at slots 0, 4, 8 and so on up to 96.
    // The first slot of a run held (0, 1) before and holds (0, 100) once refreshed, since the
    // joints stay at x = 0.
    for (std::size_t s = 0; s < 25; ++s) refreshed += slot(s * 4) == translation(0.0F, 100.0F) ? 1 : 0;
    EXPECT_EQ(refreshed, c.every_skin_refreshed ? 25U : (c.move_a_joint ? 1U : 0U));
    // The skins and their runs are gone with the entities for the next case.
    for (Entity e : spawned) main.despawn(e);
    // Extraction has to run to give the runs back; the next case expects a count of exactly 100
    // and its skins in slots 0 to 99 again.
    frame();
    ASSERT_EQ(uniforms().allocated_joint_count, 0U);
  }
}

TEST_F(Skins, SharedJointsListEverySkinThatUsesThem) {
  const Entity shared = joint(1.0F);
  const Entity own = joint(2.0F);
  const Entity a = skin({shared, shared, own}, poses(3));
  const Entity b = skin({shared}, poses(1));
  frame();
  // The reference is kept across the frames below, so each check reads the map as extraction last
  // left it.
  const auto& by_joint = uniforms().skins_by_joint;
  ASSERT_TRUE(by_joint.contains(MainEntity{shared}));
  // One entry per use, not per skin: two from `a`, which lists the joint twice, and one from `b`.
  EXPECT_EQ(by_joint.at(MainEntity{shared}).size(), 3U);

  move(shared, 5.0F);
  frame();
  EXPECT_EQ(slot(0), expected(5.0F, 0));
  EXPECT_EQ(slot(1), expected(5.0F, 1));
  // The three joints of `a` occupy a full unit of four slots, so `b` starts at slot 4.
  EXPECT_EQ(slot(4), expected(5.0F, 0));

  main.get_mut<ViewVisibility>(a)->value = false;
  frame();
  ASSERT_TRUE(by_joint.contains(MainEntity{shared}));
  EXPECT_EQ(by_joint.at(MainEntity{shared}).size(), 1U);
  // Hiding `a` takes away both its entries for `shared` and the only one for `own`. A joint left
  // without users loses its key instead of keeping an empty list.
  EXPECT_FALSE(by_joint.contains(MainEntity{own}));
  main.despawn(b);
  frame();
  EXPECT_TRUE(by_joint.empty());
  EXPECT_EQ(uniforms().allocated_joint_count, 0U);
}

TEST_F(Skins, RemovalFreesTheRunUnlessTheComponentCameBackInTheSameFrame) {
  const Entity a = skin(joints(4), poses(4));
  const Entity b = skin(joints(4, 10.0F), poses(4));
  frame();
  ASSERT_EQ(offset(b), 4U);

  // Removed and inserted again: re-added, not dropped.
  const SkinnedMesh kept = *main.get<SkinnedMesh>(b);
  main.entity_mut(b).remove<SkinnedMesh>();
  main.entity_mut(b).insert(kept);
  frame();
  EXPECT_TRUE(offset(b).has_value());
  // Still 4 + 4: the skin that came back is counted once, not a second time on top of its old run.
  EXPECT_EQ(uniforms().allocated_joint_count, 8U);

  // Removed for good: the run goes back, the staged matrices stay.
  main.entity_mut(a).remove<SkinnedMesh>();
  frame();
  EXPECT_FALSE(offset(a).has_value());
  EXPECT_EQ(uniforms().allocated_joint_count, 4U);
  EXPECT_EQ(slot(0), expected(1.0F, 0));
  // Hidden, then shown: a fresh run, which may reuse the freed one.
  main.get_mut<ViewVisibility>(b)->value = false;
  // The hidden state needs a frame of its own; were the flag set back before extraction ran, the
  // run would never be freed.
  frame();
  EXPECT_FALSE(offset(b).has_value());
  main.get_mut<ViewVisibility>(b)->value = true;
  frame();
  // With both runs free, `b` moves from slot 4 to the start.
  EXPECT_EQ(offset(b), 0U);
  EXPECT_EQ(slot(0), expected(10.0F, 0));
}

TEST_F(Skins, TheSkinPastTheLastRunIsLoggedAndLeftWithout) {
  const Entity shared = joint(1.0F);
  auto handle = poses(1);
  // One joint still takes a whole unit, so skins this small use up the space with the fewest
  // joints. Sharing one joint and one asset keeps the setup cheap.
  for (std::uint32_t i = 0; i < MAX_SKINS; ++i) skin({shared}, handle);
  const Entity last = skin({shared}, handle);
  // Capturing has to begin before the frame that logs the error.
  const platform::log::CaptureLogs logs;
  frame();
  EXPECT_EQ(uniforms().skin_infos.size(), MAX_SKINS);
  EXPECT_FALSE(offset(last).has_value());
  std::vector<std::string> errors;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Error && record.target == LOG_TARGET) errors.push_back(record.message);
  }
  // Compares the whole list, so a second error from this target would fail the test too.
  EXPECT_EQ(errors, (std::vector<std::string>{fmt::format(
                        "Out of space for skin: MainEntity({}). Tried to allocate space for 1 joints.", last)}));
}

// The bytes the null device saw written, one entry per write.
std::vector<std::string> writes(const gpu::Device& device) {
  std::vector<std::string> out;
  // Taking the trace also empties it, so each call returns only the writes made since the call
  // before.
  for (std::string& line : gpu::null::take_trace(device)) {
    if (line.starts_with("write_buffer")) out.push_back(std::move(line));
  }
  return out;
}

TEST_F(Skins, BuffersGrowByHalvesAndTheFirstUploadFillsBoth) {
  const auto current = [&] { return uniforms().current_joint_buffer.id(); };
  const auto size = [&] { return uniforms().current_joint_buffer.value().size(); };
  gpu::null::start_trace(device);
  const auto first = current();
  // With nothing staged, the upload neither swaps the buffers nor writes to them.
  ASSERT_TRUE(prepare.run(render));
  EXPECT_EQ(current(), first);
  EXPECT_EQ(size(), INITIAL_JOINT_BUFFER_BYTES);
  EXPECT_TRUE(writes(device).empty());
  EXPECT_EQ(uniforms().current_joint_buffer.value().usage(), gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_DST);

  const std::string label(JOINT_BUFFER_LABEL);
  struct Step {
    std::size_t staged;
    std::uint64_t size;
    bool grows;
  };
  // Each growth multiplies the size by 1.5: 24576 to 36864 to 55296. It comes well before the
  // matrices fill the buffer: 128 of them (8192 bytes) leave 16384 bytes spare and fit, while one
  // more forces the next size.
  for (const Step step : {Step{4, 24576, true}, Step{128, 24576, false}, Step{129, 36864, true},
                          Step{321, 55296, true}}) {
    SCOPED_TRACE(step.staged);
    uniforms().staged_joint_matrices.assign(step.staged, Mat4::IDENTITY);
    // Read before the run, because an upload without growth swaps the two buffers and the current
    // one becomes the previous.
    const auto before = current();
    ASSERT_TRUE(prepare.run(render));
    EXPECT_EQ(size(), step.size);
    EXPECT_EQ(uniforms().previous_joint_buffer.value().size(), step.size);
    const std::string write = fmt::format("write_buffer '{}' offset 0 size {}", label, step.staged * 64);
    if (step.grows) {
      // New buffers hold no earlier frame's matrices, so the current ones go into both. The two
      // buffers share a label, hence two equal lines.
      EXPECT_EQ(writes(device), (std::vector<std::string>{write, write}));
    } else {
      // Last frame's upload is this frame's previous data.
      EXPECT_EQ(uniforms().previous_joint_buffer.id(), before);
      EXPECT_EQ(writes(device), (std::vector<std::string>{write}));
    }
  }
}

TEST(SkinBatching, StorageModeSkinsStayBatchable) {
  World main;
  auto [device, queue] = null_gpu();
  main.insert_resource(RenderDevice(device));
  const Entity skinned = main.spawn(SkinnedMesh{}).id();
  auto system = kelvra_ecs::into_system<&no_automatic_skin_batching>();
  (void)system.initialize(main);
  ASSERT_TRUE(system.run(main));
  // The marker is inserted by a deferred command; without this call the check below would pass
  // even if the system had queued one.
  system.apply_deferred(main);
  EXPECT_EQ(main.get<kelvra_render::batching::NoAutomaticBatching>(skinned), nullptr);
}

// The binding mode is fixed by the first question of the process, so uniform mode gets a process
// of its own.
void uniform_mode() {
  using platform::testing::child_fail;
  auto [device, queue] = null_gpu(gpu::Limits::downlevel_webgl2_defaults());
  const RenderDevice render_device(device);
  if (!skins_use_uniform_buffers(render_device)) child_fail("uniform mode on a device without storage buffers");
  // This device has the default limits and would give the other answer if it were asked first, so
  // the order of these two checks matters.
  if (!skins_use_uniform_buffers(RenderDevice(null_gpu().first))) child_fail("the first answer is kept");
  const SkinUniforms uniforms(render_device);
  for (const auto* buffer : {&uniforms.current_joint_buffer, &uniforms.previous_joint_buffer}) {
    if (buffer->value().usage() != (gpu::BufferUsages::UNIFORM | gpu::BufferUsages::COPY_DST)) child_fail("usage");
    if (buffer->value().size() != INITIAL_JOINT_BUFFER_BYTES) child_fail("size");
  }

  World main;
  main.insert_resource(render_device);
  const Entity skinned = main.spawn(SkinnedMesh{}).id();
  const Entity plain = main.spawn(ViewVisibility{true}).id();
  const Entity gone = main.spawn(SkinnedMesh{}).id();
  auto system = kelvra_ecs::into_system<&no_automatic_skin_batching>();
  (void)system.initialize(main);
  if (!system.run(main)) child_fail("run");
  // Despawned after the system ran but before its commands apply, so a command for an entity that
  // is gone must do no harm.
  main.despawn(gone);
  system.apply_deferred(main);
  if (main.get<kelvra_render::batching::NoAutomaticBatching>(skinned) == nullptr) child_fail("skinned marked");
  if (main.get<kelvra_render::batching::NoAutomaticBatching>(plain) != nullptr) child_fail("plain left");
  // Ends the child at once with the code the parent expects, without running static destructors or
  // exit handlers.
  std::_Exit(0);
}

using SkinUniformModeDeathTest = platform::testing::IsolatedTest;

TEST_F(SkinUniformModeDeathTest, WindowsAreUniformAndSkinsLeaveAutomaticBatching) {
  EXPECT_EXIT(uniform_mode(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelvra_pbr::render::skin
