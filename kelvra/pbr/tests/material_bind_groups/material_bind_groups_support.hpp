/*
 * Builds the devices, layouts and resources that the bind-group tests hand to an allocator.
 * `standard_like_descriptor`, `standard_like_layout` and `standard_like_instance` describe one
 * material from three sides, as index meanings, layout entries and one instance's resources, so a
 * change to one has to be carried to the others. A test makes a device first, then the fallbacks
 * and views from that device. The helpers share no mutable state, and each call creates new
 * objects.
 */
#pragma once

// Devices, fallbacks and a bindless layout shaped like the standard material's for the material
// bind-group tests: index 0 a 16-byte data buffer, indexes 1 to 12 alternating a 2D texture and a
// filtering sampler, one index table over indexes 0 to 30 at binding 0.

#include <kelvra_pbr/material_bind_groups/allocator.hpp>
#include <kelvra_pbr/material_bind_groups/bindless_slab.hpp>
#include <kelvra_pbr/material_bind_groups/fallback_resources.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/render_resource/bindless.hpp>
#include <kelvra_render/render_resource/bindless_descriptor.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <cstdint>
#include <vector>

#include "../render/render_device_support.hpp"

namespace kelvra_pbr::material_bind_groups::test_support {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;

using render::device_support::TestRenderDevice;

inline constexpr std::uint32_t DATA_BINDING = 10;
// Both the element size stated in the descriptor and the length of what `data_bytes` returns, so
// an instance's data fills its element exactly.
inline constexpr std::uint32_t DATA_SIZE = 16;

// The full preset's device, with or without partially bound binding arrays.
inline render::device_support::TestRenderDevice full_device(bool partially_bound = true) {
  gpu::Features features = gpu::null::preset_features(gpu::null::Preset::Full);
  // Only the one native bit is cleared; the other native bits and the WebGPU mask carry over, so a
  // test can compare devices that differ in this feature alone.
  if (!partially_bound)
    features = gpu::Features(features.native & ~gpu::FeaturesNative::PARTIALLY_BOUND_BINDING_ARRAY, features.webgpu);
  return render::device_support::null_render_device(gpu::null::Preset::Full, features,
                                                    gpu::null::preset_limits(gpu::null::Preset::Full));
}

inline rr::BindlessDescriptor standard_like_descriptor() {
  rr::BindlessDescriptor descriptor;
  descriptor.resources.push_back(rr::BindlessResourceType::DataBuffer);
  // Six pairs after the data buffer give 1 + 6 * 2 = 13 resources. Textures land on the odd
  // indexes 1 to 11 and samplers on the even indexes 2 to 12.
  for (int i = 0; i < 6; ++i) {
    descriptor.resources.push_back(rr::BindlessResourceType::Texture2d);
    descriptor.resources.push_back(rr::BindlessResourceType::SamplerFiltering);
  }
  descriptor.buffers.push_back({DATA_BINDING, rr::BindlessIndex{0}, DATA_SIZE});
  // The end is exclusive and lies beyond the last resource, so the table also has entries for
  // indexes 13 to 30, which this descriptor gives no resource.
  descriptor.index_tables.push_back({rr::BindlessIndex{0}, rr::BindlessIndex{31}, 0});
  return descriptor;
}

// The bindless layout of `standard_like_descriptor` with arrays `capacity` long.
inline rr::BindGroupLayout standard_like_layout(const kelvra_render::renderer::RenderDevice& device,
                                                std::uint32_t capacity = 64) {
  gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.label = "standard_like_layout";
  // The 31 has to match the end of the index table range in `standard_like_descriptor`, and the 0
  // its binding.
  descriptor.entries = rr::create_bindless_bind_group_layout_entries(31, capacity, 0);
  // Added by hand, as the data buffer's binding number belongs to the material; it must be the one
  // in the descriptor's `buffers`.
  descriptor.entries.push_back({DATA_BINDING, gpu::ShaderStages::FRAGMENT,
                                gpu::BindingType::storage_buffer(true, false, std::nullopt), std::nullopt});
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
}

struct Fallbacks {
  FallbackBindlessResources resources;
  kelvra_render::texture::FallbackImage image;
};

inline Fallbacks make_fallbacks(const kelvra_render::renderer::RenderDevice& device,
                                const kelvra_render::renderer::RenderQueue& queue) {
  // One sampler is shared by the six images below. A failed creation panics here, so callers have
  // no error to handle.
  const kelvra_render::texture::DefaultImageSampler sampler{or_panic(device.create_sampler({}))};
  const auto image = [&](gpu::TextureViewDimension dimension) {
    return kelvra_render::texture::fallback_image_new(device, queue, sampler, gpu::TextureFormat::Rgba8UnormSrgb,
                                                      dimension, 1, 255);
  };
  // The images are matched to fields by position and all have the same type, so a swapped pair
  // would compile and put an image of the wrong dimension in a field.
  return Fallbacks{FallbackBindlessResources::create(device),
                   kelvra_render::texture::FallbackImage{
                       image(gpu::TextureViewDimension::D1), image(gpu::TextureViewDimension::D2),
                       image(gpu::TextureViewDimension::D2Array), image(gpu::TextureViewDimension::Cube),
                       image(gpu::TextureViewDimension::CubeArray), image(gpu::TextureViewDimension::D3)}};
}

inline Fallbacks make_fallbacks(const render::device_support::TestRenderDevice& gpu) {
  return make_fallbacks(gpu.device, gpu.queue);
}

// A 1 × 1 2D texture view.
inline rr::TextureView texture_view(const kelvra_render::renderer::RenderDevice& device) {
  gpu::TextureDescriptor descriptor;
  descriptor.size = {1, 1, 1};
  descriptor.format = gpu::TextureFormat::Rgba8UnormSrgb;
  // Without COPY_DST no texels can be uploaded, so this view suits tests that need something to
  // bind and not a particular colour.
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
  return or_panic(or_panic(device.create_texture(descriptor)).create_view({}));
}

// The parentheses matter: braces would make a two-byte list of 16 and `value`. `data_bytes(5)` is
// sixteen bytes of 5.
inline std::vector<std::uint8_t> data_bytes(std::uint8_t value) { return std::vector<std::uint8_t>(DATA_SIZE, value); }

// An instance of the standard-like material: data, then a texture and a sampler per pair of indexes.
inline rr::UnpreparedBindGroup standard_like_instance(std::uint8_t data, const std::vector<rr::TextureView>& textures,
                                                      const std::vector<rr::Sampler>& samplers) {
  rr::UnpreparedBindGroup group;
  group.bindings.push_back({0, rr::OwnedData{data_bytes(data)}});
  // Both vectors need at least one element, since their sizes are divisors here. Shorter ones
  // repeat: two textures are used as 0, 1, 0, 1, 0, 1.
  for (std::uint32_t pair = 0; pair < 6; ++pair) {
    // Pair 0 fills indexes 1 and 2, and pair 5 fills 11 and 12, the same alternation as in
    // `standard_like_descriptor`.
    group.bindings.push_back({1 + 2 * pair, textures[pair % textures.size()]});
    group.bindings.push_back({2 + 2 * pair, samplers[pair % samplers.size()]});
  }
  return group;
}

}  // namespace kelvra_pbr::material_bind_groups::test_support
