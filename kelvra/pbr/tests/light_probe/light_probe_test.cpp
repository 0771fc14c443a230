// The light probes on the CPU side: gathering per camera (culling, nearest first, the eight kept,
// texture slots), the per-view records and their upload, and the plugin's wiring.

#include "kelvra_pbr/light_probe/light_probe.hpp"

#include "../pre_update_support.hpp"
#include "../render/render_device_support.hpp"
#include "../schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <platform/base/uuid.hpp>
#include <platform/buffer_layout/buffer_layout.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

namespace kelvra_pbr::light_probe::light_probe_test {
namespace {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_light::EnvironmentMapLight;
using kelvra_light::IrradianceVolume;
using kelvra_transform::GlobalTransform;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;
using EnvironmentMaps = RenderViewLightProbes<EnvironmentMapLight>;
using IrradianceVolumes = RenderViewLightProbes<IrradianceVolume>;

// A main world lent to a render world that holds prepared images on a null device, with both
// gather systems initialised. Cameras sit at a point and look down -z with a 90-degree frustum
// whose far plane is 20 units away.
class GatherFrame : public ::testing::Test {
 protected:
  // The resources go in before the systems are initialised. `MainWorld` lends `main` rather than
  // taking a snapshot, so whatever a test spawns there later is seen by the next `frame()`.
  GatherFrame() {
    render.init_resource<PreparedImages>();
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)maps.initialize(render);
    (void)volumes.initialize(render);
  }

  // An image handle; prepared (with `mips` mip levels) unless `prepared` is false.
  ImageHandle image(std::uint64_t uuid, std::uint32_t mips = 1, bool prepared = true) {
    // The number is the image's whole identity: two calls with the same `uuid` answer handles with
    // equal ids, so tests give different images different numbers.
    const ImageHandle handle(platform::base::Uuid::from_u128(uuid));
    // The handle is still valid, but `PreparedImages` gets no entry for its id. That is how the
    // tests stand in for an image that is still loading.
    if (!prepared) return handle;
    gpu::TextureDescriptor descriptor;
    descriptor.size = {1, 1, 1};
    descriptor.format = gpu::TextureFormat::Rgba8Unorm;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    const auto texture = or_panic(gpu_.device.create_texture(descriptor));
    // `mips` is only recorded in the prepared image and not set on the descriptor; a test that
    // needs a mip count reads it back from there, through the view's info.
    render.resource_mut<PreparedImages>().insert(
        handle.id(), kelvra_render::texture::GpuImage{texture, or_panic(texture.create_view({})), descriptor.format,
                                                      or_panic(gpu_.device.create_sampler({})), {1, 1, 1}, mips});
    return handle;
  }
  // The flag for lightmapped meshes keeps the component's default, which the slot test expects to
  // arrive in the record as 1.
  static EnvironmentMapLight map(ImageHandle diffuse, ImageHandle specular, float intensity = 1.0F) {
    EnvironmentMapLight light;
    light.diffuse_map = std::move(diffuse);
    light.specular_map = std::move(specular);
    light.intensity = intensity;
    return light;
  }
  // A reflection probe centred at `at` (world units), of side `scale`.
  Entity probe(EnvironmentMapLight light, vecmath::Vec3 at, float scale = 1.0F) {
    // Without rotation, the inverse's translation column is the negated centre divided by `scale`.
    // At scale 1 it is just the negated centre, which `centres_x` and the checks on row 2 rely on.
    const GlobalTransform transform(vecmath::Affine3A::from_scale_rotation_translation(
        vecmath::Vec3(scale, scale, scale), vecmath::Quat::IDENTITY, at));
    // The `GlobalTransform` is spawned directly, since no transform propagation runs in this
    // fixture.
    return main.spawn(std::tuple{kelvra_light::LightProbe{}, transform, std::move(light)}).id();
  }
  // Intensity 2 and a cleared flag differ from what `map` gives by default, so a record filled
  // with fixed values instead of the volume's own would show.
  Entity volume(ImageHandle voxels, vecmath::Vec3 at) {
    IrradianceVolume component;
    component.voxels = std::move(voxels);
    component.intensity = 2.0F;
    component.affects_lightmapped_meshes = false;
    return main.spawn(std::tuple{kelvra_light::LightProbe{}, GlobalTransform::from_xyz(at.x, at.y, at.z),
                                 std::move(component)})
        .id();
  }
  // A 3D camera at `eye` and its render twin; answers the twin.
  Entity camera(vecmath::Vec3 eye = vecmath::Vec3(0.0F, 0.0F, 0.0F)) {
    // The twin has to exist first, because the main-world camera carries its id in `RenderEntity`.
    const Entity twin = render.spawn_empty().id();
    // acos(-1) / 2 is a quarter turn, so at depth d the view reaches d units to each side. The
    // camera is not rotated, so moving the world by `-eye` is its whole view matrix.
    const vecmath::Mat4 clip_from_world = vecmath::Mat4::perspective_infinite_reverse_rh(
                                              std::acos(-1.0F) / 2.0F, 1.0F, 0.1F) *
                                          vecmath::Mat4::from_translation(-eye);
    // The projection is infinite and has no far plane of its own. The frustum gets one here, 20
    // units from `eye`, measured against the backward direction +z.
    const auto frustum = kelvra_camera::Frustum::from_clip_from_world_custom_far(
        clip_from_world, eye, vecmath::Vec3(0.0F, 0.0F, 1.0F), 20.0F);
    // Kept so that a test can give the camera its own environment map; the returned twin belongs
    // to the other world and cannot be used for that.
    last_camera = main.spawn(std::tuple{kelvra_camera::Camera3d{}, GlobalTransform::from_xyz(eye.x, eye.y, eye.z),
                                        frustum, kelvra_render::sync_world::RenderEntity{twin}})
                      .id();
    return twin;
  }

