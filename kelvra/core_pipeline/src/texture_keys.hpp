// Internal to the core pipeline: the key under which views of one render target share a texture
// in one run of a prepare system, and the descriptor of such a texture.
#pragma once

#include <cstdint>
#include <optional>

#include <kelvra_camera/camera/render_target.hpp>
#include <platform/base/hash.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_core_pipeline::texture_keys {

// A camera's render target (a camera without one, with no primary window, is a key of its own)
// with a second part that views must agree in to share a texture: the sample count of a depth or
// prepass texture, the HDR flag of the transmission texture.
struct TargetKey {
  std::optional<kelvra_camera::camera::NormalizedRenderTarget> target;
  std::uint32_t part = 0;

  friend bool operator==(const TargetKey&, const TargetKey&) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    const std::uint64_t state =
        target ? platform::base::hash_combine(1, target->fixed_hash()) : platform::base::hash_u64(0);
    return platform::base::hash_combine(state, part);
  }
};

// A 2D texture of one mip level.
inline platform::gpu::TextureDescriptor texture_descriptor(const char* label, vecmath::UVec2 size,
                                                           std::uint32_t samples, platform::gpu::TextureFormat format,
                                                           platform::gpu::TextureUsages usage) {
  platform::gpu::TextureDescriptor descriptor;
  descriptor.label = label;
  descriptor.size = platform::gpu::Extent3d{size.x, size.y, 1};
  descriptor.mip_level_count = 1;
  descriptor.sample_count = samples;
  descriptor.dimension = platform::gpu::TextureDimension::D2;
  descriptor.format = format;
  descriptor.usage = usage;
  return descriptor;
}

}  // namespace kelvra_core_pipeline::texture_keys
