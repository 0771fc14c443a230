#pragma once

// The per-view environment-map transform, module kelvra_pbr::light_probe.
//
// - `EnvironmentMapUniform`: on the render twin of every 3D camera, the matrix that turns a
//   world-space direction into the one the camera's environment maps are sampled in; the inverse
//   of its `EnvironmentMapLight`'s rotation, the identity without one.
// - `EnvironmentMapUniformBuffer`: every view's transform in one dynamic uniform buffer, one slot
//   of at least 64 bytes (a multiple of the device's uniform offset alignment) per view.
// - `ViewEnvironmentMapUniformOffset`: on every view, the byte offset of its transform, the dynamic
//   offset of group 0, binding 17; 0 for a view without a transform (a light's shadow view).
//
// `gather_environment_map_uniform` runs in the extract step, `prepare_environment_uniform_buffer`
// with the other resource preparation; the light-probe plugin adds both.

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>

#include <cstdint>
#include <tuple>

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::light_probe {

// One view's environment-map transform (64 bytes, the four columns in order).
struct EnvironmentMapUniform {
  vecmath::Mat4 transform = vecmath::Mat4::IDENTITY;

  friend bool operator==(const EnvironmentMapUniform&, const EnvironmentMapUniform&) = default;
};

}  // namespace kelvra_pbr::light_probe

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::light_probe::EnvironmentMapUniform>
    : Struct<&kelvra_pbr::light_probe::EnvironmentMapUniform::transform> {};

namespace kelvra_pbr::light_probe {

// Render-world resource: every view's transform; no GPU buffer until the first frame with a view.
struct EnvironmentMapUniformBuffer {
  kelvra_render::render_resource::DynamicUniformBuffer<EnvironmentMapUniform> buffer;
};

// Render-world component of a view: the byte offset of its transform in
// `EnvironmentMapUniformBuffer`, the dynamic offset of group 0, binding 17.
struct ViewEnvironmentMapUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewEnvironmentMapUniformOffset,
                                   ViewEnvironmentMapUniformOffset) noexcept = default;
};

// The transform of a camera whose environment map is turned by `rotation` (x, y, z, w): the
// general inverse of the rotation's 4x4 matrix, so for a unit quaternion the inverse rotation.
[[nodiscard]] vecmath::Mat4 environment_map_transform(const vecmath::Quat& rotation);

// Main world: every synchronised 3D camera, active or not, with its own environment map if any.
using EnvironmentMapCameraQuery =
    kelvra_ecs::Query<std::tuple<const kelvra_render::sync_world::RenderEntity&,
                                 kelvra_ecs::Option<const kelvra_light::EnvironmentMapLight&>>,
                      kelvra_ecs::With<kelvra_camera::Camera3d>>;

// Extract step: gives every 3D camera's render twin this frame's `EnvironmentMapUniform`. A camera
// whose twin does not exist stops the program with "Environment map light entity wasn't synced.".
void gather_environment_map_uniform(kelvra_render::Extract<EnvironmentMapCameraQuery> cameras,
                                    kelvra_ecs::Commands commands);

using EnvironmentMapViewQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Option<const EnvironmentMapUniform&>>,
                      kelvra_ecs::With<kelvra_render::view::ExtractedView>>;

// Sizes the buffer for one slot per view and writes the views' transforms into consecutive slots in
// query order; every view gets its `ViewEnvironmentMapUniformOffset` (0 without a transform).
// Without views, and so without a buffer, nothing is written or inserted.
void prepare_environment_uniform_buffer(kelvra_ecs::Commands commands, EnvironmentMapViewQuery views,
                                        kelvra_ecs::ResMut<EnvironmentMapUniformBuffer> environment_uniform_buffer,
                                        kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                        kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> render_queue);

}  // namespace kelvra_pbr::light_probe
