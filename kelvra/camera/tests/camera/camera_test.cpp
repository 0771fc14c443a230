#include "kelvra_camera/camera/camera.hpp"

#include "kelvra_camera/camera/exposure.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/components.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace camera_test {

using kelvra_camera::camera::Camera;
using kelvra_camera::camera::CameraMainTextureUsages;
using kelvra_camera::camera::CameraOutputMode;
using kelvra_camera::camera::ComputedCameraValues;
using kelvra_camera::camera::RenderTarget;
using kelvra_camera::camera::RenderTargetInfo;
using kelvra_camera::clear_color::ClearColorConfig;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::visibility::Visibility;
using kelvra_camera::visibility::VisibleEntities;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;

class IdentityMapper final : public kelvra_ecs::EntityMapper {
 public:
  Entity get_mapped(Entity source) override { return source; }
  void set_mapped(Entity, Entity) override {}
};

}  // namespace camera_test

using namespace camera_test;

TEST(Camera, DefaultValue) {
  const Camera camera;
  EXPECT_FALSE(camera.viewport.has_value());
  EXPECT_EQ(camera.order, 0);
  EXPECT_TRUE(camera.is_active);
  EXPECT_EQ(camera.computed.clip_from_view, vecmath::Mat4::IDENTITY);
  EXPECT_FALSE(camera.computed.target_info.has_value());
  EXPECT_FALSE(camera.computed.old_viewport_size.has_value());
  EXPECT_FALSE(camera.computed.old_sub_camera_view.has_value());
  EXPECT_EQ(camera.target, RenderTarget(RenderTarget::Window{kelvra_window::window::WindowRef::Primary{}}));
  const auto* write = std::get_if<CameraOutputMode::Write>(&camera.output_mode);
  ASSERT_NE(write, nullptr);
  EXPECT_FALSE(write->blend_state.has_value());
  EXPECT_EQ(write->clear_color, ClearColorConfig(ClearColorConfig::Default{}));
  EXPECT_TRUE(camera.msaa_writeback);
  EXPECT_EQ(camera.clear_color, ClearColorConfig(ClearColorConfig::Default{}));
  EXPECT_FALSE(camera.sub_camera_view.has_value());
}

TEST(Camera, ComponentFactsAndRequiredComponentsInOrder) {
  World world;
  const kelvra_ecs::ComponentId id = world.register_component<Camera>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
  EXPECT_TRUE(info.is_mutable());
  EXPECT_TRUE(info.hooks().empty());
  EXPECT_TRUE(info.clone_behavior().is_custom());

  std::vector<kelvra_ecs::ComponentId> direct;
  for (const auto& [required, _] : info.required_components().direct()) direct.push_back(required);
  const std::vector<kelvra_ecs::ComponentId> expected = {
      world.register_component<Frustum>(), world.register_component<CameraMainTextureUsages>(),
      world.register_component<VisibleEntities>(), world.register_component<Transform>(),
      world.register_component<Visibility>()};
  EXPECT_EQ(direct, expected);
}

TEST(Camera, AloneBringsACompleteCamera) {
  World world;
  const Entity entity = world.spawn(Camera{}).id();
  auto ref = world.entity(entity);
  ASSERT_NE(ref.get<Frustum>(), nullptr);
  EXPECT_EQ(*ref.get<Frustum>(), Frustum{});
  ASSERT_NE(ref.get<CameraMainTextureUsages>(), nullptr);
  EXPECT_EQ(static_cast<unsigned>(ref.get<CameraMainTextureUsages>()->field0), 21U);
  ASSERT_NE(ref.get<VisibleEntities>(), nullptr);
  EXPECT_TRUE(ref.get<VisibleEntities>()->classes.empty());
  ASSERT_NE(ref.get<Transform>(), nullptr);
  EXPECT_EQ(*ref.get<Transform>(), Transform{});
  ASSERT_NE(ref.get<Visibility>(), nullptr);
  EXPECT_EQ(*ref.get<Visibility>(), Visibility::Inherited);
  // Requirements of the required components come along.
  EXPECT_TRUE(ref.contains<GlobalTransform>());
}

TEST(Camera, ComponentsTheEntityHasAreKept) {
  World world;
  const Transform placed = Transform::from_xyz(1.0F, 2.0F, 3.0F);
  const Entity entity = world.spawn(std::make_tuple(placed, Visibility(Visibility::Hidden))).id();
  world.entity_mut(entity).insert(Camera{});
  EXPECT_EQ(*world.entity(entity).get<Transform>(), placed);
  EXPECT_EQ(*world.entity(entity).get<Visibility>(), Visibility::Hidden);
  EXPECT_EQ(*world.entity(entity).get<Frustum>(), Frustum{});
}

TEST(Camera, EntityCloneCopiesComputedValuesAndOutputMode) {
  World world;
  Camera camera;
  camera.order = 3;
  camera.computed.target_info = RenderTargetInfo{{640, 480}, 2.0F};
  camera.output_mode = CameraOutputMode::Skip{};

  const kelvra_ecs::ComponentId id = world.register_component<Camera>();
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
  IdentityMapper mapper;
  kelvra_ecs::PendingComponents pending;
  kelvra_ecs::EntityCloneState state;
  kelvra_ecs::ComponentCloneCtx ctx(id, info, Entity::from_index(0), Entity::from_index(1), pending,
                                    world.entities(), mapper, state);
  info.clone_behavior().custom(&camera, ctx);
  std::optional<Camera> copy;
  pending.drain([&](kelvra_ecs::ComponentId, void* written) {
    auto* typed = static_cast<Camera*>(written);
    copy.emplace(std::move(*typed));
    typed->~Camera();
  });
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, camera);
}