  // A failed ASSERT leaves only this helper and not the calling test, which is why the tests check
  // the component pointer again before reading through it.
  void frame() {
    ASSERT_TRUE(maps.run(render));
    ASSERT_TRUE(volumes.run(render));
  }
  // Null when the twin lacks the component. The pointer leads into the render world's storage, so
  // it is fetched anew after each `frame()`.
  const EnvironmentMaps* maps_of(Entity twin) { return render.entity(twin).get<EnvironmentMaps>(); }
  const IrradianceVolumes* volumes_of(Entity twin) { return render.entity(twin).get<IrradianceVolumes>(); }
  // The x of each record's probe centre (the negated inverse translation of an unscaled probe).
  static std::vector<float> centres_x(const std::vector<RenderLightProbe>& probes) {
    // Valid only for probes of side 1 without rotation: a probe at x 3 has -3 in row 0's `w`,
    // which is negated back to 3.
    std::vector<float> out;
    for (const RenderLightProbe& p : probes) out.push_back(-p.light_from_world_transposed[0].w);
    return out;
  }
  static std::vector<std::int32_t> slots(const std::vector<RenderLightProbe>& probes) {
    std::vector<std::int32_t> out;
    for (const RenderLightProbe& p : probes) out.push_back(p.cubemap_index);
    return out;
  }

