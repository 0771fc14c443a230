// The previous frame's mesh transforms and view matrices: their capture in the main world, the
// extraction of the cameras' data, the per-view upload and the plugin's wiring.

#include "kelvra_pbr/prepass/previous_frame.hpp"

#include "kelvra_pbr/prepass/draw.hpp"
#include "kelvra_pbr/prepass/material_meshes.hpp"
#include "kelvra_pbr/prepass/plugin.hpp"
#include "kelvra_pbr/prepass/specialized_prepass_cache.hpp"
#include "kelvra_pbr/prepass/view_keys.hpp"

#include "../draw_functions_support.hpp"
#include "../light/light_block_support.hpp"
#include "../render/render_device_support.hpp"
#include "../schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_render/render_app.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_pbr::prepass::previous_frame_test {
namespace {

namespace gpu = platform::gpu;
using kelvra_camera::Camera3d;
using kelvra_camera::camera::Camera;
using kelvra_core_pipeline::prepass::PreviousViewData;
using kelvra_core_pipeline::prepass::PreviousViewUniformOffset;
using kelvra_core_pipeline::prepass::PreviousViewUniforms;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_transform::GlobalTransform;

// A pure translation. The axes stay those of the identity, so two results differ in the
// translation lanes alone, and small whole numbers compare exactly.
vecmath::Affine3A moved_to(float x, float y, float z) {
  return vecmath::Affine3A::from_translation(vecmath::Vec3A(x, y, z));
}

// The projection is written straight into the computed values, because no camera system runs in
// these tests. It is the same for active and inactive cameras, so an expected value can take it
// from either.
Camera camera_that(bool active) {
  Camera camera;
  camera.is_active = active;
  camera.computed.clip_from_view = vecmath::Mat4::perspective_infinite_reverse_rh(1.0F, 1.5F, 0.1F);
  return camera;
}

// For results that went through an inverse or a product, where rounding rules out exact equality.
// Values that are merely copied are compared with == instead.
bool matrices_near(const vecmath::Mat4& a, const vecmath::Mat4& b) { return a.abs_diff_eq(b, 1e-5F); }

// Four columns of three floats make the twelve lanes. Comparing bytes instead would give the
// opposite answer for both special cases: +0 and -0 have different bits but are equal, and a NaN
// has equal bits but is not equal to itself.
TEST(PreviousGlobalTransform, ComparesTheTwelveLanesAsFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    vecmath::Affine3A a;
    vecmath::Affine3A b;
    bool equal;
  };
  // Zeros and NaNs appear both in the translation and in an axis, so a comparison that handles one
  // part by float and the other by bits is caught.
  const std::array cases{
      Case{"same", moved_to(1, 2, 3), moved_to(1, 2, 3), true},
      Case{"+0 and -0 in the translation", moved_to(0, 0, 0), moved_to(-0.0F, 0, -0.0F), true},
      Case{"+0 and -0 in an axis", vecmath::Affine3A::from_scale(vecmath::Vec3A(1, 0, 1)),
           vecmath::Affine3A::from_scale(vecmath::Vec3A(1, -0.0F, 1)), true},
      Case{"moved", moved_to(1, 2, 3), moved_to(1, 2, 4), false},
      Case{"NaN against itself", moved_to(nan, 0, 0), moved_to(nan, 0, 0), false},
      Case{"NaN in an axis", vecmath::Affine3A::from_scale(vecmath::Vec3A(1, 1, nan)),
           vecmath::Affine3A::from_scale(vecmath::Vec3A(1, 1, nan)), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PreviousGlobalTransform{c.a} == PreviousGlobalTransform{c.b}, c.equal) << c.name;
  }
}

