#include "kelvra_camera/projection/projection_plugin.hpp"

#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/projection/projection.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_transform/transform.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <string>
#include <tuple>
#include <vector>

namespace kelvra_camera::projection {
namespace projection_plugin_test {

using kelvra_ecs::Entity;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using primitives::Frustum;
using visibility::VisibilitySystems;

// A frustum no projection computes, to tell whether update_frusta wrote it.
Frustum marker_frustum() {
  Frustum f;
  for (auto& h : f.half_spaces) h.normal_d = vecmath::Vec4(0.0F, 0.0F, 0.0F, 7.0F);
  return f;
}

// An app with transform propagation and the projection plugin, and probes that read one entity's
// frustum just before and just after the frustum set.
struct Fixture {
  kelvra_app::App app;
  Entity camera;
  std::vector<Frustum> before;
  std::vector<Frustum> after;

  Fixture() {
    (void)kelvra_tasks::ComputeTaskPool::get_or_init(
        [] { return kelvra_tasks::TaskPoolBuilder().worker_count(2).build(); });
    app.add_plugins(kelvra_transform::TransformPlugin{});
    app.add_plugins(CameraProjectionPlugin{});
    camera = app.world()
                 .spawn(std::tuple{Transform::from_xyz(0.0F, 0.0F, 0.0F), GlobalTransform(), Projection(),
                                   marker_frustum()})
                 .id();
    const auto probe = [this](std::vector<Frustum>& seen) {
      return kelvra_ecs::into_system(
          [this, &seen](kelvra_ecs::Query<const Frustum&> frusta) { seen.push_back(*frusta.get(camera)); });
    };
    const VisibilitySystems frusta_set(VisibilitySystems::UpdateFrusta);
    app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_configs(probe(before)).before(frusta_set));
    app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_configs(probe(after)).after(frusta_set));
  }

  Frustum frustum() { return *app.world().get<Frustum>(camera); }
  Frustum expected() {
    return app.world().get<Projection>(camera)->compute_frustum(*app.world().get<GlobalTransform>(camera));
  }
};

TEST(CameraProjectionPlugin, ReplacesTheFrustumInItsSetAfterPropagationOnlyWhenTransformOrProjectionChange) {
  Fixture fx;
  // Added components: the first frame writes the frustum of the propagated transform.
  fx.app.update();
  const Frustum at_origin = fx.expected();
  EXPECT_EQ(fx.frustum(), at_origin);
  EXPECT_EQ(fx.before.back(), marker_frustum());
  EXPECT_EQ(fx.after.back(), at_origin);

  // A frame without change leaves the frustum, even one written by someone else.
  *fx.app.world().get_mut<Frustum>(fx.camera) = marker_frustum();
  fx.app.update();
  EXPECT_EQ(fx.frustum(), marker_frustum());

  // A moved camera: propagation runs first, so the frustum follows the transform in the same frame.
  fx.app.world().get_mut<Transform>(fx.camera)->translation.z = 5.0F;
  fx.app.update();
  EXPECT_EQ(*fx.app.world().get<GlobalTransform>(fx.camera), GlobalTransform::from_xyz(0.0F, 0.0F, 5.0F));
  EXPECT_EQ(fx.frustum(), fx.expected());
  EXPECT_NE(fx.frustum(), at_origin);

  // A changed projection, and a change of kind.
  *fx.app.world().get_mut<Frustum>(fx.camera) = marker_frustum();
  std::get<Projection::Perspective>(*fx.app.world().get_mut<Projection>(fx.camera)).field0.far = 50.0F;
  fx.app.update();
  EXPECT_EQ(fx.frustum(), fx.expected());
  EXPECT_NE(fx.frustum(), marker_frustum());

  *fx.app.world().get_mut<Projection>(fx.camera) = Projection(OrthographicProjection::default_3d());
  fx.app.update();
  EXPECT_EQ(fx.frustum(), fx.expected());
  fx.app.update();
  EXPECT_EQ(fx.before.back(), fx.after.back());
}

TEST(CameraProjectionPlugin, LeavesEntitiesWithoutAllThreeComponents) {
  Fixture fx;
  kelvra_ecs::World& world = fx.app.world();
  const Entity no_projection =
      world.spawn(std::tuple{GlobalTransform::from_xyz(1.0F, 0.0F, 0.0F), marker_frustum()}).id();
  const Entity no_transform = world.spawn(std::tuple{Projection(), marker_frustum()}).id();
  const Entity no_frustum = world.spawn(std::tuple{GlobalTransform(), Projection()}).id();
  fx.app.update();
  EXPECT_EQ(*world.get<Frustum>(no_projection), marker_frustum());
  EXPECT_EQ(*world.get<Frustum>(no_transform), marker_frustum());
  EXPECT_EQ(world.get<Frustum>(no_frustum), nullptr);
  EXPECT_EQ(fx.frustum(), fx.expected());
}

TEST(CameraProjectionPlugin, IsNamedUniqueAndReadyAtOnce) {
  Fixture fx;
  EXPECT_EQ(CameraProjectionPlugin{}.name(), "kelvra_camera::projection::CameraProjectionPlugin");
  EXPECT_TRUE(CameraProjectionPlugin{}.is_unique());
  EXPECT_TRUE(CameraProjectionPlugin{}.ready(fx.app));
  const std::string duplicate =
      platform::testing::panic_text([&] { fx.app.add_plugins(CameraProjectionPlugin{}); });
  EXPECT_EQ(duplicate.rfind("Error adding plugin kelvra_camera::projection::CameraProjectionPlugin", 0), 0u)
      << duplicate;
  EXPECT_NE(duplicate.find("plugin was already added in application"), std::string::npos) << duplicate;
}

}  // namespace projection_plugin_test
}  // namespace kelvra_camera::projection
