// The main-world systems of order-independent transparency: the MSAA check and the depth-texture
// usages of cameras that share a target with an OIT camera.

#include <optional>
#include <tuple>
#include <unordered_set>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_window/window/components.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/format.hpp>

#include "kelvra_core_pipeline/oit/settings.hpp"
#include "kelvra_core_pipeline/oit/systems.hpp"

namespace kelvra_core_pipeline::oit {

namespace camera {

using kelvra_camera::Camera3d;
using kelvra_camera::camera::Camera;
using kelvra_camera::camera::NormalizedRenderTarget;

// Looks only at cameras that carry the transparency settings, so other cameras may keep MSAA. One
// sample passes; 2 or more stops the program.
void check_msaa(kelvra_ecs::Query<const kelvra_render::view::Msaa&,
                                  kelvra_ecs::With<OrderIndependentTransparencySettings>>
                    cameras) {
  cameras.for_each([](const kelvra_render::view::Msaa& msaa) {
    if (msaa.samples() > 1) platform::base::panic("MSAA is not supported when using OrderIndependentTransparency");
  });
}

// Widens the depth usages of newly added 3D cameras that draw to the same target as some OIT
// camera, because the resolve pass binds the depth texture for reading. A new OIT camera matches
// its own target.
void configure_depth_texture_usages(
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_window::window::PrimaryWindow>> primary_windows,
    kelvra_ecs::Query<const Camera&, kelvra_ecs::With<OrderIndependentTransparencySettings>> oit_cameras,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Mut<Camera3d>, const Camera&>, kelvra_ecs::Added<Camera3d>> new_cameras) {
  // Spares the frames without a new camera from building the target set.
  if (new_cameras.is_empty()) return;

  // Stays empty unless exactly one primary window exists; it is needed to resolve targets that
  // refer to the primary window.
  std::optional<kelvra_ecs::Entity> primary_window;
  if (auto single = primary_windows.single()) primary_window = *single;

  // Targets are compared in normalized form, so a camera naming the primary window and one naming
  // that window's entity can match.
  std::unordered_set<std::optional<NormalizedRenderTarget>> targets;
  oit_cameras.for_each([&](const Camera& camera) { targets.insert(camera.target.to_normalized(primary_window)); });

  constexpr auto WIDENED = platform::gpu::TextureUsages::TEXTURE_BINDING | platform::gpu::TextureUsages::RENDER_ATTACHMENT;
  new_cameras.for_each([&](kelvra_ecs::Mut<Camera3d> camera_3d, const Camera& camera) {
    if (!targets.contains(camera.target.to_normalized(primary_window))) return;
    // The usages are added to those already requested, never replacing them: a camera with only
    // RENDER_ATTACHMENT gains TEXTURE_BINDING, and one with COPY_SRC keeps it.
    const platform::gpu::TextureUsages usages =
        platform::gpu::texture_usages_from_bits_truncate(std::as_const(camera_3d)->depth_texture_usages.field0) | WIDENED;
    camera_3d->depth_texture_usages = kelvra_camera::Camera3dDepthTextureUsage::from_usages(usages);
  });
}

}  // namespace camera

kelvra_ecs::SystemConfigs check_msaa_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&camera::check_msaa>());
}

kelvra_ecs::SystemConfigs configure_depth_texture_usages_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&camera::configure_depth_texture_usages>());
}

}  // namespace kelvra_core_pipeline::oit