TEST(PreviousViewData, OfAViewAreItsInversesAndProducts) {
  // A scale of 2 matters here: for a pure rotation the transpose is already the inverse, and a
  // shortcut of that kind would pass unnoticed.
  const vecmath::Affine3A world_from_view = vecmath::Affine3A::from_scale_rotation_translation(
      vecmath::Vec3(2.0F, 2.0F, 2.0F), vecmath::Quat::from_rotation_y(0.5F), vecmath::Vec3(1.0F, 2.0F, 3.0F));
  const vecmath::Mat4 projection = vecmath::Mat4::perspective_infinite_reverse_rh(1.0F, 1.5F, 0.1F);
  const PreviousViewData data = view_data_of(world_from_view, projection);
  // Exact, because the projection is passed through without arithmetic.
  EXPECT_EQ(data.clip_from_view, projection);
  // Multiplying back to the identity checks an inverse without computing the expected value by the
  // same routine that is under test.
  EXPECT_TRUE(matrices_near(data.view_from_world * world_from_view.to_mat4(), vecmath::Mat4::IDENTITY));
  EXPECT_TRUE(matrices_near(data.view_from_clip * projection, vecmath::Mat4::IDENTITY));
  // Read from right to left: world to view first, then view to clip. Swapping the factors would
  // give a different matrix.
  EXPECT_TRUE(matrices_near(data.clip_from_world, projection * data.view_from_world));
  EXPECT_TRUE(matrices_near(data.world_from_clip * data.clip_from_world, vecmath::Mat4::IDENTITY));
  // Affine inverse: w row (0, 0, 0, 1), translation -(R^-1 t).
  EXPECT_TRUE(data.view_from_world.row(3) == vecmath::Vec4(0.0F, 0.0F, 0.0F, 1.0F));
}

// The entities whose PreviousGlobalTransform changed since the last look.
struct ChangedMeshes {
  // Holds the result of the latest run alone, since the collecting system clears it first.
  std::vector<Entity> entities;
};
// Changed is measured from this system's own previous run, so it has to run once a frame for the
// list to mean "written in this frame".
void collect_changed_meshes(kelvra_ecs::ResMut<ChangedMeshes> out,
                            kelvra_ecs::Query<Entity, kelvra_ecs::Changed<PreviousGlobalTransform>> changed) {
  out->entities.clear();
  for (Entity e : changed.iter()) out->entities.push_back(e);
}

// A main world with the two PreUpdate systems and a change watcher, run as one frame each.
class PreviousTransformFrame : public ::testing::Test {
 protected:
  PreviousTransformFrame() {
    // Inserted before the systems are initialized and run, as the watcher takes this resource
    // mutably.
    world.insert_resource(ChangedMeshes{});
    (void)meshes.initialize(world);
    (void)views.initialize(world);
    (void)watch.initialize(world);
  }
  Entity camera(bool active, vecmath::Affine3A at = moved_to(0, 0, 0)) {
    return world.spawn(std::tuple{camera_that(active), Camera3d{}, GlobalTransform(at)}).id();
  }
  // The mesh starts without a PreviousGlobalTransform, so the system under test has to add it.
  Entity mesh(vecmath::Affine3A at) { return world.spawn(std::tuple{kelvra_mesh::Mesh3d{}, GlobalTransform(at)}).id(); }
  // Replaces GlobalTransform directly, with no transform propagation involved. The stored previous
  // transform stays behind until the next frame() captures the new one.
  void move(Entity e, vecmath::Affine3A to) { world.entity_mut(e).insert(GlobalTransform(to)); }
  // The watcher goes last, so that it sees what the mesh system wrote in the same frame. A failed
  // assertion here leaves this function but not the calling test.
  void frame() {
    ASSERT_TRUE(meshes.run(world));
    ASSERT_TRUE(views.run(world));
    ASSERT_TRUE(watch.run(world));
  }
  // Null when the entity has no previous transform. The pointer leads into the world's storage, so
  // the tests fetch it anew after each frame and do not keep it.
  const PreviousGlobalTransform* previous(Entity e) { return world.entity(e).get<PreviousGlobalTransform>(); }
  // Returns a copy, which a later frame's clearing does not touch.
  std::vector<Entity> changed() { return world.resource<ChangedMeshes>().entities; }

