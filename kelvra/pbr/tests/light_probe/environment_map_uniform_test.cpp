/*
 * Checks the environment map transform on its way from a camera's light to the GPU in three
 * stages: the matrix made from a rotation, its extraction from the main world onto each camera's
 * render twin, and its upload into aligned slots of one uniform buffer. Each stage is tested
 * alone, so the upload tests insert the component by hand instead of running extraction. The
 * extraction fixture puts the main world into the render world just for the time the system is
 * initialized or run. The upload fixture rebuilds device, world and system together for each
 * offset alignment.
 */
#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"

#include "../render/render_device_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

namespace kelvra_pbr::light_probe {
namespace {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using kelvra_ecs::World;

// Compares within a small tolerance because a quarter turn in float does not give exact zeros: the
// cosine of the rounded angle is a tiny nonzero number.
void expect_near(const vecmath::Vec4& got, const vecmath::Vec4& want) {
  EXPECT_NEAR(got.x, want.x, 1e-6F);
  EXPECT_NEAR(got.y, want.y, 1e-6F);
  EXPECT_NEAR(got.z, want.z, 1e-6F);
  EXPECT_NEAR(got.w, want.w, 1e-6F);
}

TEST(EnvironmentMapUniform, TheTransformUndoesTheMapRotation) {
  // +90 degrees about Y turns +z to +x; the transform turns the sampled direction back.
  const vecmath::Mat4 transform =
      environment_map_transform(vecmath::Quat::from_rotation_y(std::numbers::pi_v<float> / 2.0F));
  // A round trip for one direction: the map's rotation takes +z to +x, so the transform must take
  // +x to +z. Using the rotation itself instead of its inverse would give -z here.
  expect_near(transform * vecmath::Vec4{1.0F, 0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F, 1.0F});
  expect_near(transform * vecmath::Vec4{0.0F, 0.0F, 1.0F, 1.0F}, {-1.0F, 0.0F, 0.0F, 1.0F});
  expect_near(transform * vecmath::Vec4{0.0F, 1.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F, 1.0F});
  // No rotation must give the exact identity, hence equality and not a tolerance. The component's
  // default has the same value.
  EXPECT_EQ(environment_map_transform(vecmath::Quat{}), vecmath::Mat4::IDENTITY);
  EXPECT_EQ(EnvironmentMapUniform{}.transform, vecmath::Mat4::IDENTITY);
}

// Extraction: main-world cameras with render twins in a second world.
class EnvironmentMapGather : public ::testing::Test {
 protected:
  EnvironmentMapGather() {
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)gather.initialize(render);
    (void)render.remove_resource<kelvra_render::MainWorld>();
  }

  // Spawns the render-world twin first, because the main-world camera stores its id. Returns the
  // twin, since the tests look for results in the render world. A null light makes a camera
  // without an environment map.
  Entity camera(const kelvra_light::EnvironmentMapLight* light) {
    const Entity twin = render.spawn_empty().id();
    auto spawned = main.spawn(std::tuple{kelvra_camera::Camera3d{}, kelvra_render::sync_world::RenderEntity{twin}});
    if (light != nullptr) spawned.insert(*light);
    return twin;
  }
  // One frame of extraction. The MainWorld resource is inserted before the system runs and taken
  // out again before the result is checked.
  void extract() {
    render.insert_resource(kelvra_render::MainWorld(main));
    const bool ran = static_cast<bool>(gather.run(render));
    (void)render.remove_resource<kelvra_render::MainWorld>();
    EXPECT_TRUE(ran);
  }

  World main;
  World render;
  decltype(kelvra_ecs::into_system<&gather_environment_map_uniform>()) gather =
      kelvra_ecs::into_system<&gather_environment_map_uniform>();
};

// A camera without a light still gets the component, holding the identity, so later stages find a
// transform on it.
TEST_F(EnvironmentMapGather, EveryCameraTwinGetsItsTransformEachFrame) {
  kelvra_light::EnvironmentMapLight turned;
  turned.rotation = vecmath::Quat::from_rotation_y(std::numbers::pi_v<float> / 2.0F);
  const Entity plain = camera(nullptr);
  const Entity rotated = camera(&turned);
  extract();
  ASSERT_NE(render.entity(plain).get<EnvironmentMapUniform>(), nullptr);
  EXPECT_EQ(render.entity(plain).get<EnvironmentMapUniform>()->transform, vecmath::Mat4::IDENTITY);
  ASSERT_NE(render.entity(rotated).get<EnvironmentMapUniform>(), nullptr);
  EXPECT_EQ(render.entity(rotated).get<EnvironmentMapUniform>()->transform,
            environment_map_transform(turned.rotation));

  // A later frame replaces the value.
  render.entity_mut(plain).insert(EnvironmentMapUniform{vecmath::Mat4::ZERO});
  // The zero matrix inserted above cannot come from extraction, so finding the identity again
  // shows that a run overwrites an existing component and does not just fill in a missing one.
  extract();
  EXPECT_EQ(render.entity(plain).get<EnvironmentMapUniform>()->transform, vecmath::Mat4::IDENTITY);
}

TEST_F(EnvironmentMapGather, ACameraWithoutItsTwinStopsTheProgram) {
  const Entity twin = camera(nullptr);
  // The main-world camera still names this twin, so the system meets an entity id that no longer
  // exists. The run is made by hand because extract() expects it to succeed.
  render.despawn(twin);
  render.insert_resource(kelvra_render::MainWorld(main));
  EXPECT_EQ(platform::testing::panic_text([&] { (void)gather.run(render); }),
            "Environment map light entity wasn't synced.");
  (void)render.remove_resource<kelvra_render::MainWorld>();
}

// Upload: views in a render world on a null device of a chosen uniform offset alignment.
class EnvironmentMapUpload : public ::testing::Test {
 protected:
  // TEST_F constructs the fixture without arguments, so a test starts at an alignment of 256
  // unless it calls reset().
  explicit EnvironmentMapUpload(std::uint32_t alignment = 256) { reset(alignment); }

