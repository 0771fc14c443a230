/*
 * Sizes, allocates and fills a mip chain reduced from a depth texture, starting at half its size,
 * and describes the bindings a compute shader needs for that. ViewDepthPyramid::create takes its
 * dimensions from depth_pyramid_size and fills a fixed number of view slots, putting a shared
 * dummy view where the pyramid has no mip. downsample_depth later runs one or two dispatches in a
 * single compute pass, depending on the stored mip count. The slot count also drives the bind
 * group layout, so a small pyramid fits the same layout as a large one.
 */
#include "kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <kelvra_render/render_resource/pipeline.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <platform/gpu/descriptors.hpp>

namespace kelvra_core_pipeline::experimental::mip_generation {

namespace depth_pyramid_detail {

namespace gpu = platform::gpu;

// One first-phase workgroup reduces a block of this many depth texels on each side.
constexpr std::uint32_t DEPTH_BLOCK_SIDE = 64;
// The first phase writes pyramid mips 0 to 5; past that the second phase writes the rest.
constexpr std::uint32_t FIRST_PHASE_MIPS = 6;

// A storage texture binding takes a view of exactly one mip level, so each level the shader writes
// needs a view of its own. The format has to equal that of the textures created below and of the
// layout's storage entries.
gpu::TextureViewDescriptor single_mip_view(std::string_view label, std::uint32_t mip) {
  gpu::TextureViewDescriptor view;
  view.label = std::string(label);
  view.format = gpu::TextureFormat::R32Float;
  view.dimension = gpu::TextureViewDimension::D2;
  view.base_mip_level = mip;
  view.mip_level_count = 1;
  view.array_layer_count = 1;
  return view;
}

}  // namespace depth_pyramid_detail

namespace dpd = depth_pyramid_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// Halves each side and rounds up, so an odd last row or column still has a texel to land in:
// 1920x1080 gives 960x540, and a side of 1365 gives 683.
DepthPyramidSize depth_pyramid_size(std::uint32_t viewport_width, std::uint32_t viewport_height) noexcept {
  DepthPyramidSize size;
  size.width = viewport_width - viewport_width / 2;
  size.height = viewport_height - viewport_height / 2;
  // The bit width of the longer side is the number of levels down to 1x1. For 960, countl_zero is
  // 22, which gives 32 - 22 = 10 mips; if both sides are 0, it is 32 and the count is 0.
  size.mip_count = 32U - static_cast<std::uint32_t>(std::countl_zero(std::max(size.width, size.height)));
  return size;
}

platform::base::Expected<ViewDepthPyramid, kelvra_render::texture::TextureRefusal> ViewDepthPyramid::create(const kelvra_render::renderer::RenderDevice& device,
                                          kelvra_render::texture::texture_cache::TextureCache& cache,
                                          const rr::TextureView& dummy_view, std::uint32_t width,
                                          std::uint32_t height, std::string_view texture_label,
                                          std::string_view view_label) {
  const DepthPyramidSize size = depth_pyramid_size(width, height);
  gpu::TextureDescriptor descriptor;
  descriptor.label = std::string(texture_label);
  descriptor.size = gpu::Extent3d{size.width, size.height, 1};
  descriptor.mip_level_count = size.mip_count;
  descriptor.sample_count = 1;
  descriptor.dimension = gpu::TextureDimension::D2;
  descriptor.format = gpu::TextureFormat::R32Float;
  // TEXTURE_BINDING allows the pyramid to be read as a texture, and STORAGE_BINDING is required by
  // the per-mip views that the compute shader writes through.
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING;
  auto made = cache.get(device, std::move(descriptor));
  // A refused texture is returned to the caller as an error. The view creation below has no such
  // path, since it goes through or_panic.
  if (!made) [[unlikely]] return platform::base::Unexpected(std::move(made.error()));
  const kelvra_render::texture::CachedTexture& texture = *made;

  // With 10 mips, slots 0 to 9 get real views and later slots the dummy. A view of a level the
  // texture lacks would be invalid, and a slot can't be left empty because the layout has an entry
  // for it.
  const auto mip_view = [&](std::uint32_t mip) {
    return mip < size.mip_count
               ? rr::or_panic(texture.texture.create_view(dpd::single_mip_view(view_label, mip)))
               : dummy_view;
  };
  return ViewDepthPyramid{
      texture.default_view, [&]<std::size_t... I>(std::index_sequence<I...>){
                                return std::array<rr::TextureView, DEPTH_PYRAMID_MIP_BINDINGS>{
                                    mip_view(static_cast<std::uint32_t>(I))...};
}
(std::make_index_sequence<DEPTH_PYRAMID_MIP_BINDINGS>{}), size.mip_count,
};  // namespace kelvra_core_pipeline::experimental::mip_generation
}

// The width and height are those of the depth texture being read, not of the pyramid. The bind
// group has to hold this pyramid's views, because mip_count decides here which phases run on them.
void ViewDepthPyramid::downsample_depth(std::string_view pass_label,
                                        kelvra_render::renderer::RenderContext& render, std::uint32_t width,
                                        std::uint32_t height, const rr::BindGroup& bind_group,
                                        const rr::ComputePipeline& first_phase,
                                        const rr::ComputePipeline& second_phase) const {
  gpu::ComputePassDescriptor descriptor;
  descriptor.label = std::string(pass_label);
  gpu::ComputePass pass = render.command_encoder().begin_compute_pass(descriptor);
  pass.set_pipeline(first_phase.value());
  // The four bytes match the push constant range that DownsampleDepthPipeline::specialize
  // declares. They and the bind group are set once and serve the second phase too, as both
  // pipelines share one layout.
  const std::array<std::uint8_t, 4> constants = std::bit_cast<std::array<std::uint8_t, 4>>(mip_count);
  pass.set_push_constants(0, constants);
  pass.set_bind_group(0, bind_group.value());
  // Rounds up so that partial blocks at the right and bottom edges are covered: 1920x1080 needs
  // 30x17 workgroups, where plain division would give 16 rows and miss the last 56 lines.
  pass.dispatch_workgroups((width + dpd::DEPTH_BLOCK_SIDE - 1) / dpd::DEPTH_BLOCK_SIDE,
                           (height + dpd::DEPTH_BLOCK_SIDE - 1) / dpd::DEPTH_BLOCK_SIDE, 1);
  // Six mips take a 64-texel block down to one texel (32, 16, 8, 4, 2, 1). A 10-mip pyramid still
  // lacks mips 6 to 9, which one workgroup derives from mip 5, so this dispatch has to come after
  // the first.
  if (mip_count > dpd::FIRST_PHASE_MIPS) {
    pass.set_pipeline(second_phase.value());
    pass.dispatch_workgroups(1, 1, 1);
  }
  pass.end();
}

rr::TextureView create_depth_pyramid_dummy_texture(const kelvra_render::renderer::RenderDevice& device,
                                                   std::string_view texture_label,
                                                   std::string_view view_label) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = std::string(texture_label);
  descriptor.size = gpu::Extent3d{1, 1, 1};
  descriptor.format = gpu::TextureFormat::R32Float;
  descriptor.usage = gpu::TextureUsages::STORAGE_BINDING;
  return or_panic(
      or_panic(device.create_texture(descriptor)).create_view(dpd::single_mip_view(view_label, 0)));
}