  World world;
  // The systems are members and not made anew per frame, because the watcher's notion of "since
  // the last look" has to carry over from one frame to the next.
  decltype(kelvra_ecs::into_system<&update_mesh_previous_global_transforms>()) meshes =
      kelvra_ecs::into_system<&update_mesh_previous_global_transforms>();
  decltype(kelvra_ecs::into_system<&update_previous_view_data>()) views =
      kelvra_ecs::into_system<&update_previous_view_data>();
  decltype(kelvra_ecs::into_system<&collect_changed_meshes>()) watch = kelvra_ecs::into_system<&collect_changed_meshes>();
};

TEST_F(PreviousTransformFrame, WithoutAnActiveCameraMeshesGetNoPreviousTransformAndKeepTheirOld) {
  const Entity fresh = mesh(moved_to(1, 0, 0));
  const Entity old = mesh(moved_to(2, 0, 0));
  // The stored position 5 differs from the mesh's real position 2, so a capture that ran by
  // mistake would show.
  world.entity_mut(old).insert(PreviousGlobalTransform{moved_to(5, 0, 0)});
  frame();  // no camera at all
  // The second frame has a camera that is inactive, which shows that the mere presence of one is
  // not enough to start the capture.
  const Entity inactive = camera(false);
  frame();
  EXPECT_EQ(previous(fresh), nullptr);
  ASSERT_NE(previous(old), nullptr);
  EXPECT_EQ(previous(old)->value, moved_to(5, 0, 0));
  // The inactive camera's view data is refreshed all the same.
  EXPECT_NE(world.entity(inactive).get<PreviousViewData>(), nullptr);

  // Switching on the same camera is the one change made, and the next frame catches up: the fresh
  // mesh gets its 1, and the old one goes from 5 to 2.
  world.entity_mut(inactive).get_mut<Camera>()->is_active = true;
  frame();
  ASSERT_NE(previous(fresh), nullptr);
  EXPECT_EQ(previous(fresh)->value, moved_to(1, 0, 0));
  EXPECT_EQ(previous(old)->value, moved_to(2, 0, 0));
}

TEST_F(PreviousTransformFrame, ANewMeshIsGivenItsTransformAndOnlyRealMovesAreWrittenAndMarked) {
  camera(true);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Three cases side by side: one that will change only the sign of its zeros, one that really
  // moves, and one whose NaN makes every comparison fail.
  const Entity still = mesh(moved_to(0, 0, 0));
  const Entity moving = mesh(moved_to(1, 0, 0));
  const Entity broken = mesh(moved_to(nan, 0, 0));
  frame();  // all three given theirs
  ASSERT_NE(previous(moving), nullptr);
  EXPECT_EQ(previous(moving)->value, moved_to(1, 0, 0));

  move(still, moved_to(-0.0F, 0, -0.0F));  // equal to the stored one: not written
  move(moving, moved_to(3, 0, 0));
  frame();
  // The capture takes the transform as it stands when the system runs, so after this frame the
  // stored value is already the new 3.
  EXPECT_EQ(previous(moving)->value, moved_to(3, 0, 0));
  // The stored +0 stays: the -0 transform was never copied over it.
  EXPECT_FALSE(std::signbit(previous(still)->value.translation.x));
  // One more frame without moves. The moving mesh was still written in the frame before; now its
  // stored 3 equals its transform and it drops out of the list.
  frame();
  // A NaN never compares equal: rewritten and marked every frame; nothing else moved.
  EXPECT_EQ(changed(), std::vector<Entity>{broken});
  // Repeated to show that the NaN mesh is marked again in a frame where nothing at all was
  // touched.
  frame();
  EXPECT_EQ(changed(), std::vector<Entity>{broken});
}

