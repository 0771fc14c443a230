#pragma once

// One-texel fallback textures, module kelvra_render::texture::fallback_image: what render features
// bind where an image they need is absent or not prepared yet, so that every bind group can be
// built from the first frame on. All are rgba8unorm-srgb with one sample and the default sampler,
// white (every byte 255) unless named otherwise; `FallbackImageMsaa` makes and caches 2d fallbacks
// of any sample count and format on demand.

#include <cstdint>
#include <map>
#include <utility>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/system/system_param.hpp>

#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/format.hpp"

namespace kelvra_ecs {
class World;
}

namespace kelvra_render::texture::fallback_image {

// A 1 × 1 texture (six layers for cube and cube-array views) of `format` and `sample_count`, its
// view of `dimension` and the default sampler. It holds `value` in every byte when it has one
// sample and a colour format; multisampled and depth or stencil textures start zeroed. Colour
// formats need a fixed texel size.
[[nodiscard]] GpuImage fallback_image_new(const renderer::RenderDevice& device,
                                          const renderer::RenderQueue& queue,
                                          const DefaultImageSampler& default_sampler,
                                          platform::gpu::TextureFormat format,
                                          platform::gpu::TextureViewDimension dimension,
                                          std::uint32_t sample_count, std::uint8_t value);

// Render world: a white fallback per view dimension.
struct FallbackImage {
  GpuImage d1;
  GpuImage d2;
  GpuImage d2_array;
  GpuImage cube;
  GpuImage cube_array;
  GpuImage d3;

  [[nodiscard]] static FallbackImage from_world(kelvra_ecs::World& world);
};

// Render world: a 2d fallback of zeros (transparent black).
struct FallbackImageZero {
  GpuImage image;

  [[nodiscard]] static FallbackImageZero from_world(kelvra_ecs::World& world);
};

// Render world: a white cube fallback.
struct FallbackImageCubemap {
  GpuImage image;

  [[nodiscard]] static FallbackImageCubemap from_world(kelvra_ecs::World& world);
};

// Which multisampled or odd-format fallback an entry of the cache is.
struct MsaaFallbackKey {
  std::uint32_t sample_count = 1;
  platform::gpu::TextureFormat format = platform::gpu::TextureFormat::Rgba8UnormSrgb;

  friend auto operator<=>(const MsaaFallbackKey&, const MsaaFallbackKey&) = default;
};

// Render world: the fallbacks `FallbackImageMsaa` made, one per (sample count, format); it only
// grows. Entries keep their place, so references to them stay valid.
struct FallbackImageFormatMsaaCache {
  std::map<MsaaFallbackKey, GpuImage> images;
};

// System parameter: the cache (written) with what it takes to fill it.
class FallbackImageMsaa {
 public:
  using Params = render_asset::StaticParams<
      kelvra_ecs::ResMut<FallbackImageFormatMsaaCache>, kelvra_ecs::Res<renderer::RenderDevice>,
      kelvra_ecs::Res<renderer::RenderQueue>, kelvra_ecs::Res<DefaultImageSampler>>;

  explicit FallbackImageMsaa(Params params) noexcept : params_(std::move(params)) {}

  // The white 2d fallback of this sample count and format, made on the first request.
  const GpuImage& image_for_samplecount(std::uint32_t sample_count, platform::gpu::TextureFormat format);

 private:
  Params params_;
};

}  // namespace kelvra_render::texture::fallback_image

template <>
struct kelvra_ecs::SystemParamTraits<kelvra_render::texture::fallback_image::FallbackImageMsaa>
    : SystemParamTraits<kelvra_render::texture::fallback_image::FallbackImageMsaa::Params> {
  using Group = SystemParamTraits<kelvra_render::texture::fallback_image::FallbackImageMsaa::Params>;
  [[nodiscard]] static kelvra_render::texture::fallback_image::FallbackImageMsaa get_param(
      State& state, const SystemMetadata& meta, UnsafeWorldCell world, Tick this_run) {
    return kelvra_render::texture::fallback_image::FallbackImageMsaa(
        Group::get_param(state, meta, world, this_run));
  }
};

namespace kelvra_render::texture {
using fallback_image::fallback_image_new;
using fallback_image::FallbackImage;
using fallback_image::FallbackImageCubemap;
using fallback_image::FallbackImageFormatMsaaCache;
using fallback_image::FallbackImageMsaa;
using fallback_image::FallbackImageZero;
}  // namespace kelvra_render::texture
