#pragma once

// The per-frame uniforms of the views, module kelvra_render::view: `ViewUniform`, the value every
// view gets each frame, laid out as the struct `View` of the shader library "view.wgsl" (import
// path `kelvra_render::view`); `ColorGradingUniform`, its packed colour grading (`ColorGrading` of
// the library); `ViewUniforms`, the one buffer that holds all views' values of a frame; and
// `prepare_view_uniforms`, which fills it and gives each view its `ViewUniformOffset`.
//
// Byte layout of `View` (768 bytes): the seven matrices `clip_from_world`,
// `unjittered_clip_from_world`, `world_from_clip`, `world_from_view`, `view_from_world`,
// `clip_from_view`, `view_from_clip` at 0, 64, ... 384; `world_position` 448, `exposure` 460,
// `viewport` 464, `main_pass_viewport` 480, `frustum` 496, `color_grading` 592, `mip_bias` 752,
// `frame_count` 756. Of `ColorGrading` (160 bytes): `balance` 0 (three columns 16 bytes apart),
// `saturation` 48, `contrast` 64, `gamma` 80, `gain` 96, `lift` 112, `midtone_range` 128,
// `exposure` 136, `hue` 140, `post_saturation` 144.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/render_resource/uniform_buffer.hpp"
#include "kelvra_render/view/view.hpp"
#include "platform/buffer_layout/shader_type.hpp"
#include "platform/buffer_layout/vecmath_types.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_render::view {

// A view's colour grading as the shaders read it. In every three-component member x belongs to the
// shadows, y to the midtones and z to the highlights section.
struct ColorGradingUniform {
  // The white-balance matrix a colour (a column vector) is multiplied by.
  vecmath::Mat3 balance{};
  vecmath::Vec3 saturation{1.0F, 1.0F, 1.0F};
  vecmath::Vec3 contrast{1.0F, 1.0F, 1.0F};
  vecmath::Vec3 gamma{1.0F, 1.0F, 1.0F};
  vecmath::Vec3 gain{1.0F, 1.0F, 1.0F};
  vecmath::Vec3 lift{0.0F, 0.0F, 0.0F};
  // Lower and upper luminance bound of the midtones.
  vecmath::Vec2 midtone_range{0.2F, 0.7F};
  // In stops.
  float exposure = 0.0F;
  float hue = 0.0F;
  float post_saturation = 1.0F;

  friend constexpr bool operator==(const ColorGradingUniform&, const ColorGradingUniform&) = default;
};

// One view's uniform, member for member the shader's `View`.
struct ViewUniform {
  // The view-projection drawn with: jittered, or the view's fixed one.
  vecmath::Mat4 clip_from_world{};
  vecmath::Mat4 unjittered_clip_from_world{};
  vecmath::Mat4 world_from_clip{};
  vecmath::Mat4 world_from_view{};
  vecmath::Mat4 view_from_world{};
  // The projection with the temporal jitter applied, and its inverse.
  vecmath::Mat4 clip_from_view{};
  vecmath::Mat4 view_from_clip{};
  vecmath::Vec3 world_position{};
  float exposure = 0.0F;
  // x, y of the origin, width, height, in physical pixels.
  vecmath::Vec4 viewport{};
  // The viewport with the main pass's size, when the view overrides it.
  vecmath::Vec4 main_pass_viewport{};
  // Six world-space half spaces as stored in the view's `Frustum` (normal in xyz, distance in w);
  // all zero without one.
  std::array<vecmath::Vec4, 6> frustum{};
  ColorGradingUniform color_grading{};
  float mip_bias = 0.0F;
  std::uint32_t frame_count = 0;

  friend constexpr bool operator==(const ViewUniform&, const ViewUniform&) = default;
};

}  // namespace kelvra_render::view

template <>
struct platform::buffer_layout::ShaderType<kelvra_render::view::ColorGradingUniform>
    : Struct<&kelvra_render::view::ColorGradingUniform::balance,
             &kelvra_render::view::ColorGradingUniform::saturation,
             &kelvra_render::view::ColorGradingUniform::contrast,
             &kelvra_render::view::ColorGradingUniform::gamma,
             &kelvra_render::view::ColorGradingUniform::gain, &kelvra_render::view::ColorGradingUniform::lift,
             &kelvra_render::view::ColorGradingUniform::midtone_range,
             &kelvra_render::view::ColorGradingUniform::exposure,
             &kelvra_render::view::ColorGradingUniform::hue,
             &kelvra_render::view::ColorGradingUniform::post_saturation> {};