TEST_F(PreviousTransformFrame, EveryCameraStoresItsCurrentMatrices) {
  const Entity active = camera(true, moved_to(1, 2, 3));
  const Entity inactive = camera(false, moved_to(4, 0, 0));
  frame();
  // Both cameras are checked alike, so the inactive one must be stored too, unlike the meshes,
  // which wait for an active camera.
  for (const auto& [entity, at] : {std::pair{active, moved_to(1, 2, 3)}, std::pair{inactive, moved_to(4, 0, 0)}}) {
    const PreviousViewData* data = world.entity(entity).get<PreviousViewData>();
    ASSERT_NE(data, nullptr);
    // Exact equality holds because the expected value comes from the same function with the same
    // inputs, and so rounds the same way.
    EXPECT_EQ(*data, view_data_of(at, camera_that(true).computed.clip_from_view));
  }
  move(active, moved_to(7, 0, 0));
  frame();
  // The view matrix is the inverse of the camera's placement: a camera at x = 7 moves the world by
  // -7.
  EXPECT_EQ(world.entity(active).get<PreviousViewData>()->view_from_world,
            vecmath::Mat4::from_translation(vecmath::Vec3(-7.0F, 0.0F, 0.0F)));
}

// A main world lent to a render world that runs the extraction.
class PreviousViewExtractFrame : public ::testing::Test {
 protected:
  PreviousViewExtractFrame() {
    // The render world refers to the main world and does not hold a snapshot, so changes that a
    // test makes to main later are seen by the next extraction.
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract.initialize(render);
  }
  // A camera with a render twin and optional data; answers the twin.
  Entity camera(bool active, const PreviousViewData* data) {
    // The twin is spawned first because the main-world camera must carry its id.
    const Entity twin = render.spawn_empty().id();
    // Keeps the main-world entity, as the function returns the twin. The next call overwrites it.
    last = main.spawn(std::tuple{camera_that(active), Camera3d{}, kelvra_render::sync_world::RenderEntity{twin}}).id();
    if (data != nullptr) main.entity_mut(last).insert(*data);
    return twin;
  }
  const PreviousViewData* data_of(Entity twin) { return render.entity(twin).get<PreviousViewData>(); }

  // Declared before render, so it is destroyed after the world that it is lent to.
  World main;
  World render;
  Entity last{};
  decltype(kelvra_ecs::into_system<&extract_camera_previous_view_data>()) extract =
      kelvra_ecs::into_system<&extract_camera_previous_view_data>();
};

TEST_F(PreviousViewExtractFrame, ActiveCamerasCarryTheirDataOverAndInactiveOnesLoseIt) {
  PreviousViewData data;
  // A recognisable translation, so that data carried over can be told from a component made with
  // defaults.
  data.view_from_world = vecmath::Mat4::from_translation(vecmath::Vec3(1.0F, 0.0F, 0.0F));
  const Entity with_data = camera(true, &data);
  // Saved now, because the following camera() call replaces last.
  const Entity with_data_main = last;
  const Entity without_data = camera(true, nullptr);
  ASSERT_TRUE(extract.run(render));
  ASSERT_NE(data_of(with_data), nullptr);
  EXPECT_EQ(*data_of(with_data), data);
  // An active camera without data leaves its twin without the component. No default is filled in
  // at this stage; the upload supplies the current view instead.
  EXPECT_EQ(data_of(without_data), nullptr);

  // The twin already holds data from the first run. Extraction has to remove it, or the render
  // world would go on using a stale view.
  main.entity_mut(with_data_main).get_mut<Camera>()->is_active = false;
  ASSERT_TRUE(extract.run(render));
  EXPECT_EQ(data_of(with_data), nullptr);

  // The main world kept its data all along, so switching the camera back on is enough to bring the
  // component back.
  main.entity_mut(with_data_main).get_mut<Camera>()->is_active = true;
  ASSERT_TRUE(extract.run(render));
  ASSERT_NE(data_of(with_data), nullptr);
}

TEST_F(PreviousViewExtractFrame, ACameraWithoutARenderTwinStopsTheProgram) {
  const Entity twin = camera(true, nullptr);
  // Only the twin goes. The main-world camera stays active and still points at an entity that no
  // longer exists.
  render.despawn(twin);
  EXPECT_EQ(platform::testing::panic_text([&] { (void)extract.run(render); }), "Camera entity wasn't synced.");
}

