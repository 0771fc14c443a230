#include "kelvra_render/texture/gpu_image.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <platform/log/log.hpp>

#include "platform/gpu/gpu.hpp"

namespace kelvra_render::texture::gpu_image {

namespace gpu = platform::gpu;

namespace gpu_image_detail {

// Copies the corner the old and the new size share, at mip level 0, and submits it at once so the
// frame's later passes see it.
void copy_on_resize(const renderer::RenderDevice& device, const renderer::RenderQueue& queue,
                    const GpuImage& previous, const render_resource::Texture& texture,
                    const gpu::Extent3d& size) {
  gpu::CommandEncoderDescriptor descriptor;
  descriptor.label = "copy_image_on_resize";
  const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder(descriptor);
  gpu::TexelCopyTextureInfo source;
  source.texture = previous.texture.value();
  gpu::TexelCopyTextureInfo destination;
  destination.texture = texture.value();
  const gpu::Extent3d extent{std::min(size.width, previous.size.width),
                             std::min(size.height, previous.size.height),
                             std::min(size.depth_or_array_layers, previous.size.depth_or_array_layers)};
  encoder.copy_texture_to_texture(source, destination, extent);
  queue.value().submit(encoder.finish());
}

// "Image <id> ('<label>') of <w>x<h>x<layers> cannot be made on this device: <problem>; it is left
// out".
std::string refusal(kelvra_asset::AssetId<kelvra_image::Image> id, const gpu::TextureDescriptor& descriptor,
                    const std::string& problem) {
  const std::string label = descriptor.label && !descriptor.label->empty()
                                ? fmt::format(" ('{}')", *descriptor.label)
                                : std::string{};
  return fmt::format("Image {}{} of {}x{}x{} cannot be made on this device: {}; it is left out",
                     id.to_string(), label, descriptor.size.width, descriptor.size.height,
                     descriptor.size.depth_or_array_layers, problem);
}

}  // namespace gpu_image_detail

platform::base::Expected<GpuImage, render_asset::PrepareAssetError<kelvra_image::Image>>
GpuImage::prepare_asset(kelvra_image::Image image, kelvra_asset::AssetId<kelvra_image::Image> id,
                        Param& params, const GpuImage* previous) {
  const renderer::RenderDevice& device = *params.get<0>();
  const renderer::RenderQueue& queue = *params.get<1>();
  const DefaultImageSampler& default_sampler = *params.get<2>();
  const gpu::TextureDescriptor& descriptor = image.texture_descriptor;

  // A sampler, texture or view the device refuses would be an invalid object, and every bind
  // group and pass that touches it invalid with it: the image is left out instead, with the
  // device's reason. The sampler comes first, so that a refused one costs no upload.
  const auto refused = [&](const std::string& problem) {
    return platform::base::Unexpected(render_asset::PrepareAssetError<kelvra_image::Image>::refused(
        gpu_image_detail::refusal(id, descriptor, problem)));
  };
  const kelvra_image::image::ImageSamplerDescriptor* own = image.sampler.get_descriptor();
  // A comparison sampler compares depth: on an image without depth every binding refuses it.
  if (own != nullptr && own->compare && !gpu::has_depth_aspect(descriptor.format)) {
    return refused(fmt::format("its sampler: a comparison sampler needs a depth format, not {}",
                               gpu::format_name(descriptor.format)));
  }
  renderer::Made<render_resource::Sampler> sampler =
      own == nullptr ? renderer::Made<render_resource::Sampler>(default_sampler.sampler)
                     : device.create_sampler(own->as_gpu_sampler_descriptor());
  if (!sampler) return refused("its sampler: " + sampler.error());
  renderer::Made<render_resource::Texture> texture =
      image.data ? device.create_texture_with_data(queue, descriptor, image.data_order, *std::as_const(image.data))
                 : device.create_texture(descriptor);
  if (!texture) return refused(texture.error());
  renderer::Made<render_resource::TextureView> view =
      texture->create_view(image.texture_view_descriptor.value_or(gpu::TextureViewDescriptor{}));
  if (!view) return refused("its view: " + view.error());

  if (!image.data && image.copy_on_resize) {
    if (previous != nullptr) {
      gpu_image_detail::copy_on_resize(device, queue, *previous, *texture, descriptor.size);
    } else {
      platform::log::warn("kelvra_render::texture::gpu_image", "No previous asset to copy from for image: {}",
                          image.debug_string());
    }
  }

  return GpuImage{std::move(*texture), std::move(*view), descriptor.format,
                  std::move(*sampler), descriptor.size,  descriptor.mip_level_count};
}

void GpuImage::register_system(kelvra_app::SubApp& render_app, kelvra_ecs::SystemConfigs config) {
  render_asset::register_after<GpuImage>(render_app, std::move(config));
}

}  // namespace kelvra_render::texture::gpu_image
