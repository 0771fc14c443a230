#pragma once

// The render-world form of an `Image`, module kelvra_render::texture::gpu_image: its GPU texture
// with a view, its format, sampler, size and mip level count, prepared by the render-asset
// framework and stored in `RenderAssets<GpuImage>` under the image's id. `DefaultImageSampler`
// (module kelvra_render::render_resource::texture) is the sampler of every image whose sampler is
// `ImageSampler::Default`.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_image/image.hpp>

#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_render::render_resource::texture {

// Render world: the renderer's default sampler. Copies share the sampler and keep its id.
struct DefaultImageSampler {
  render_resource::Sampler sampler;

  [[nodiscard]] const render_resource::Sampler& get() const noexcept { return sampler; }
  [[nodiscard]] const render_resource::Sampler& operator*() const noexcept { return sampler; }
  [[nodiscard]] const render_resource::Sampler* operator->() const noexcept { return &sampler; }
};

}  // namespace kelvra_render::render_resource::texture

namespace kelvra_render::texture::gpu_image {

using render_resource::texture::DefaultImageSampler;

struct GpuImage {
  render_resource::Texture texture;
  render_resource::TextureView texture_view;
  // The texture's format (not a view format).
  platform::gpu::TextureFormat texture_format = platform::gpu::TextureFormat::Rgba8UnormSrgb;
  render_resource::Sampler sampler;
  platform::gpu::Extent3d size;
  std::uint32_t mip_level_count = 1;

  // ---- The render-asset interface
  using SourceAsset = kelvra_image::Image;
  using Param = render_asset::StaticParams<kelvra_ecs::Res<renderer::RenderDevice>,
                                           kelvra_ecs::Res<renderer::RenderQueue>,
                                           kelvra_ecs::Res<DefaultImageSampler>>;

  [[nodiscard]] static kelvra_asset::RenderAssetUsages asset_usage(
      const kelvra_image::Image& image) noexcept {
    return image.asset_usage;
  }
  // The pixel bytes; none for an image without pixel data, which the budget never holds back.
  [[nodiscard]] static std::optional<std::size_t> byte_len(const kelvra_image::Image& image) noexcept {
    if (!image.data) return std::nullopt;
    return image.data->size();
  }
  // Without pixel data and with `copy_on_resize`, copies the corner both sizes share from
  // `previous` (submitted at once), or warns when there is no previous form. An image the device
  // would refuse (its sampler, from the image or its `.meta`; its size, mip count, block
  // multiples, dimension, layers, usage, format features, its data or its view, as the GPU layer's
  // own checks answer them; or memory the device cannot give) is refused with one warning naming the image, its size and the reason, and no GPU object
  // is kept: its users find no prepared form, as for an image still loading (materials wait for
  // it, a camera drawing into it is left out), until a change makes it fit.
  [[nodiscard]] static platform::base::Expected<GpuImage,
                                                render_asset::PrepareAssetError<kelvra_image::Image>>
  prepare_asset(kelvra_image::Image image, kelvra_asset::AssetId<kelvra_image::Image> id, Param& params,
                const GpuImage* previous);

  // As a dependency: what names `GpuImage` is prepared after the images. Defined in the library,
  // so that an includer does not instantiate the image prepare system.
  static void register_system(kelvra_app::SubApp& render_app, kelvra_ecs::SystemConfigs config);
};

}  // namespace kelvra_render::texture::gpu_image

namespace kelvra_render::texture {
using gpu_image::GpuImage;
using render_resource::texture::DefaultImageSampler;
}  // namespace kelvra_render::texture