// A render world with a device of 256-byte uniform offset alignment and the upload.
class PreviousViewUploadFrame : public ::testing::Test {
 protected:
  PreviousViewUploadFrame() {
    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.queue);
    PreviousViewUniforms uniforms;
    // Has to be set before the first upload, because a buffer's usages are fixed when it is
    // created. Without it the copy that reads the records back would be refused.
    uniforms.uniforms.add_usages(gpu::BufferUsages::COPY_SRC);  // read back below
    world.insert_resource(std::move(uniforms));
    (void)upload.initialize(world);
  }
  // The projection has a finite range and can be inverted, so the derived matrices are ordinary
  // numbers. Its values are shared by the tests' views, which differ in their placement.
  static kelvra_render::view::ExtractedView view_at(vecmath::Affine3A at) {
    kelvra_render::view::ExtractedView view;
    view.world_from_view = GlobalTransform(at);
    view.clip_from_view = vecmath::Mat4::orthographic_rh(-1.0F, 1.0F, -1.0F, 1.0F, 0.0F, 10.0F);
    return view;
  }
  // The component's presence is what marks an entity as a shadow view for the upload. The 1x1
  // depth texture is there because ShadowView needs an attachment; these tests draw nothing into
  // it.
  render::light::ShadowView shadow_view() {
    gpu::TextureDescriptor descriptor;
    descriptor.size = {1, 1, 1};
    descriptor.format = gpu::TextureFormat::Depth32Float;
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    const auto texture = or_panic(gpu_.device.create_texture(descriptor));
    return render::light::ShadowView{kelvra_render::texture::DepthAttachment(or_panic(texture.create_view({})), 0.0F), "shadow"};
  }
  // A missing offset is answered with the largest 32-bit value and not with 0, since 0 is the
  // valid offset of the first record.
  std::uint32_t offset_of(Entity e) {
    const auto* offset = world.entity(e).get<PreviousViewUniformOffset>();
    return offset == nullptr ? 0xFFFFFFFFU : offset->offset;
  }
  // Empty until an upload has had at least one view to write.
  const std::optional<kelvra_render::render_resource::Buffer>& buffer() {
    return world.resource<PreviousViewUniforms>().uniforms.buffer();
  }
  // The record written at `offset`.
  PreviousViewData record_at(std::uint32_t offset) {
    // Reads the whole buffer back from the device and cuts out one record of 320 bytes, which is
    // five 4x4 float matrices of 64 bytes.
    const auto bytes = render::light::light_block_support::read_buffer(gpu_.device.gpu_device(), gpu_.queue.value(),
                                                                       buffer()->value());
    PreviousViewData out;
    const auto chunk = render::light::light_block_support::slice(bytes, offset, 320);
    // An offset beyond the end yields a short slice. Default data is returned then, so that the
    // copies below do not run past it.
    if (chunk.size() != 320) return out;
    // The order here is the order of the matrices in the uploaded record and not a free choice.
    // world_from_clip, for instance, has index 3 and is read from bytes 192 to 255.
    std::array<vecmath::Mat4*, 5> fields{&out.view_from_world, &out.clip_from_world, &out.clip_from_view,
                                         &out.world_from_clip, &out.view_from_clip};
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::array<float, 16> m{};
      // Copied into a float array because the bytes carry no type of their own. The sixteen floats
      // are stored column by column, which is why they are then handed to from_cols in fours.
      std::memcpy(m.data(), chunk.data() + i * 64, 64);
      *fields[i] = vecmath::Mat4::from_cols({m[0], m[1], m[2], m[3]}, {m[4], m[5], m[6], m[7]},
                                            {m[8], m[9], m[10], m[11]}, {m[12], m[13], m[14], m[15]});
    }
    return out;
  }

  static render::device_support::TestRenderDevice aligned_device() {
    gpu::Limits limits;
    // Pinned, because the expected offsets follow from it: a record of 320 bytes rounds up to the
    // next multiple of 256, which is 512.
    limits.min_uniform_buffer_offset_alignment = 256;
    return render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits);
  }

  render::device_support::TestRenderDevice gpu_ = aligned_device();
  World world;
  decltype(kelvra_ecs::into_system<&prepare_previous_view_uniforms>()) upload =
      kelvra_ecs::into_system<&prepare_previous_view_uniforms>();
};