  // Members are destroyed in reverse order: the render world goes before the main world lent to
  // it, and the device goes last, after the worlds that hold its textures and samplers.
  render::device_support::TestRenderDevice gpu_ = render::device_support::null_render_device_with_storage_buffers(8);
  World main;
  World render;
  Entity last_camera;
  // The system type is spelled out with `decltype` because a non-static member cannot be declared
  // `auto`.
  decltype(kelvra_ecs::into_system<&gather_light_probes<EnvironmentMapLight>>()) maps =
      kelvra_ecs::into_system<&gather_light_probes<EnvironmentMapLight>>();
  decltype(kelvra_ecs::into_system<&gather_light_probes<IrradianceVolume>>()) volumes =
      kelvra_ecs::into_system<&gather_light_probes<IrradianceVolume>>();
};

TEST_F(GatherFrame, WithoutProbesOrAnOwnMapTheViewLosesBothComponents) {
  const Entity twin = camera();
  // Both components are put on the twin beforehand, as if left from an earlier frame. The test
  // then shows that the gather removes them, not merely that it adds none.
  render.entity_mut(twin).insert(EnvironmentMaps{}).insert(IrradianceVolumes{});
  // A probe whose maps are still loading is no probe at all.
  probe(map(image(1, 1, false), image(2)), vecmath::Vec3(0.0F, 0.0F, -3.0F));
  // The volume stands in full view, so only its unprepared voxels can be the reason that it is
  // dropped.
  volume(image(3, 1, false), vecmath::Vec3(0.0F, 0.0F, -3.0F));
  frame();
  EXPECT_EQ(maps_of(twin), nullptr);
  EXPECT_EQ(volumes_of(twin), nullptr);
}

TEST_F(GatherFrame, TheOwnMapTakesSlotZeroAndEqualImagesShareASlot) {
  // Only `b` has 10 mip levels. As the camera's specular map it gives the view's info a smallest
  // mip level of 10 - 1 = 9.
  const ImageHandle a = image(1), b = image(2, 10), c = image(3), d = image(4);
  const Entity twin = camera();
  main.entity_mut(last_camera).insert(map(a, b, 3.0F));

  probe(map(c, d), vecmath::Vec3(0.0F, 0.0F, -2.0F));  // slot 1
  probe(map(a, b), vecmath::Vec3(1.0F, 0.0F, -4.0F));  // the camera's own maps: slot 0
  probe(map(c, d), vecmath::Vec3(2.0F, 0.0F, -6.0F));  // slot 1 again
  probe(map(a, d), vecmath::Vec3(3.0F, 0.0F, -8.0F));  // shares only the diffuse map: slot 2
  frame();

  const EnvironmentMaps* found = maps_of(twin);
  ASSERT_NE(found, nullptr);
  // In order: slot 0, the last mip level of `b`, the own map's intensity and its flag for
  // lightmapped meshes.
  EXPECT_EQ(found->view_info, (ViewEnvironmentMapInfo{0, 9, 3.0F, true}));
  // Keys stand in the order they were first met, the camera's own before those of the probes. A
  // key is the pair of images, so (a, d) is new although both of its images already occur in other
  // keys.
  EXPECT_EQ(found->binding_textures, (std::vector<EnvironmentMapIds>{{a.id(), b.id()}, {c.id(), d.id()}, {a.id(), d.id()}}));
  // `binding_slots` has to be the exact inverse of `binding_textures`, or a probe would sample
  // another probe's maps.
  for (std::uint32_t slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(found->binding_slots.at(found->binding_textures[slot]), slot);
  }
  // There is one entry per probe, nearest first, so slots may repeat: four probes use three slots
  // here.
  EXPECT_EQ(slots(found->probes), (std::vector<std::int32_t>{1, 0, 1, 2}));
  EXPECT_EQ(centres_x(found->probes), (std::vector<float>{0.0F, 1.0F, 2.0F, 3.0F}));
  EXPECT_EQ(found->probes[0].intensity, 1.0F);
  EXPECT_EQ(found->probes[0].affects_lightmapped_mesh_diffuse, 1U);
  // No volume was spawned; the maps found for this view must not give it the other kind's
  // component.
  EXPECT_EQ(volumes_of(twin), nullptr);

  // A view's own irradiance volume gives it nothing.
  IrradianceVolume own_volume;
  // The voxels are prepared, so the empty result below comes from the kind of component and not
  // from a missing image.
  own_volume.voxels = image(9);
  EXPECT_TRUE(LightProbeComponent<IrradianceVolume>::create_render_view_light_probes(
                  &own_volume, render.resource<PreparedImages>())
                  .is_empty());
}

TEST_F(GatherFrame, AnOwnMapStillLoadingLeavesSlotZeroToTheNearestProbe) {
  // One missing image of the pair is enough to disqualify the map: the specular half `b` is ready
  // here.
  const ImageHandle loading = image(1, 1, false), b = image(2), c = image(3);
  const Entity twin = camera();
  main.entity_mut(last_camera).insert(map(loading, b));
  const Entity only = probe(map(c, b), vecmath::Vec3(0.0F, 0.0F, -2.0F));
  frame();
  const EnvironmentMaps* found = maps_of(twin);
  ASSERT_NE(found, nullptr);
  // The info keeps its defaults, whose index is -1 for "none", even though slot 0 is in use. The
  // slot belongs to a probe and not to the view.
  EXPECT_EQ(found->view_info, ViewEnvironmentMapInfo{});
  EXPECT_EQ(slots(found->probes), (std::vector<std::int32_t>{0}));

  // Alone, a prepared own map gives a component with one key and no records.
  main.entity_mut(last_camera).insert(map(b, c, 2.0F));
  main.despawn(only);
  frame();
  // The previous pointer may be stale after the second frame. The component survives without any
  // probe because the view's own map still needs its binding.
  found = maps_of(twin);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->binding_textures.size(), 1U);
  EXPECT_TRUE(found->probes.empty());
  // Index 0 tells this case apart from the -1 of a view without a map of its own.
  EXPECT_EQ(found->view_info.cubemap_index, 0);
}

