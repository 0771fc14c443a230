#pragma once

// The previous frame's view matrices, from which motion vectors are computed, module
// `kelvra_core_pipeline::prepass`. Written every frame by the motion-vector preparation.

#include <cstdint>

#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/mat.hpp>

#include <kelvra_render/render_resource/uniform_buffer.hpp>

namespace kelvra_core_pipeline::prepass {

// Component of main-world 3D cameras and their render-world views, and the GPU record of the
// same name's shader struct `PreviousViewUniforms` (320 bytes, five column-major matrices).
struct PreviousViewData {
  vecmath::Mat4 view_from_world{};
  // The view projection.
  vecmath::Mat4 clip_from_world{};
  // The projection.
  vecmath::Mat4 clip_from_view{};
  vecmath::Mat4 world_from_clip{};
  vecmath::Mat4 view_from_clip{};

  friend bool operator==(const PreviousViewData&, const PreviousViewData&) = default;
};

}  // namespace kelvra_core_pipeline::prepass

template <>
struct platform::buffer_layout::ShaderType<kelvra_core_pipeline::prepass::PreviousViewData>
    : Struct<&kelvra_core_pipeline::prepass::PreviousViewData::view_from_world,
             &kelvra_core_pipeline::prepass::PreviousViewData::clip_from_world,
             &kelvra_core_pipeline::prepass::PreviousViewData::clip_from_view,
             &kelvra_core_pipeline::prepass::PreviousViewData::world_from_clip,
             &kelvra_core_pipeline::prepass::PreviousViewData::view_from_clip> {};

namespace kelvra_core_pipeline::prepass {

// Render-world resource: one entry per view that needs the previous frame's matrices, refilled
// every frame.
struct PreviousViewUniforms {
  kelvra_render::render_resource::DynamicUniformBuffer<PreviousViewData> uniforms;
};

// Render-world component: the dynamic offset of the view's entry in `PreviousViewUniforms`.
struct PreviousViewUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(PreviousViewUniformOffset, PreviousViewUniformOffset) noexcept = default;
};

}  // namespace kelvra_core_pipeline::prepass
