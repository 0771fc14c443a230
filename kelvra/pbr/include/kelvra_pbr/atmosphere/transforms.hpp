#pragma once

// The atmosphere's per-view frame: a frame at the camera whose y axis is the world's up and whose z
// axis is the camera's backward axis laid flat, so that the sky-view table keeps the horizon level
// whatever the camera's pitch and roll. `prepare_atmosphere_transforms` writes each atmosphere
// view's `world_from_atmosphere` into `AtmosphereTransforms` every frame and gives the view its
// `AtmosphereTransformsOffset`, the dynamic offset of group 0, binding 2.

#include "kelvra_pbr/atmosphere.hpp"

#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/mat.hpp>

#include <cstdint>
#include <tuple>

namespace kelvra_pbr::atmosphere {

// The shaders' `AtmosphereTransforms` record (64 bytes).
struct AtmosphereTransform {
  // Columns: the atmosphere's x, y and z axes in world space, then the camera's position with w 1.
  vecmath::Mat4 world_from_atmosphere{};

  friend constexpr bool operator==(const AtmosphereTransform&, const AtmosphereTransform&) noexcept = default;
};

inline constexpr std::uint64_t ATMOSPHERE_TRANSFORM_UNIFORM_SIZE = 64;

}  // namespace kelvra_pbr::atmosphere

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::atmosphere::AtmosphereTransform>
    : Struct<&kelvra_pbr::atmosphere::AtmosphereTransform::world_from_atmosphere> {};

namespace kelvra_pbr::atmosphere {

// Render-world resource: one transform per atmosphere view, each at a multiple of the device's
// minimum uniform offset alignment; no label, usage uniform | copy-destination, no GPU buffer until
// the first frame with a view.
struct AtmosphereTransforms {
  kelvra_render::render_resource::DynamicUniformBuffer<AtmosphereTransform> uniforms;
};

// Render-world component of an atmosphere view: the byte offset of its transform in
// `AtmosphereTransforms`.
struct AtmosphereTransformsOffset {
  std::uint32_t index = 0;

  friend constexpr bool operator==(AtmosphereTransformsOffset, AtmosphereTransformsOffset) noexcept = default;
};

// The atmosphere frame of a camera placed by `world_from_view`. Its z axis is the camera's z axis
// with y dropped, normalised; a camera looking straight up or down takes its y axis the same way
// instead. y is (0, 1, 0), x is normalize(y × z), and the origin is the camera's position.
[[nodiscard]] vecmath::Mat4 world_from_atmosphere(const kelvra_transform::GlobalTransform& world_from_view);

using AtmosphereViewsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&>,
    std::tuple<kelvra_ecs::With<Atmosphere>, kelvra_ecs::With<kelvra_camera::components::Camera3d>>>;

// Render system (`RenderSystems::PrepareResources`): writes every 3D atmosphere view's transform, in
// query order, and inserts its `AtmosphereTransformsOffset`. With no view ever, no buffer exists and
// nothing is written.
void prepare_atmosphere_transforms(AtmosphereViewsQuery views,
                                   kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                   kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                                   kelvra_ecs::ResMut<AtmosphereTransforms> transforms,
                                   kelvra_ecs::Commands commands);

}  // namespace kelvra_pbr::atmosphere