TEST_F(PreviousViewUploadFrame, NoViewsMakeNoBufferAndNoOffsets) {
  const Entity other = world.spawn(view_at(moved_to(0, 0, 0))).id();  // neither a 3D camera nor a shadow view
  ASSERT_TRUE(upload.run(world));
  // With nothing to write, the upload makes no buffer at all and not an empty one.
  EXPECT_FALSE(buffer().has_value());
  EXPECT_EQ(offset_of(other), 0xFFFFFFFFU);
}

TEST_F(PreviousViewUploadFrame, ViewsGetWholeStridesAndThoseWithoutDataTheirCurrentView) {
  // The stored data places the camera at 9 with an identity projection, while the view itself sits
  // at 1. The uploaded record therefore shows which of the two was used.
  PreviousViewData stored = view_data_of(moved_to(9, 0, 0), vecmath::Mat4::IDENTITY);
  const Entity camera = world.spawn(std::tuple{view_at(moved_to(1, 0, 0)), Camera3d{}, stored}).id();
  const Entity fresh_camera = world.spawn(std::tuple{view_at(moved_to(2, 0, 0)), Camera3d{}}).id();
  const Entity shadow = world.spawn(std::tuple{view_at(moved_to(0, 3, 0)), shadow_view()}).id();
  ASSERT_TRUE(upload.run(world));

  std::array offsets{offset_of(camera), offset_of(fresh_camera), offset_of(shadow)};
  // The three entities have different sets of components, so the order in which the query meets
  // them is not relied on. Sorting checks that the offsets are distinct and evenly spaced.
  std::array sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::array{0U, 512U, 1024U}));
  ASSERT_TRUE(buffer().has_value());
  // Three strides of 512. The last record takes its full stride too; ending right after its data
  // would give 1344.
  EXPECT_EQ(buffer()->value().size(), 1536U);

  EXPECT_EQ(record_at(offsets[0]), stored);
  // Compares a record with the data derived from the view's own placement and projection, which is
  // the fallback for a view without stored data. Shadow views go through the same path as a fresh
  // camera.
  const auto expect_current = [&](std::uint32_t offset, vecmath::Affine3A at) {
    const PreviousViewData expected = view_data_of(at, view_at(at).clip_from_view);
    const PreviousViewData got = record_at(offset);
    EXPECT_EQ(got.view_from_world, expected.view_from_world);
    EXPECT_EQ(got.clip_from_world, expected.clip_from_world);
    EXPECT_EQ(got.world_from_clip, expected.world_from_clip);
  };
  expect_current(offsets[1], moved_to(2, 0, 0));
  expect_current(offsets[2], moved_to(0, 3, 0));
}

TEST_F(PreviousViewUploadFrame, TwoViewsAtAlignment256Get0And512) {
  const Entity a = world.spawn(std::tuple{view_at(moved_to(0, 0, 0)), Camera3d{}}).id();
  const Entity b = world.spawn(std::tuple{view_at(moved_to(1, 0, 0)), Camera3d{}}).id();
  ASSERT_TRUE(upload.run(world));
  EXPECT_EQ(offset_of(a), 0U);  // one table: query order is spawn order
  EXPECT_EQ(offset_of(b), 512U);
}

