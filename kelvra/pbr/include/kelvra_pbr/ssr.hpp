#pragma once

// Screen-space reflections, module kelvra_pbr::ssr.
//
// Stand-in: the per-view reflection settings that the mesh view bind groups bind. The systems that
// fill them come with the reflection pass; until then `prepare_fallback_view_records` (module
// kelvra_pbr::render::mesh_view_bindings) gives every view a zeroed record.

#include "kelvra_pbr/render/opaque_record.hpp"

#include <kelvra_render/render_resource/uniform_buffer.hpp>

#include <cstdint>

namespace kelvra_pbr::ssr {

// One view's reflection settings in the shader (`ScreenSpaceReflectionsSettings`): 24 bytes.
using ScreenSpaceReflectionsUniform = render::OpaqueRecord<24>;

// Render-world resource: the per-view reflection settings; no GPU buffer until the first write.
struct ScreenSpaceReflectionsBuffer {
  kelvra_render::render_resource::DynamicUniformBuffer<ScreenSpaceReflectionsUniform> uniforms;
};

// Render-world component of a view: the byte offset of its settings in
// `ScreenSpaceReflectionsBuffer`, the dynamic offset of group 0, binding 15.
struct ViewScreenSpaceReflectionsUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewScreenSpaceReflectionsUniformOffset,
                                   ViewScreenSpaceReflectionsUniformOffset) noexcept = default;
};

}  // namespace kelvra_pbr::ssr
