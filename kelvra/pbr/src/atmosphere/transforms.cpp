/*
 * Gives each extracted view a matrix from atmosphere space to world space and records where that
 * matrix lies in a shared uniform buffer. Atmosphere space keeps world up as its y axis and
 * follows the camera's position and heading, but not its pitch or roll.
 */
#include "kelvra_pbr/atmosphere/transforms.hpp"

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <platform/vecmath/vec.hpp>

#include <cmath>
#include <cstddef>

namespace kelvra_pbr::atmosphere {

vecmath::Mat4 world_from_atmosphere(const kelvra_transform::GlobalTransform& world_from_view) {
  const vecmath::Mat3A& axes = world_from_view.matrix3();
  const vecmath::Vec3 back(axes.z_axis);
  vecmath::Vec3 forward_flat{back.x, 0.0F, back.z};
  // With a back axis of (0, 0.6, 0.8) this is 1 / 0.8 = 1.25, so the flattened axis becomes (0, 0,
  // 1) and x below becomes (1, 0, 0). A vertical axis divides by zero and gives infinity, which
  // the finite test rejects.
  const float recip = 1.0F / std::sqrt(back.x * back.x + back.z * back.z);
  if (std::isfinite(recip) && recip > 0.0F) {
    forward_flat = forward_flat * recip;
  } else {
    // Looking straight up or down: the camera's up axis, laid flat, points where it looks.
    const vecmath::Vec3 up(axes.y_axis);
    forward_flat = vecmath::Vec3{up.x, 0.0F, up.z}.normalize();
  }
  const vecmath::Vec3 y{0.0F, 1.0F, 0.0F};
  const vecmath::Vec3 x = y.cross(forward_flat).normalize();
  const vecmath::Vec3 origin = world_from_view.translation();
  return vecmath::Mat4::from_cols({x.x, x.y, x.z, 0.0F}, {0.0F, 1.0F, 0.0F, 0.0F},
                                  {forward_flat.x, forward_flat.y, forward_flat.z, 0.0F},
                                  {origin.x, origin.y, origin.z, 1.0F});
}

void prepare_atmosphere_transforms(AtmosphereViewsQuery views,
                                   kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                   kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                                   kelvra_ecs::ResMut<AtmosphereTransforms> transforms,
                                   kelvra_ecs::Commands commands) {
  // The writer is obtained for a known number of matrices, so the views are counted first. Both
  // passes must walk the same query.
  std::size_t count = 0;
  views.for_each([&](kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&) { ++count; });
  auto writer = transforms->uniforms.get_writer(count, *device, *queue);
  // Without a writer no view receives an offset in this run.
  if (!writer) return;
  views.for_each([&](kelvra_ecs::Entity entity, const kelvra_render::view::ExtractedView& view) {
    const std::uint32_t offset =
        writer->write(AtmosphereTransform{world_from_atmosphere(view.world_from_view)});
    kelvra_ecs::EntityCommands(entity, commands).insert(AtmosphereTransformsOffset{offset});
  });
}

}  // namespace kelvra_pbr::atmosphere