// The multisampled flag has to agree with the depth texture bound at 0 and with the shader's
// MULTISAMPLE variant, so single-sampled and multisampled sources need separate layouts.
rr::BindGroupLayout create_downsample_depth_bind_group_layout(
    const kelvra_render::renderer::RenderDevice& device, bool multisampled) {
  constexpr gpu::ShaderStages COMPUTE = gpu::ShaderStages::COMPUTE;
  gpu::BindGroupLayoutDescriptor layout;
  layout.label =
      multisampled ? "downsample multisample depth bind group layout" : "downsample depth bind group layout";
  layout.entries.push_back(
      {0, COMPUTE,
       gpu::BindingType::texture(gpu::TextureSampleType::Depth, gpu::TextureViewDimension::D2, multisampled),
       std::nullopt});
  // Mip 5 is read back by the second phase; every other mip is only written.
  for (std::uint32_t binding = 1; binding <= DEPTH_PYRAMID_MIP_BINDINGS; ++binding) {
    // Binding 0 is the source depth, which shifts the mips by one: mip 5 sits at binding 6.
    const auto access =
        binding == 6 ? gpu::StorageTextureAccess::ReadWrite : gpu::StorageTextureAccess::WriteOnly;
    layout.entries.push_back({binding, COMPUTE,
                              gpu::BindingType::storage_texture(access, gpu::TextureFormat::R32Float,
                                                                gpu::TextureViewDimension::D2),
                              std::nullopt});
  }
  // This number is fixed, not derived from the loop, so it stays clear of the mip bindings only
  // while DEPTH_PYRAMID_MIP_BINDINGS is at most 12.
  layout.entries.push_back(
      {13, COMPUTE, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering), std::nullopt});
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(layout));
}

}  // namespace kelvra_core_pipeline::experimental::mip_generation