template <>
struct platform::buffer_layout::ShaderType<kelvra_render::view::ViewUniform>
    : Struct<&kelvra_render::view::ViewUniform::clip_from_world,
             &kelvra_render::view::ViewUniform::unjittered_clip_from_world,
             &kelvra_render::view::ViewUniform::world_from_clip,
             &kelvra_render::view::ViewUniform::world_from_view,
             &kelvra_render::view::ViewUniform::view_from_world,
             &kelvra_render::view::ViewUniform::clip_from_view,
             &kelvra_render::view::ViewUniform::view_from_clip,
             &kelvra_render::view::ViewUniform::world_position, &kelvra_render::view::ViewUniform::exposure,
             &kelvra_render::view::ViewUniform::viewport,
             &kelvra_render::view::ViewUniform::main_pass_viewport,
             &kelvra_render::view::ViewUniform::frustum, &kelvra_render::view::ViewUniform::color_grading,
             &kelvra_render::view::ViewUniform::mip_bias, &kelvra_render::view::ViewUniform::frame_count> {};

namespace kelvra_render::view {

// The exposure factor of a view without an `ExtractedCamera`: that of an EV100 of 9.7.
inline constexpr float DEFAULT_VIEW_EXPOSURE = 0.001001908F;

// Render-world resource: all views' uniforms of a frame in one buffer, labelled
// "view_uniforms_buffer", usage UNIFORM | COPY_DST, and STORAGE as well when the device lets a
// shader stage bind storage buffers. No GPU buffer until the first frame with a view; afterwards
// it is made anew only when a frame needs more bytes than it has.
struct ViewUniforms {
  render_resource::DynamicUniformBuffer<ViewUniform> uniforms;

  // The resource for the render world's `RenderDevice` (missing: the world's missing-resource stop).
  [[nodiscard]] static ViewUniforms from_world(kelvra_ecs::World& world);
};

// What a view's uniform is computed from besides its `ExtractedView`; every pointer may be null.
struct ViewUniformSources {
  const camera::ExtractedCamera* camera = nullptr;
  const kelvra_camera::primitives::Frustum* frustum = nullptr;
  const camera::TemporalJitter* temporal_jitter = nullptr;
  const camera::MipBias* mip_bias = nullptr;
  const kelvra_camera::camera::MainPassResolutionOverride* resolution_override = nullptr;
  std::uint32_t frame_count = 0;
};

// The uniform of one view.
[[nodiscard]] ViewUniform view_uniform(const ExtractedView& view, const ViewUniformSources& sources) noexcept;
// The same, written over every member of `out`.
void fill_view_uniform(const ExtractedView& view, const ViewUniformSources& sources,
                       ViewUniform& out) noexcept;

// The colour grading packed for the shaders; `balance` is the white balance of the global part's
// temperature and tint.
[[nodiscard]] ColorGradingUniform color_grading_uniform(const ColorGrading& grading) noexcept;

using PreparedViewQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, kelvra_ecs::Option<const camera::ExtractedCamera&>, const ExtractedView&,
               kelvra_ecs::Option<const kelvra_camera::primitives::Frustum&>,
               kelvra_ecs::Option<const camera::TemporalJitter&>, kelvra_ecs::Option<const camera::MipBias&>,
               kelvra_ecs::Option<const kelvra_camera::camera::MainPassResolutionOverride&>>>;

// Writes every view's uniform, in query order, into one staged write of the `ViewUniforms` buffer,
// one slot of the device's uniform offset alignment apart, and queues one insertion of each view's
// `ViewUniformOffset` (replacing last frame's). No views: nothing is made, written or inserted.
void prepare_view_uniforms(kelvra_ecs::Commands commands,
                           kelvra_ecs::Res<renderer::RenderDevice> render_device,
                           kelvra_ecs::Res<renderer::RenderQueue> render_queue,
                           kelvra_ecs::ResMut<ViewUniforms> view_uniforms, PreparedViewQuery views,
                           kelvra_ecs::Res<kelvra_diagnostic::FrameCount> frame_count);

// The text of "view.wgsl" as compiled into the program.
[[nodiscard]] std::string_view view_shader_source() noexcept;

}  // namespace kelvra_render::view

namespace kelvra_render {
using view::ViewUniform;
using view::ViewUniforms;
}  // namespace kelvra_render
