#pragma once

// What the core pipeline's GPU tests share: a small colour target, one draw of three vertices into
// it with the given bind groups, and the target's texels read back with rows packed tightly.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/testing/gpu.hpp"

namespace kelvra_core_pipeline::gpu_draw_support {

namespace gpu = platform::gpu;

// One bind group set before the draw, at `index` with its dynamic offsets.
struct BoundGroup {
  std::uint32_t index = 0;
  gpu::BindGroup group;
  std::vector<std::uint32_t> dynamic_offsets;
};

// A 2D texture that can be drawn into and copied from.
inline gpu::Texture color_target(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                 gpu::TextureFormat format) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "draw target";
  descriptor.size = {width, height, 1};
  descriptor.format = format;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC;
  return device.create_texture(descriptor);
}

// Clears `target` to transparent black and draws vertices 0, 1 and 2 with `pipeline` and `groups`.
inline void draw_triangle(const gpu::Device& device, const gpu::Queue& queue,
                          const gpu::RenderPipeline& pipeline, const gpu::TextureView& target,
                          std::span<const BoundGroup> groups = {}) {
  gpu::RenderPassDescriptor descriptor;
  descriptor.label = "draw";
  descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 0}), gpu::StoreOp::Store}});
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  {
    gpu::RenderPass pass = encoder.begin_render_pass(descriptor);
    pass.set_pipeline(pipeline);
    for (const BoundGroup& bound : groups)
      pass.set_bind_group(bound.index, bound.group, bound.dynamic_offsets);
    pass.draw(0, 3);
    pass.end();
  }
  queue.submit(encoder.finish());
}

// The value of a half-precision float, as read back from a 16-bit float texture.
inline float half_to_float(std::uint16_t half) {
  const std::uint32_t sign = (half >> 15U) & 1U;
  const std::uint32_t exponent = (half >> 10U) & 0x1FU;
  const std::uint32_t mantissa = half & 0x3FFU;
  float value = 0.0F;
  if (exponent == 0) {
    value = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa == 0 ? INFINITY : NAN;
  } else {
    value = std::ldexp(static_cast<float>(mantissa | 0x400U), static_cast<int>(exponent) - 25);
  }
  return sign != 0 ? -value : value;
}

// The texels of a texture, rows packed tightly; none when the read-back buffer does not map.
using platform::testing::read_texels;

// Draws into a new `width` x `height` target of `format` and answers its texels as floats (for a
// target of 32-bit float channels, `channels` of them per texel); none when the read-back fails.
inline std::optional<std::vector<float>> draw_and_read_floats(
    const gpu::Device& device, const gpu::Queue& queue, const gpu::RenderPipeline& pipeline,
    std::uint32_t width, std::uint32_t height, std::span<const BoundGroup> groups = {},
    gpu::TextureFormat format = gpu::TextureFormat::Rgba32Float, std::uint32_t channels = 4) {
  const gpu::Texture target = color_target(device, width, height, format);
  draw_triangle(device, queue, pipeline, target.create_view({}), groups);
  const auto bytes = read_texels(device, queue, target, channels * 4);
  if (!bytes) return std::nullopt;
  std::vector<float> out(bytes->size() / 4);
  std::memcpy(out.data(), bytes->data(), out.size() * 4);
  return out;
}

}  // namespace kelvra_core_pipeline::gpu_draw_support