// All ten probes lie at depth 10, where the view is 10 units wide to each side, so none is culled
// and the distance order is the order of |x|. Those at -7 and 8 are the two farthest and drop out.
TEST_F(GatherFrame, OnlyTheEightNearestStayNearestFirstWithTiesInQueryOrder) {
  const Entity twin = camera();
  // Query order differs from distance order; two probes lie at the same distance.
  const float xs[] = {5.0F, -1.0F, 8.0F, 2.0F, -7.0F, 4.0F, 0.0F, 6.0F, 3.0F};
  std::vector<Entity> spawned;
  for (std::size_t i = 0; i < 9; ++i) {
    // Each probe gets its own pair of images, so the number of slots used equals the number of
    // probes kept.
    spawned.push_back(probe(map(image(10 + i), image(30 + i)), vecmath::Vec3(xs[i], 0.0F, -10.0F)));
  }
  spawned.push_back(probe(map(image(50), image(51)), vecmath::Vec3(1.0F, 0.0F, -10.0F)));  // as far as -1, found later
  frame();
  const EnvironmentMaps* found = maps_of(twin);
  ASSERT_NE(found, nullptr);
  // -1 stands before 1 because it was spawned first. An unstable sort could swap them, and the
  // order of the records would no longer be fixed.
  EXPECT_EQ(centres_x(found->probes), (std::vector<float>{0.0F, -1.0F, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F}));
  EXPECT_EQ(found->binding_textures.size(), 8U);
  // Each record names its probe: the nearest (x 0, the seventh spawned) is at position 0, the
  // ninth nearest (x 8) nowhere.
  EXPECT_EQ(found->probe_index(kelvra_render::sync_world::MainEntity{spawned[6]}), std::optional<std::uint32_t>(0));
  // The probe at x 1, spawned last, follows 0 and -1 and so has index 2: the index is a position
  // among the kept records, not among the spawned entities.
  EXPECT_EQ(found->probe_index(kelvra_render::sync_world::MainEntity{spawned[9]}), std::optional<std::uint32_t>(2));
  EXPECT_EQ(found->probe_index(kelvra_render::sync_world::MainEntity{spawned[2]}), std::nullopt);
}

// Three probes of side 1, each placed well clear of the plane it is meant to test, so that its own
// extent cannot change the answer.
TEST_F(GatherFrame, AProbeBeyondTheFarPlaneIsKeptOneBehindTheCameraIsNot) {
  const Entity twin = camera();
  probe(map(image(1), image(2)), vecmath::Vec3(0.0F, 0.0F, 3.0F));    // behind
  probe(map(image(3), image(4)), vecmath::Vec3(0.0F, 0.0F, -50.0F));  // past the far plane
  // At depth 3 the top plane is at height 3, far below this probe at 30.
  probe(map(image(5), image(6)), vecmath::Vec3(0.0F, 30.0F, -3.0F));  // above the top plane
  frame();
  const EnvironmentMaps* found = maps_of(twin);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->probes.size(), 1U);
  // The negated z of the survivor is 50, so it is the probe past the far plane at 20.
  EXPECT_EQ(found->probes[0].light_from_world_transposed[2].w, 50.0F);
}

