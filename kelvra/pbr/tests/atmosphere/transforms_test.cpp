// The atmosphere frame of a view: level whatever the camera's pitch and roll, defined when the
// camera looks straight down, and written view by view into the transforms buffer.

#include "kelvra_pbr/atmosphere/transforms.hpp"

#include "../render/render_device_support.hpp"

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/quat.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_pbr::atmosphere::transforms_test {
namespace {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using kelvra_transform::GlobalTransform;
using vecmath::Mat4;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec4;

constexpr float PI = std::numbers::pi_v<float>;

GlobalTransform camera_at(Vec3 position, Quat rotation) {
  kelvra_transform::Transform transform = kelvra_transform::Transform::from_translation(position);
  transform.rotation = rotation;
  return GlobalTransform::from(transform);
}

// A camera whose axes are exactly the given columns.
GlobalTransform camera_with_axes(Vec3 x, Vec3 y, Vec3 z, Vec3 position) {
  // The matrix is built from columns because a quarter turn through a quaternion rounds, which
  // would leave a tiny horizontal part in the back axis and miss the exactly vertical case.
  return GlobalTransform(
      vecmath::Affine3A(vecmath::Mat3A::from_cols(vecmath::Vec3A(x), vecmath::Vec3A(y), vecmath::Vec3A(z)),
                        vecmath::Vec3A(position)));
}

// Compares column by column, the translation being the last. A tolerance of 0 demands equal
// values, and a NaN fails at any tolerance.
void expect_columns_near(const Mat4& actual, const std::array<Vec4, 4>& expected, float tolerance) {
  const std::array<Vec4, 4> columns{actual.x_axis, actual.y_axis, actual.z_axis, actual.w_axis};
  for (std::size_t c = 0; c < 4; ++c) {
    const std::array<float, 4> a{columns[c].x, columns[c].y, columns[c].z, columns[c].w};
    const std::array<float, 4> e{expected[c].x, expected[c].y, expected[c].z, expected[c].w};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(a[i], e[i], tolerance) << "column " << c << " row " << i;
  }
}

// Identity axes with the translation {2, 3, -4}. The tests that compare against this pass the same
// position to camera_at, so the two must change together.
const std::array<Vec4, 4> LEVEL{Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{2, 3, -4, 1}};

TEST(AtmosphereTransforms, ALevelCameraGivesTheIdentityFrameAtItsPosition) {
  const Mat4 frame = world_from_atmosphere(camera_at({2, 3, -4}, Quat::IDENTITY));
  // No tolerance: an unrotated camera has to give these numbers exactly.
  expect_columns_near(frame, LEVEL, 0.0F);
}

TEST(AtmosphereTransforms, PitchAndLevelRollLeaveTheFrameAlone) {
  // All pitches stay within a quarter turn, about 1.571. A pitch p puts the back axis at (0, -sin
  // p, cos p), whose horizontal part points along +z as long as cos p is positive. At -1.5 the
  // axis is about (0, 0.997, 0.071), and levelled it is still (0, 0, 1). Past a quarter turn it
  // would point along -z and the expected frame would differ.
  for (const float pitch : {-1.5F, -0.7F, -0.1F, 0.4F, 1.2F}) {
    SCOPED_TRACE(pitch);
    expect_columns_near(world_from_atmosphere(camera_at({2, 3, -4}, Quat::from_rotation_x(pitch))), LEVEL,
                        1e-6F);
  }
  // Roll turns the camera about its own back axis, which stays (0, 0, 1). At 2.5 the camera's up
  // axis points below the horizon (cos 2.5 is about -0.8), yet the frame's y must remain the
  // world's up.
  for (const float roll : {0.3F, PI / 2, 2.5F}) {
    SCOPED_TRACE(roll);
    expect_columns_near(world_from_atmosphere(camera_at({2, 3, -4}, Quat::from_rotation_z(roll))), LEVEL,
                        1e-6F);
  }
}

TEST(AtmosphereTransforms, YawTurnsTheFrameAboutTheWorldsUp) {
  // Turned a quarter to the left, the camera's back points along +x: x then points along -z.
  const Mat4 frame = world_from_atmosphere(camera_at({0, 0, 0}, Quat::from_rotation_y(PI / 2)));
  // The x column is y cross z: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
  expect_columns_near(frame, {Vec4{0, 0, -1, 0}, Vec4{0, 1, 0, 0}, Vec4{1, 0, 0, 0}, Vec4{0, 0, 0, 1}},
                      1e-6F);
  // Pitched as well, and rolled: the same frame.
  const Quat turned = Quat::from_rotation_y(PI / 2) * Quat::from_rotation_x(-0.8F);
  // The product applies the pitch first and then the yaw. The back axis goes from about (0, 0.717,
  // 0.697) to (0.697, 0.717, 0), and its horizontal part, normalised, is (1, 0, 0) as before.
  expect_columns_near(world_from_atmosphere(camera_at({0, 0, 0}, turned)),
                      {Vec4{0, 0, -1, 0}, Vec4{0, 1, 0, 0}, Vec4{1, 0, 0, 0}, Vec4{0, 0, 0, 1}}, 1e-6F);
}

// Here the camera's back axis is vertical and has no horizontal part to give a heading, so the
// expected z column is the camera's up axis instead, and x is again y cross z.
TEST(AtmosphereTransforms, StraightDownOrUpTakesTheCamerasUpAxisAndStaysFinite) {
  struct Case {
    const char* what;
    GlobalTransform camera;
    std::array<Vec4, 4> expected;
  };
  const Case cases[] = {
      // Looking down with its top towards -z: z is (0, 0, -1), x is (-1, 0, 0).
      {"down",
       camera_with_axes({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {5, 6, 7}),
       {Vec4{-1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, -1, 0}, Vec4{5, 6, 7, 1}}},
      // Looking up with its top towards +z.
      {"up",
       camera_with_axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}),
       {Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{0, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Mat4 frame = world_from_atmosphere(c.camera);
    // Checked before the values, so that a division by a zero length is reported as such and not
    // merely as a column mismatch.
    for (const Vec4& column : {frame.x_axis, frame.y_axis, frame.z_axis, frame.w_axis}) {
      EXPECT_TRUE(std::isfinite(column.x) && std::isfinite(column.y) && std::isfinite(column.z) &&
                  std::isfinite(column.w));
    }
    expect_columns_near(frame, c.expected, 1e-6F);
  }
}

// Atmosphere views in a render world on a null device of uniform offset alignment 256, and
// `prepare_atmosphere_transforms` run against them with its commands applied.
struct TransformsWorld {
  // The limits must be filled in before the device is created from them, and the resources
  // inserted before the system is initialised and run.
  TransformsWorld() {
    gpu::Limits limits;
    limits.min_uniform_buffer_offset_alignment = 256;
    gpu_.emplace(render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits));
    world.insert_resource(gpu_->device);
    world.insert_resource(gpu_->queue);
    AtmosphereTransforms transforms;
    // So that the test can read the records back.
    transforms.uniforms.add_usages(gpu::BufferUsages::COPY_SRC);
    // The usage is already set when the resource enters the world, ahead of the first run and so
    // of any buffer that run creates.
    world.insert_resource(std::move(transforms));
    (void)prepare.initialize(world);
  }

  // Spawns a view with all three components the system asks for; the test leaves out one at a time
  // to get views without a slot.
  Entity view(Vec3 position, Quat rotation) {
    kelvra_render::view::ExtractedView extracted;
    extracted.world_from_view = camera_at(position, rotation);
    return world.spawn(std::tuple{extracted, Atmosphere{}, kelvra_camera::components::Camera3d{}}).id();
  }
  // Empty until a run has had at least one matching view.
  const std::optional<kelvra_render::render_resource::Buffer>& gpu_buffer() {
    return world.resource<AtmosphereTransforms>().uniforms.buffer();
  }
  // Needs an existing buffer, so callers check gpu_buffer first. A failed readback gives an empty
  // vector, which the caller's size check catches.
  std::vector<std::uint8_t> contents() {
    const gpu::Device& device = gpu_->device.gpu_device();
    const gpu::Buffer& source = gpu_buffer()->value();
    // A buffer with MAP_READ may have only COPY_DST besides, so the uniform buffer cannot be
    // mapped itself and is copied into this one.
    const auto readback = device.create_buffer(
        {"readback", source.size(), gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST, false});
    const auto encoder = device.create_command_encoder();
    encoder.copy_buffer_to_buffer(source, 0, readback, 0, source.size());
    (void)gpu_->queue.value().submit(encoder.finish());
    return platform::testing::read_mapped(device, readback).value_or(std::vector<std::uint8_t>{});
  }
  std::optional<std::uint32_t> offset_of(Entity view_entity) {
    const auto* offset = world.entity(view_entity).get<AtmosphereTransformsOffset>();
    if (offset == nullptr) return std::nullopt;
    return offset->index;
  }
  // A failed assertion returns from this function alone; the calling test goes on.
  void frame() { ASSERT_TRUE(prepare.run(world)); }

  // Declared before the world and so destroyed after it: the device outlives the resources the
  // world holds. Optional because the constructor builds it once the limits are known.
  std::optional<render::device_support::TestRenderDevice> gpu_;
  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&prepare_atmosphere_transforms>()) prepare =
      kelvra_ecs::into_system<&prepare_atmosphere_transforms>();
};

TEST(AtmosphereTransforms, ThreeViewsGetSlotsAtTheAlignmentInANewBuffer) {
  TransformsWorld w;
  // Nothing to write: no buffer and no offsets.
  w.frame();
  EXPECT_FALSE(w.gpu_buffer().has_value());

  // Each view is moved along a different axis, so swapped slots show up in the translation.
  const std::array<Entity, 3> views{w.view({1, 0, 0}, Quat::IDENTITY),
                                    w.view({0, 2, 0}, Quat::from_rotation_y(PI / 2)),
                                    w.view({0, 0, 3}, Quat::from_rotation_x(-0.5F))};
  // Neither a view without a 3D camera nor one without an atmosphere gets a slot.
  kelvra_render::view::ExtractedView plain;
  const Entity no_camera = w.world.spawn(std::tuple{plain, Atmosphere{}}).id();
  const Entity no_atmosphere = w.world.spawn(std::tuple{plain, kelvra_camera::components::Camera3d{}}).id();
  w.frame();

  ASSERT_TRUE(w.gpu_buffer().has_value());
  // Three slots of 256 bytes. A matrix fills only 64 of them; the rest is padding up to the offset
  // alignment.
  EXPECT_EQ(w.gpu_buffer()->value().size(), 768U);
  EXPECT_FALSE(w.offset_of(no_camera).has_value());
  EXPECT_FALSE(w.offset_of(no_atmosphere).has_value());
  const std::vector<std::uint8_t> bytes = w.contents();
  ASSERT_EQ(bytes.size(), 768U);
  for (std::size_t v = 0; v < views.size(); ++v) {
    SCOPED_TRACE(v);
    // The views share one archetype: query order is spawn order.
    ASSERT_EQ(w.offset_of(views[v]), std::optional<std::uint32_t>(256 * v));
    // The expected matrix comes from the function the tests above check, so this one tests only
    // where and how it is stored.
    const Mat4 expected = world_from_atmosphere(
        w.world.entity(views[v]).get<kelvra_render::view::ExtractedView>()->world_from_view);
    std::array<float, 16> written{};
    // Takes the 16 floats at the start of the slot. They lie column by column: x in 0 to 3, y in 4
    // to 7, z in 8 to 11, and the translation in 12 to 15.
    std::memcpy(written.data(), bytes.data() + 256 * v, sizeof(written));
    // Compared exactly, since storing a float must not change it. For the second view, at byte
    // 256, element 13 is 2.
    EXPECT_EQ(written[12], expected.w_axis.x);
    EXPECT_EQ(written[13], expected.w_axis.y);
    EXPECT_EQ(written[14], expected.w_axis.z);
    EXPECT_EQ(written[15], 1.0F);
    EXPECT_EQ(written[8], expected.z_axis.x);
    EXPECT_EQ(written[10], expected.z_axis.z);
  }
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::transforms_test
