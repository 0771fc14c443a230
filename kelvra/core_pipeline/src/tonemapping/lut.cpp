// The tonemapping lookup tables as images, the table a method binds, and its texture view and
// sampler for the render world.

#include "kelvra_core_pipeline/tonemapping/lut.hpp"

#include <string>

#include <kelvra_image/image_format.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <platform/base/panic.hpp>

namespace kelvra_core_pipeline::tonemapping {

namespace lut_detail {

// Linear in all three directions, clamped to the edge texels, over the whole mip range.
kelvra_image::image::ImageSamplerDescriptor lut_sampler() {
  kelvra_image::image::ImageSamplerDescriptor sampler = kelvra_image::image::ImageSamplerDescriptor::linear();
  sampler.label = "Tonemapping LUT sampler";
  return sampler;
}

}  // namespace lut_detail

kelvra_image::Image setup_tonemapping_lut_image(std::span<const std::uint8_t> bytes, std::string_view image_type) {
  auto image = kelvra_image::Image::from_buffer(
      bytes, kelvra_image::ImageType::extension(std::string(image_type)), kelvra_image::image::CompressedFormatSupport{},
      false, kelvra_image::image::ImageSampler::descriptor(lut_detail::lut_sampler()),
      kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  if (!image) {
    platform::base::panic("called `Result::unwrap()` on an `Err` value: " + image.error().debug_string());
  }
  return std::move(*image);
}

const kelvra_asset::Handle<kelvra_image::Image>& lut_for(const TonemappingLuts& luts, Tonemapping method) noexcept {
  if (method.index() < Tonemapping::TonyMcMapface) return luts.agx;
  if (method.index() == Tonemapping::TonyMcMapface) return luts.tony_mc_mapface;
  return luts.blender_filmic;
}

LutBindings get_lut_bindings(
    const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& images,
    const TonemappingLuts& luts, Tonemapping method,
    const kelvra_render::texture::fallback_image::FallbackImage& fallback_image) {
  const kelvra_render::texture::GpuImage* image = nullptr;
  if (!images.empty()) image = images.get(lut_for(luts, method).id());
  if (image == nullptr) image = &fallback_image.d3;
  return {image->texture_view, image->sampler};
}

}  // namespace kelvra_core_pipeline::tonemapping
