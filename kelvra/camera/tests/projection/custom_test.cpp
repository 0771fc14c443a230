#include "kelvra_camera/camera/sub_camera_view.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/projection/camera_projection.hpp"
#include "kelvra_camera/projection/orthographic.hpp"
#include "kelvra_camera/projection/perspective.hpp"

#include <kelvra_transform/global_transform.hpp>

#include <gtest/gtest.h>

#include <string>

namespace custom_projection_test {

using kelvra_camera::projection::CustomProjection;
using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;

// A projection from outside the engine: a fixed matrix that counts its updates.
struct CountingProjection {
  int updates = 0;
  vecmath::Mat4 get_clip_from_view() const { return vecmath::Mat4::IDENTITY; }
  vecmath::Mat4 get_clip_from_view_for_sub(const kelvra_camera::camera::SubCameraView&) const {
    return vecmath::Mat4::IDENTITY * 2.0F;
  }
  void update(float, float) { ++updates; }
  kelvra_camera::projection::FrustumCorners get_frustum_corners(float, float) const { return {}; }
};
float far(const CountingProjection&) { return 7.0F; }
std::string debug_text(const CountingProjection& p) {
  return "CountingProjection(" + std::to_string(p.updates) + ")";
}

}  // namespace custom_projection_test

using namespace custom_projection_test;

TEST(CustomProjection, DefaultBoxesADefaultPerspective) {
  const CustomProjection custom;
  ASSERT_NE(custom.dyn_projection, nullptr);
  const auto* held = custom.dyn_projection->downcast<PerspectiveProjection>();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, PerspectiveProjection{});
  EXPECT_EQ(custom.dyn_projection->downcast<OrthographicProjection>(), nullptr);
  EXPECT_EQ(custom.dyn_projection->get_clip_from_view(), PerspectiveProjection{}.get_clip_from_view());
  EXPECT_EQ(custom.dyn_projection->far(), 1000.0F);
  EXPECT_EQ(custom.dyn_projection->compute_frustum(kelvra_transform::GlobalTransform{}).half_spaces,
            compute_frustum(PerspectiveProjection{}, kelvra_transform::GlobalTransform{}).half_spaces);
  EXPECT_EQ(
      kelvra_camera::projection::debug_text(custom),
      "CustomProjection { dyn_projection: PerspectiveProjection { fov: 0.7853982, aspect_ratio: 1.0, near: "
      "0.1, far: 1000.0 } }");
}

TEST(CustomProjection, ClonesShareNothingAndAllCompareEqual) {
  CustomProjection source(kelvra_camera::projection::box_projection(CountingProjection{}));
  source.dyn_projection->update(1.0F, 1.0F);
  CustomProjection copy = source;
  copy.dyn_projection->update(1.0F, 1.0F);
  EXPECT_EQ(source.dyn_projection->downcast<CountingProjection>()->updates, 1);
  EXPECT_EQ(copy.dyn_projection->downcast<CountingProjection>()->updates, 2);
  EXPECT_EQ(copy.dyn_projection->debug_text(), "CountingProjection(2)");
  EXPECT_EQ(copy.dyn_projection->far(), 7.0F);
  EXPECT_EQ(copy.dyn_projection->get_clip_from_view_for_sub({}), vecmath::Mat4::IDENTITY * 2.0F);
  // Custom projections compare equal whatever they hold.
  EXPECT_EQ(source, CustomProjection{});
  source = CustomProjection{};
  EXPECT_NE(source.dyn_projection->downcast<PerspectiveProjection>(), nullptr);
}
