/*
 * Makes textures of one texel per layer, each wrapped with a view and the default sampler as a
 * GpuImage. The work is done in fallback_image_new; the from_world functions reach it through a
 * helper that reads the device, the queue and the default sampler from the world, so those
 * resources must be there first. Textures for a given sample count and format are instead made on
 * first request and kept in a cache.
 */
#include "kelvra_render/texture/fallback_image.hpp"

#include <vector>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>

namespace kelvra_render::texture::fallback_image {

namespace gpu = platform::gpu;

namespace fallback_image_detail {

// Textures of these formats are made without texel data. A format not listed counts as colour and
// gets filled, so a new depth or stencil format has to be added here.
bool is_depth_or_stencil(gpu::TextureFormat format) {
  switch (format) {
    case gpu::TextureFormat::Stencil8:
    case gpu::TextureFormat::Depth16Unorm:
    case gpu::TextureFormat::Depth24Plus:
    case gpu::TextureFormat::Depth24PlusStencil8:
    case gpu::TextureFormat::Depth32Float:
    case gpu::TextureFormat::Depth32FloatStencil8:
      return true;
    default:
      return false;
  }
}

// Views have more shapes than textures: D2Array, Cube and CubeArray are all views of a D2 texture
// with layers, so they share the default.
gpu::TextureDimension texture_dimension(gpu::TextureViewDimension dimension) {
  switch (dimension) {
    case gpu::TextureViewDimension::D1:
      return gpu::TextureDimension::D1;
    case gpu::TextureViewDimension::D3:
      return gpu::TextureDimension::D3;
    default:
      return gpu::TextureDimension::D2;
  }
}

// In Rgba8UnormSrgb the value 255 reads as 1.0 in all four channels, opaque white; the value 0
// gives zero in all four, alpha included.
GpuImage white(const kelvra_ecs::World& world, gpu::TextureViewDimension dimension,
               std::uint8_t value = 255) {
  return fallback_image_new(world.resource<renderer::RenderDevice>(), world.resource<renderer::RenderQueue>(),
                            world.resource<DefaultImageSampler>(), gpu::TextureFormat::Rgba8UnormSrgb,
                            dimension, 1, value);
}

}  // namespace fallback_image_detail

GpuImage fallback_image_new(const renderer::RenderDevice& device, const renderer::RenderQueue& queue,
                            const DefaultImageSampler& default_sampler, gpu::TextureFormat format,
                            gpu::TextureViewDimension dimension, std::uint32_t sample_count,
                            std::uint8_t value) {
  const bool cube =
      dimension == gpu::TextureViewDimension::Cube || dimension == gpu::TextureViewDimension::CubeArray;
  // A cube view needs exactly six layers and a cube array a multiple of six, so the array form
  // holds a single cube.
  const std::uint32_t layers = cube ? 6 : 1;
  const gpu::Extent3d size{1, 1, layers};
  // A multisampled texture cannot be filled by an upload, so only single-sampled colour textures
  // carry data.
  const bool has_contents = sample_count == 1 && !fallback_image_detail::is_depth_or_stencil(format);

  kelvra_image::Image image;
  if (has_contents) {
    // The value is repeated for each byte of a texel. With Rgba8UnormSrgb that is four bytes, and
    // a cube's six layers take 24.
    const std::uint32_t texel_size = kelvra_image::image::pixel_size(format).value_or(4);
    const std::vector<std::uint8_t> texel(texel_size, value);
    image = kelvra_image::Image::new_fill(size, fallback_image_detail::texture_dimension(dimension), texel,
                                          format, kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  } else {
    image.data.reset();
    image.texture_descriptor.dimension = gpu::TextureDimension::D2;
    image.texture_descriptor.size = size;
    image.texture_descriptor.format = format;
    image.texture_descriptor.view_formats.clear();
  }
  // Both branches meet here. These settings come after new_fill because it replaces the whole
  // image, descriptor included.
  gpu::TextureDescriptor& descriptor = image.texture_descriptor;
  descriptor.mip_level_count = 1;
  descriptor.usage =
      gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::COPY_DST | gpu::TextureUsages::TEXTURE_BINDING;
  descriptor.sample_count = sample_count;
  // A multisampled texture must be usable as a render attachment, so the D2 textures made for
  // higher sample counts depend on this.
  if (dimension != gpu::TextureViewDimension::D1 && dimension != gpu::TextureViewDimension::D3)
    descriptor.usage = descriptor.usage | gpu::TextureUsages::RENDER_ATTACHMENT;

  // The data is dereferenced only when has_contents is set, which is just the case where the
  // branch above filled it.
  render_resource::Texture texture = render_resource::or_panic(
      has_contents ? device.create_texture_with_data(queue, descriptor, gpu::TextureDataOrder::LayerMajor, *image.data)
                   : device.create_texture(descriptor));
  gpu::TextureViewDescriptor view;
  view.dimension = dimension;
  // The view spans every layer, six for a cube, as a cube view requires.
  view.array_layer_count = layers;
  render_resource::TextureView texture_view = or_panic(texture.create_view(view));
  return GpuImage{std::move(texture), std::move(texture_view), format, default_sampler.sampler, size, 1};
}

FallbackImage FallbackImage::from_world(kelvra_ecs::World& world) {
  using D = gpu::TextureViewDimension;
  // Members initialise in order: the six textures are made in the order of the fields.
  return FallbackImage{
      fallback_image_detail::white(world, D::D1),        fallback_image_detail::white(world, D::D2),
      fallback_image_detail::white(world, D::D2Array),   fallback_image_detail::white(world, D::Cube),
      fallback_image_detail::white(world, D::CubeArray), fallback_image_detail::white(world, D::D3)};
}

FallbackImageZero FallbackImageZero::from_world(kelvra_ecs::World& world) {
  return FallbackImageZero{fallback_image_detail::white(world, gpu::TextureViewDimension::D2, 0)};
}

FallbackImageCubemap FallbackImageCubemap::from_world(kelvra_ecs::World& world) {
  return FallbackImageCubemap{fallback_image_detail::white(world, gpu::TextureViewDimension::Cube)};
}

const GpuImage& FallbackImageMsaa::image_for_samplecount(std::uint32_t sample_count,
                                                         gpu::TextureFormat format) {
  FallbackImageFormatMsaaCache& cache = params_.get<0>().get_mut();
  // Both parts count: one format at 1 and at 4 samples gives two entries.
  const MsaaFallbackKey key{sample_count, format};
  if (auto it = cache.images.find(key); it != cache.images.end()) return it->second;
  // Reached only on a miss, so the emplace below does insert. The value 255 has an effect only for
  // a single-sampled colour format; at 4 samples no data is uploaded.
  GpuImage made = fallback_image_new(*params_.get<1>(), *params_.get<2>(), *params_.get<3>(), format,
                                     gpu::TextureViewDimension::D2, sample_count, 255);
  return cache.images.emplace(key, std::move(made)).first->second;
}

}  // namespace kelvra_render::texture::fallback_image
