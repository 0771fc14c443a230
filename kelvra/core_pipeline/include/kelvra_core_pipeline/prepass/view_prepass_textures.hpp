#pragma once

// What a view's prepass leaves behind, module `kelvra_core_pipeline::prepass`: the output formats,
// the fixed list of prepass colour targets and the render-world component `ViewPrepassTextures`.

#include <optional>
#include <vector>

#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>

#include <kelvra_render/texture/texture_attachment.hpp>

#include "kelvra_core_pipeline/core_3d/depth_format.hpp"

namespace kelvra_core_pipeline::prepass {

inline constexpr platform::gpu::TextureFormat NORMAL_PREPASS_FORMAT = platform::gpu::TextureFormat::Rgb10a2Unorm;
inline constexpr platform::gpu::TextureFormat MOTION_VECTOR_PREPASS_FORMAT = platform::gpu::TextureFormat::Rg16Float;
inline constexpr platform::gpu::TextureFormat DEFERRED_PREPASS_FORMAT = platform::gpu::TextureFormat::Rgba32Uint;
inline constexpr platform::gpu::TextureFormat DEFERRED_LIGHTING_PASS_ID_FORMAT = platform::gpu::TextureFormat::R8Uint;
// The prepass depth texture has the format of the view's main depth texture.
inline constexpr platform::gpu::TextureFormat PREPASS_DEPTH_FORMAT = core_3d::CORE_3D_DEPTH_FORMAT;

// The fragment targets of every prepass and deferred pipeline, four slots whose locations never
// move: 0 normals, 1 motion vectors, 2 G-buffer, 3 lighting-pass id. An output the view does not
// write is an empty slot, never a missing one; a used slot has its output's format, no blending and
// all channels written. Slots 2 and 3 come together with `deferred_prepass`.
[[nodiscard]] std::vector<std::optional<platform::gpu::ColorTargetState>> prepass_target_descriptors(
    bool normal_prepass, bool motion_vector_prepass, bool deferred_prepass);

// Render-world component of a view with a prepass or deferred phase: one colour attachment per
// output its markers ask for, each clearing to opaque black on its first use in a frame. The
// prepass draws depth into the view's main depth texture; `depth` is the copy of it that readers
// sample. Made anew every frame by `prepare_prepass_textures`.
struct ViewPrepassTextures {
  std::optional<kelvra_render::texture::ColorAttachment> depth;
  std::optional<kelvra_render::texture::ColorAttachment> normal;
  std::optional<kelvra_render::texture::ColorAttachment> motion_vectors;
  std::optional<kelvra_render::texture::ColorAttachment> deferred;
  std::optional<kelvra_render::texture::ColorAttachment> deferred_lighting_pass_id;
  // Of every texture: the camera's physical target size, one layer.
  platform::gpu::Extent3d size{};

  // The default view of the field's texture; null when the view has no such texture.
  [[nodiscard]] const kelvra_render::render_resource::TextureView* depth_view() const noexcept;
  [[nodiscard]] const kelvra_render::render_resource::TextureView* normal_view() const noexcept;
  [[nodiscard]] const kelvra_render::render_resource::TextureView* motion_vectors_view() const noexcept;
  [[nodiscard]] const kelvra_render::render_resource::TextureView* deferred_view() const noexcept;
};

}  // namespace kelvra_core_pipeline::prepass
