#pragma once

// The depth pyramid of an occlusion-culled view: a render-world texture of r32float whose mip 0 is
// half the view's viewport (rounded up) and whose every further mip halves again; each texel holds
// the least depth of the block of the view's depth buffer it covers (depth is reversed, so that is
// the farthest surface of the block). The downsampling passes (pipeline.hpp) fill it twice a frame.

#include <array>
#include <cstdint>
#include <string_view>

#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <platform/base/expected.hpp>

namespace kelvra_render::renderer {
class RenderDevice;
class RenderContext;
}  // namespace kelvra_render::renderer
namespace kelvra_render::render_resource {
class ComputePipeline;
}  // namespace kelvra_render::render_resource

namespace kelvra_core_pipeline::experimental::mip_generation {

// The storage bindings of the downsampling shader: one per pyramid mip it can write.
inline constexpr std::uint32_t DEPTH_PYRAMID_MIP_BINDINGS = 12;

// The pyramid's size for a viewport of `width` x `height`: each side halved, rounded up.
struct DepthPyramidSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 32 minus the leading zero bits of the longer side; 0 for an empty size, and past 12 from a side
  // of 4096 on (the shader writes mips 0 to 11 only).
  std::uint32_t mip_count = 0;

  friend constexpr bool operator==(DepthPyramidSize, DepthPyramidSize) noexcept = default;
};
[[nodiscard]] DepthPyramidSize depth_pyramid_size(std::uint32_t viewport_width,
                                                  std::uint32_t viewport_height) noexcept;

// Render-world component on a view (or an occlusion subview) with `OcclusionCulling` that draws
// indirectly; rebuilt every frame from the texture cache.
struct ViewDepthPyramid {
  // The texture cache's default view of the pyramid: every mip. What readers bind.
  kelvra_render::render_resource::TextureView all_mips;
  // Entry i is a view of mip i alone while i < `mip_count`, else the dummy view.
  std::array<kelvra_render::render_resource::TextureView, DEPTH_PYRAMID_MIP_BINDINGS> mips;
  std::uint32_t mip_count = 0;

  // The pyramid of a viewport of `width` x `height` (the halving happens here): requests the
  // texture `texture_label` from `cache` and makes the per-mip views labelled `view_label`; the
  // cache's refusal when the device cannot make the texture. The size must not be empty.
  [[nodiscard]] static platform::base::Expected<ViewDepthPyramid, kelvra_render::texture::TextureRefusal> create(const kelvra_render::renderer::RenderDevice& device,
                                               kelvra_render::texture::texture_cache::TextureCache& cache,
                                               const kelvra_render::render_resource::TextureView& dummy_view,
                                               std::uint32_t width, std::uint32_t height,
                                               std::string_view texture_label, std::string_view view_label);

  // Records one compute pass labelled `pass_label` on the context's encoder: the first phase over
  // ceil(width / 64) x ceil(height / 64) workgroups (width and height are the depth texture's), then,
  // when the pyramid has more than 6 mips, one workgroup of the second phase. The push constant is
  // the mip count.
  void downsample_depth(std::string_view pass_label, kelvra_render::renderer::RenderContext& render,
                        std::uint32_t width, std::uint32_t height,
                        const kelvra_render::render_resource::BindGroup& bind_group,
                        const kelvra_render::render_resource::ComputePipeline& first_phase,
                        const kelvra_render::render_resource::ComputePipeline& second_phase) const;
};

// Render-world resource: the view of a 1 x 1 r32float storage texture bound in place of the mips a
// pyramid lacks. The passes stop at the pyramid's mip count, so it is never read or written.
struct DepthPyramidDummyTexture {
  kelvra_render::render_resource::TextureView view;
};

// The dummy texture (STORAGE_BINDING only) and its view, with the given labels.
[[nodiscard]] kelvra_render::render_resource::TextureView create_depth_pyramid_dummy_texture(
    const kelvra_render::renderer::RenderDevice& device, std::string_view texture_label,
    std::string_view view_label);

// The layout of the downsampling shader, compute stage: 0 the depth texture (multisampled as asked),
// 1 to 12 the r32float storage textures of mips 0 to 11 (6, mip 5, read-write; the others
// write-only), 13 a non-filtering sampler. Labelled "downsample depth bind group layout" or
// "downsample multisample depth bind group layout".
[[nodiscard]] kelvra_render::render_resource::BindGroupLayout create_downsample_depth_bind_group_layout(
    const kelvra_render::renderer::RenderDevice& device, bool multisampled);

}  // namespace kelvra_core_pipeline::experimental::mip_generation