TEST(PrepassPlugin, AddsThePreviousFrameSystemsOnceGuardedByItsMarker) {
  using schedule_support::contains;
  using schedule_support::system_of;
  using schedule_support::systems_in;
  EXPECT_EQ(PrepassPlugin{}.name(), "kelvra_pbr::prepass::PrepassPlugin");
  {
    kelvra_app::App app;
    // The render sub-app and its draw functions have to be there before the plugin is added, as
    // the plugin registers systems and a draw function in that world.
    app.insert_sub_app(kelvra_render::RenderApp{}, kelvra_app::SubApp());
    draw_functions_support::insert_3d_draw_functions(app.get_sub_app_mut(kelvra_render::RenderApp{})->world());
    app.add_plugins(PrepassPlugin{});
    // The plugin leaves this marker in the main world. A later look at it is how the shared
    // systems are kept from being added twice.
    EXPECT_TRUE(app.world().contains_resource<PrepassSystemsInstalled>());
    const auto pre_update = systems_in(app.world(), kelvra_app::PreUpdate{});
    EXPECT_TRUE(contains(pre_update, system_of<&update_mesh_previous_global_transforms>()));
    EXPECT_TRUE(contains(pre_update, system_of<&update_previous_view_data>()));
    kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
    // The work is split across the two worlds: capture in the main world's PreUpdate, then
    // extraction and upload in the render world's own schedules.
    EXPECT_TRUE(contains(systems_in(render, kelvra_render::ExtractSchedule{}),
                         system_of<&extract_camera_previous_view_data>()));
    EXPECT_TRUE(contains(systems_in(render, kelvra_render::Render{}), system_of<&prepare_previous_view_uniforms>()));
    EXPECT_TRUE(render.contains_resource<PreviousViewUniforms>());
  }
  {
    // The view keys and specialization caches come whether or not the shared systems were there.
    kelvra_app::App app;
    app.insert_sub_app(kelvra_render::RenderApp{}, kelvra_app::SubApp());
    draw_functions_support::insert_3d_draw_functions(app.get_sub_app_mut(kelvra_render::RenderApp{})->world());
    // Placed by hand before the plugin, as if the shared systems had been installed by someone
    // else.
    app.world().insert_resource(PrepassSystemsInstalled{});
    app.add_plugins(PrepassPlugin{});
    kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
    EXPECT_TRUE(render.contains_resource<ViewKeyPrepassCache>());
    EXPECT_TRUE(render.contains_resource<ViewPrepassSpecializationTicks>());
    EXPECT_TRUE(render.contains_resource<SpecializedPrepassMaterialPipelineCache>());
    const auto render_systems = systems_in(render, kelvra_render::Render{});
    EXPECT_TRUE(contains(render_systems, system_of<&check_prepass_views_need_specialization>()));
    EXPECT_TRUE(contains(render_systems, system_of<&specialize_prepass_material_meshes>()));
    EXPECT_TRUE(contains(render_systems, system_of<&queue_prepass_material_meshes>()));
    // Having an id at all shows that the plugin registered its function for this phase, and the
    // value 0 that it was the first one there.
    EXPECT_EQ(render.resource<kelvra_render::render_phase::DrawFunctions<kelvra_core_pipeline::deferred::AlphaMask3dDeferred>>()
                  .read()
                  ->get_id<PrepassDrawCommandsFunction<kelvra_core_pipeline::deferred::AlphaMask3dDeferred>>(),
              std::optional<kelvra_render::render_phase::DrawFunctionId>(0));
  }
  {
    // Someone installed the shared systems already: none are added again.
    kelvra_app::App app;
    app.insert_sub_app(kelvra_render::RenderApp{}, kelvra_app::SubApp());
    draw_functions_support::insert_3d_draw_functions(app.get_sub_app_mut(kelvra_render::RenderApp{})->world());
    app.world().insert_resource(PrepassSystemsInstalled{});
    app.add_plugins(PrepassPlugin{});
    // Both ends are checked, the capture in the main world and the upload in the render world,
    // since a second copy of either would repeat its work in each frame.
    EXPECT_FALSE(contains(systems_in(app.world(), kelvra_app::PreUpdate{}),
                          system_of<&update_previous_view_data>()));
    kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
    EXPECT_FALSE(contains(systems_in(render, kelvra_render::Render{}), system_of<&prepare_previous_view_uniforms>()));
  }
}

}  // namespace
}  // namespace kelvra_pbr::prepass::previous_frame_test
