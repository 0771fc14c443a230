#pragma once

// What the texture tests share: an app with images and their render asset on the null device (or
// a software Vulkan device when one is asked for), and texels read back from a texture.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <platform/testing/gpu.hpp>

#include "../render_app_support.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::texture_support {

namespace gpu = platform::gpu;

// The render test app with the image plugin, optionally on a software Vulkan device (none when the
// machine has no such driver).
inline std::optional<kelvra_app::App> image_app(bool vulkan) {
  kelvra_app::App app = testing::render_test_app();
  if (vulkan) {
    auto device = platform::testing::vulkan_device();
    if (!device) return std::nullopt;
    kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
    render.insert_resource(renderer::RenderDevice(device->first));
    render.insert_resource(renderer::RenderQueue(device->second));
  }
  app.add_plugins(kelvra_image::ImagePlugin{});
  render_asset::install_render_asset_budget(app);
  return app;
}

inline kelvra_ecs::World& render_world(kelvra_app::App& app) { return app.get_sub_app_mut(RenderApp{})->world(); }

// The texels of every layer of mip level 0, rows packed tightly, read through a buffer with rows
// of 256-byte multiples.
inline std::vector<std::uint8_t> read_texels(const renderer::RenderDevice& device, const renderer::RenderQueue& queue,
                                             const gpu::Texture& texture, std::uint32_t bytes_per_texel) {
  const gpu::Extent3d size = texture.descriptor().size;
  const std::uint32_t row = size.width * bytes_per_texel;
  const std::uint32_t padded_row = (row + 255U) / 256U * 256U;
  gpu::BufferDescriptor descriptor;
  descriptor.size = std::uint64_t{padded_row} * size.height * size.depth_or_array_layers;
  descriptor.usage = gpu::BufferUsages::COPY_DST | gpu::BufferUsages::MAP_READ;
  const gpu::Buffer buffer = device.gpu_device().create_buffer(descriptor);
  const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder();
  gpu::TexelCopyTextureInfo source;
  source.texture = texture;
  gpu::TexelCopyBufferInfo destination;
  destination.buffer = buffer;
  destination.layout.bytes_per_row = padded_row;
  destination.layout.rows_per_image = size.height;
  encoder.copy_texture_to_buffer(source, destination, size);
  queue.value().submit(encoder.finish());
  const std::optional<std::vector<std::uint8_t>> mapped = platform::testing::read_mapped(device.gpu_device(), buffer);
  if (!mapped) return {};
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{row} * size.height * size.depth_or_array_layers);
  for (std::uint32_t r = 0; r < size.height * size.depth_or_array_layers; ++r)
    out.insert(out.end(), mapped->begin() + static_cast<std::ptrdiff_t>(std::size_t{r} * padded_row),
               mapped->begin() + static_cast<std::ptrdiff_t>(std::size_t{r} * padded_row + row));
  return out;
}

inline std::vector<std::uint8_t> read_texels(kelvra_app::App& app, const gpu::Texture& texture,
                                             std::uint32_t bytes_per_texel) {
  kelvra_ecs::World& render = render_world(app);
  return read_texels(render.resource<renderer::RenderDevice>(), render.resource<renderer::RenderQueue>(), texture,
                     bytes_per_texel);
}

}  // namespace kelvra_render::texture_support