// The own map holds slot 0 and leaves seven slots for eight probes with different images. The
// farthest, at x 7, finds none left and gets neither a slot nor a record.
TEST_F(GatherFrame, AProbeWhoseKeyWouldTakeANinthSlotIsLeftOutOfTheView) {
  const Entity twin = camera();
  main.entity_mut(last_camera).insert(map(image(1), image(2)));
  for (std::uint64_t i = 0; i < 8; ++i) {
    probe(map(image(10 + i), image(30 + i)), vecmath::Vec3(static_cast<float>(i), 0.0F, -10.0F));
  }
  frame();
  const EnvironmentMaps* found = maps_of(twin);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->binding_textures.size(), MAX_VIEW_REFLECTION_PROBES);
  EXPECT_EQ(centres_x(found->probes), (std::vector<float>{0.0F, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F}));
  // Every slot stays in the range 0 to 7. A record with slot 8 would point past the bound
  // textures.
  EXPECT_EQ(slots(found->probes), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(GatherFrame, IrradianceVolumesTakeTheirVoxelsAsKeyAndTheirOwnFlags) {
  const ImageHandle voxels = image(1);
  const Entity twin = camera();
  volume(voxels, vecmath::Vec3(0.0F, 0.0F, -4.0F));
  // Spawned second but nearer, so it must come first; both volumes share one voxel image and
  // therefore one key.
  volume(voxels, vecmath::Vec3(0.0F, 0.0F, -2.0F));
  frame();
  const IrradianceVolumes* found = volumes_of(twin);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->binding_textures, (std::vector<ImageId>{voxels.id()}));
  ASSERT_EQ(found->probes.size(), 2U);
  // The negated z of the nearer volume at -2.
  EXPECT_EQ(found->probes[0].light_from_world_transposed[2].w, 2.0F);
  EXPECT_EQ(found->probes[0].intensity, 2.0F);
  EXPECT_EQ(found->probes[0].affects_lightmapped_mesh_diffuse, 0U);
  EXPECT_EQ(maps_of(twin), nullptr);
}

TEST_F(GatherFrame, ACameraWithoutARenderTwinStopsTheProgram) {
  const Entity twin = camera();
  // The camera in the main world still names the despawned twin, so the gather meets a render
  // entity that no longer exists and panics instead of skipping the view.
  render.despawn(twin);
  EXPECT_EQ(platform::testing::panic_text([&] { (void)maps.run(render); }), "View entity wasn't synced.");
}

// Unequal scales together with a turn make the order of the inverse's steps matter: undo the move,
// then the turn, then the scale. Row 0 comes out as (0, 0, -0.5, 1.5).
TEST(LightProbeInfo, RowsAreTheInverseOfAScaledTurnedAndMovedTransform) {
  const vecmath::Affine3A transform = vecmath::Affine3A::from_scale_rotation_translation(
      vecmath::Vec3(2.0F, 4.0F, 8.0F), vecmath::Quat::from_rotation_y(std::acos(-1.0F) / 2.0F),
      vecmath::Vec3(1.0F, 2.0F, 3.0F));
  const auto rows = light_from_world_rows(transform);
  // Each world point goes back to the probe-space point it came from.
  for (const vecmath::Vec3A local : {vecmath::Vec3A(0.0F, 0.0F, 0.0F), vecmath::Vec3A(0.5F, -0.5F, 0.25F)}) {
    // For the second point, (0.5, -0.5, 0.25) scales to (1, -2, 2), turns to (2, -2, -1) and moves
    // to (3, 0, 2). Row 0 gives -0.5 * 2 + 1.5 = 0.5 again.
    const vecmath::Vec3A world = transform.transform_point3(local);
    for (int i = 0; i < 3; ++i) {
      const float back = rows[i].x * world.x + rows[i].y * world.y + rows[i].z * world.z + rows[i].w;
      EXPECT_NEAR(back, (&local.x)[i], 1e-5F);
    }
  }
}