  // Starts over with nothing kept from before. The order matters: the world takes the new device
  // and queue, and the system is initialized against the new world.
  void reset(std::uint32_t alignment) {
    gpu::Limits limits;
    limits.min_uniform_buffer_offset_alignment = alignment;
    gpu_.emplace(render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits));
    world.emplace();
    world->insert_resource(gpu_->device);
    world->insert_resource(gpu_->queue);
    EnvironmentMapUniformBuffer buffer;
    // So that the test can read the slots back.
    buffer.buffer.add_usages(gpu::BufferUsages::COPY_SRC);
    world->insert_resource(std::move(buffer));
    upload.emplace(kelvra_ecs::into_system<&prepare_environment_uniform_buffer>());
    (void)upload->initialize(*world);
  }

  // Passing nullopt makes a view without the transform component, as a shadow view has.
  Entity view(std::optional<EnvironmentMapUniform> uniform) {
    auto spawned = world->spawn(kelvra_render::view::ExtractedView{});
    if (uniform) spawned.insert(*uniform);
    return spawned.id();
  }
  // Gives nullopt when the view has no offset component, which differs from an offset of 0.
  std::optional<std::uint32_t> offset(Entity entity) {
    const auto* found = world->entity(entity).get<ViewEnvironmentMapUniformOffset>();
    if (found == nullptr) return std::nullopt;
    return found->offset;
  }
  const std::optional<kelvra_render::render_resource::Buffer>& gpu_buffer() {
    return world->resource<EnvironmentMapUniformBuffer>().buffer.buffer();
  }
  // The buffer's bytes through a copy into a mapped buffer.
  std::vector<std::uint8_t> contents() {
    return platform::testing::read_buffer(gpu_->device.gpu_device(), gpu_->queue.value(), gpu_buffer()->value());
  }
  // Checks the range before copying. A slot past the end records a failure and returns the zero
  // matrix, so the test goes on without reading outside the vector.
  vecmath::Mat4 matrix_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    vecmath::Mat4 out = vecmath::Mat4::ZERO;
    if (offset + sizeof(float) * 16 > bytes.size()) {
      ADD_FAILURE() << "no matrix at " << offset;
      return out;
    }
    std::memcpy(&out, bytes.data() + offset, sizeof(float) * 16);
    return out;
  }

  // Optionals, so that reset() can replace them within one test. The device comes first and is
  // therefore destroyed last.
  std::optional<render::device_support::TestRenderDevice> gpu_;
  std::optional<World> world;
  std::optional<decltype(kelvra_ecs::into_system<&prepare_environment_uniform_buffer>())> upload;
};

TEST_F(EnvironmentMapUpload, CamerasTakeConsecutiveSlotsAndShadowViewsOffsetZero) {
  struct Case {
    std::uint32_t alignment;
    std::uint32_t slot;
  };
  const vecmath::Mat4 turned = environment_map_transform(vecmath::Quat::from_rotation_y(0.5F));
  const vecmath::Mat4 scaled = vecmath::Mat4::from_scale({2.0F, 3.0F, 4.0F});
  // A slot is the 64-byte matrix rounded up to the alignment: 32 and 64 both give 64, and 256
  // gives 256.
  for (const Case c : {Case{32, 64}, Case{64, 64}, Case{256, 256}}) {
    SCOPED_TRACE(c.alignment);
    reset(c.alignment);
    const Entity first = view(EnvironmentMapUniform{turned});
    const Entity second = view(EnvironmentMapUniform{scaled});
    // A light's shadow view has no transform.
    const Entity shadow = view(std::nullopt);
    ASSERT_TRUE(upload->run(*world));
    ASSERT_TRUE(gpu_buffer().has_value());
    // Three slots for three views, although only two carry a matrix: 768 bytes at an alignment of
    // 256. The shadow view's offset of 0 below points at the first camera's slot.
    EXPECT_EQ(gpu_buffer()->value().size(), 3U * c.slot);
    EXPECT_EQ(offset(first), 0U);
    EXPECT_EQ(offset(second), c.slot);
    EXPECT_EQ(offset(shadow), 0U);
    const auto bytes = contents();
    EXPECT_EQ(matrix_at(bytes, 0), turned);
    EXPECT_EQ(matrix_at(bytes, c.slot), scaled);
  }
}

TEST_F(EnvironmentMapUpload, WithoutViewsNothingIsMadeAndAShrinkingFrameKeepsTheBuffer) {
  ASSERT_TRUE(upload->run(*world));
  EXPECT_FALSE(gpu_buffer().has_value());

  const Entity a = view(EnvironmentMapUniform{});
  const Entity b = view(EnvironmentMapUniform{});
  ASSERT_TRUE(upload->run(*world));
  ASSERT_TRUE(gpu_buffer().has_value());
  EXPECT_EQ(gpu_buffer()->value().size(), 512U);
  EXPECT_EQ(offset(b), 256U);

  world->despawn(b);
  ASSERT_TRUE(upload->run(*world));
  // One view would fit in 256 bytes, but the buffer keeps the 512 it had, so a drop in views does
  // not shrink it.
  EXPECT_EQ(gpu_buffer()->value().size(), 512U);
  EXPECT_EQ(offset(a), 0U);
}

}  // namespace
}  // namespace kelvra_pbr::light_probe