// ---- Records and upload

template <class T>
T probe_field(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T value;
  // Copied rather than read through a cast pointer, since the bytes hold no object of type T and
  // need not be aligned for one. T has to be trivially copyable.
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::vector<std::uint8_t> record_bytes(const LightProbesUniform& uniform) {
  namespace layout = platform::buffer_layout;
  // Filled with a non-zero pattern first, so that any byte the writer leaves untouched, padding
  // included, fails the checks for zero.
  std::vector<std::uint8_t> bytes(layout::layout_of<layout::AddressSpace::Uniform, LightProbesUniform>().size, 0xAB);
  layout::write<layout::AddressSpace::Uniform>(uniform, bytes.data());
  return bytes;
}

// A record takes 64 bytes: three rows of 16, then slot, intensity and flag at 48, 52 and 56, and a
// gap of 4. Two arrays of eight fill 1024 bytes, the counts follow at 1024 and 1028, and the
// view's map at 1032 to 1047. Rounding 1048 up to a multiple of 16 gives 1056.
TEST(LightProbesUniform, ARecordOf1056BytesWithTheViewMapAfterBothArrays) {
  // No probe components: both counts 0, every entry zero, the view map's "none".
  const std::vector<std::uint8_t> empty = record_bytes(light_probes_uniform(nullptr, nullptr));
  ASSERT_EQ(empty.size(), 1056U);
  // 1032 bytes cover both arrays and both counts, with the gap at the end of each record.
  for (std::size_t i = 0; i < 1032; ++i) ASSERT_EQ(empty[i], 0) << i;
  // "None" is -1 and not 0, because 0 is a valid slot.
  EXPECT_EQ(probe_field<std::int32_t>(empty, 1032), -1);
  EXPECT_EQ(probe_field<std::uint32_t>(empty, 1036), 0U);
  EXPECT_EQ(probe_field<float>(empty, 1040), 1.0F);
  EXPECT_EQ(probe_field<std::uint32_t>(empty, 1044), 1U);

  EnvironmentMaps maps;
  maps.view_info = {0, 9, 0.5F, false};
  for (int i = 0; i < 3; ++i) {
    // The `w` of row 2 and the slot differ from probe to probe, so a wrong stride between records
    // would show.
    maps.probes.push_back(RenderLightProbe{{vecmath::Vec4(1.0F, 2.0F, 3.0F, 4.0F), vecmath::Vec4(5.0F, 6.0F, 7.0F, 8.0F),
                                            vecmath::Vec4(9.0F, 10.0F, 11.0F, 12.0F + static_cast<float>(i))},
                                           i + 1, 0.25F, 1U});
  }
  IrradianceVolumes volumes;
  volumes.probes.push_back(RenderLightProbe{{}, 5, 2.0F, 0U});
  const std::vector<std::uint8_t> full = record_bytes(light_probes_uniform(&maps, &volumes));
  // Row 2 starts at 32 and its `w` lies 12 further, hence 44; the third probe has i = 2, so the
  // value is 12 + 2 = 14.
  EXPECT_EQ(probe_field<float>(full, 64 * 2 + 44), 14.0F);  // third probe, row 2, w
  EXPECT_EQ(probe_field<std::int32_t>(full, 64 * 2 + 48), 3);
  EXPECT_EQ(probe_field<float>(full, 64 * 2 + 52), 0.25F);
  EXPECT_EQ(probe_field<std::uint32_t>(full, 64 * 2 + 56), 1U);
  EXPECT_EQ(probe_field<std::uint32_t>(full, 64 * 2 + 60), 0U);  // the gap
  // Entries 3 to 7 are unused and must be zero, up to where the irradiance volumes begin at 512.
  for (std::size_t i = 64 * 3; i < 512; ++i) ASSERT_EQ(full[i], 0) << i;
  EXPECT_EQ(probe_field<std::int32_t>(full, 512 + 48), 5);
  EXPECT_EQ(probe_field<float>(full, 512 + 52), 2.0F);
  // Three reflection probes, one volume, then the view map's slot 0.
  EXPECT_EQ((std::array{probe_field<std::int32_t>(full, 1024), probe_field<std::int32_t>(full, 1028), probe_field<std::int32_t>(full, 1032)}),
            (std::array{3, 1, 0}));
  EXPECT_EQ(probe_field<std::uint32_t>(full, 1036), 9U);
  EXPECT_EQ(probe_field<float>(full, 1040), 0.5F);
  EXPECT_EQ(probe_field<std::uint32_t>(full, 1044), 0U);

  // One more than the array holds: the overflow stops the program instead of being cut off
  // silently.
  maps.probes.resize(9);
  EXPECT_EQ(platform::testing::panic_text([&] { (void)light_probes_uniform(&maps, nullptr); }),
            "a view holds more than 8 light probes of one kind");
}

class UploadFrame : public ::testing::Test {
 protected:
  // The upload system takes device, queue and buffer from the world, so all three are inserted
  // before it is initialised and run.
  UploadFrame() {
    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.queue);
    world.insert_resource(LightProbesBuffer{});
    (void)upload.initialize(world);
  }
  Entity view() { return world.spawn(kelvra_render::view::ExtractedView{}).id(); }
  // A missing offset cannot be answered as 0, since 0 is the first view's valid offset.
  std::uint32_t offset_of(Entity e) {
    const auto* offset = world.entity(e).get<ViewLightProbesUniformOffset>();
    return offset == nullptr ? 0xFFFFFFFFU : offset->offset;
  }
  std::uint64_t buffer_size() {
    const auto& buffer = world.resource<LightProbesBuffer>().buffer.buffer();
    // Before the first upload with a view there is no GPU buffer, which counts as size 0.
    return buffer ? buffer->value().size() : 0;
  }

  // Static because it runs as a member initialiser, before the constructor body. The alignment is
  // set explicitly, as the offsets expected below are worked out from 256.
  static render::device_support::TestRenderDevice aligned_device() {
    gpu::Limits limits;
    limits.min_uniform_buffer_offset_alignment = 256;
    return render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits);
  }

  render::device_support::TestRenderDevice gpu_ = aligned_device();
  World world;
  decltype(kelvra_ecs::into_system<&upload_light_probes>()) upload = kelvra_ecs::into_system<&upload_light_probes>();
};

TEST_F(UploadFrame, EveryViewGetsARecordAtAWholeStrideAndTheBufferNeverShrinks) {
  ASSERT_TRUE(upload.run(world));
  EXPECT_EQ(buffer_size(), 0U);  // no views: nothing made

  const Entity a = view();
  const Entity b = view();
  const Entity c = view();
  ASSERT_TRUE(upload.run(world));
  // The stride is the record size rounded up to the alignment: 1056 becomes 5 * 256 = 1280. A
  // dynamic uniform offset has to be a multiple of that alignment.
  EXPECT_EQ((std::array{offset_of(a), offset_of(b), offset_of(c)}), (std::array{0U, 1280U, 2560U}));
  EXPECT_EQ(buffer_size(), 3840U);

  // Two views next frame (in whatever order the query now meets them): the first two slots.
  world.despawn(a);
  ASSERT_TRUE(upload.run(world));
  std::array<std::uint32_t, 2> offsets{offset_of(b), offset_of(c)};
  // Sorted because only the set of offsets is fixed once a view is gone, not which view gets
  // which.
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::array{0U, 1280U}));
  // Two records need just 2560 bytes, but the buffer made for three is kept.
  EXPECT_EQ(buffer_size(), 3840U);
}

// ---- Plugin

using kelvra_pbr::pre_update_support::update_until;

// The light-probe plugin goes in last, so the render sub-app, if wanted, already exists when the
// plugin is added.
kelvra_app::App probe_app(bool render) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  if (render) {
    app.add_plugins(kelvra_time::TimePlugin{}, kelvra_render::sync_world::SyncWorldPlugin{});
    kelvra_render::initialize_render_app(app);
  }
  app.add_plugins(LightProbePlugin{});
  return app;
}

// Waits for the module's shaders to load and answers their paths.
std::vector<std::string> loaded_paths(kelvra_app::App& app) {
  const auto& handles = app.world().resource<LightProbeShaderHandles>().handles;
  const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
  std::vector<std::string> paths;
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function answers a
  // vector.
  EXPECT_TRUE(update_until(app, [&] {
    // The condition is polled repeatedly, so paths from an incomplete round must go: with the
    // first shader loaded and the second not, the first would otherwise be listed twice.
    paths.clear();
    for (const auto& handle : handles) {
      const kelvra_shader::Shader* shader = shaders.get(handle.id());
      if (shader == nullptr) return false;
      paths.push_back(shader->path);
    }
    return true;
  })) << "the light-probe library did not load";
  return paths;
}

TEST(LightProbePlugin, LoadsItsLibrariesAndAddsTheGatherUploadAndInstanceExtraction) {
  using schedule_support::contains;
  using schedule_support::system_of;
  kelvra_app::App app = probe_app(true);
  const std::vector<std::string> libraries{"embedded://kelvra_pbr/light_probe/light_probe.wgsl",
                                           "embedded://kelvra_pbr/light_probe/environment_map.wgsl",
                                           "embedded://kelvra_pbr/light_probe/irradiance_volume.wgsl"};
  // Compares the order as well as the set of paths, and so fixes the order of the handles.
  EXPECT_EQ(loaded_paths(app), libraries);

  World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  EXPECT_TRUE(render.contains_resource<LightProbesBuffer>());
  EXPECT_TRUE(render.contains_resource<EnvironmentMapUniformBuffer>());
  EXPECT_TRUE(render.contains_resource<kelvra_render::ExtractedInstances<EnvironmentMapIds>>());
  // The gathers and the instance extraction belong to the extract schedule, where the main world
  // is lent to the render world; the upload, checked below, runs in the render schedule on what
  // they gathered.
  const auto extract = schedule_support::systems_in(render, kelvra_render::ExtractSchedule{});
  EXPECT_TRUE(contains(extract, system_of<&gather_light_probes<EnvironmentMapLight>>()));
  EXPECT_TRUE(contains(extract, system_of<&gather_light_probes<IrradianceVolume>>()));
  EXPECT_TRUE(contains(extract, system_of<&kelvra_render::extract_instances::extract_all<EnvironmentMapIds>>()));
  EXPECT_TRUE(contains(schedule_support::systems_in(render, kelvra_render::Render{}), system_of<&upload_light_probes>()));
  EXPECT_EQ(LightProbePlugin{}.name(), "kelvra_pbr::light_probe::LightProbePlugin");

  // Without a render sub-app only the libraries are loaded.
  kelvra_app::App bare = probe_app(false);
  EXPECT_EQ(loaded_paths(bare), libraries);
}

TEST(EnvironmentMapIds, AreExtractedFromBothHandlesAndHashAsAPair) {
  EnvironmentMapLight light;
  light.diffuse_map = ImageHandle(platform::base::Uuid::from_u128(1));
  light.specular_map = ImageHandle(platform::base::Uuid::from_u128(2));
  const auto ids = kelvra_render::extract_instances::ExtractInstance<EnvironmentMapIds>::extract(light);
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(*ids, (EnvironmentMapIds{light.diffuse_map.id(), light.specular_map.id()}));
  // The same two ids the other way round: a hash combining them symmetrically, for example by XOR
  // alone, would give both pairs one value and fail the last check.
  const EnvironmentMapIds swapped{ids->specular, ids->diffuse};
  EXPECT_NE(*ids, swapped);
  EXPECT_NE(ids->fixed_hash(), swapped.fixed_hash());
}

}  // namespace
}  // namespace kelvra_pbr::light_probe::light_probe_test
