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

inline kelvra_ecs::World& render_world(kelvra_app::App& app) {
  return app.get_sub_app_mut(RenderApp{})->world();
}

// The texels of every layer of mip level 0, rows packed tightly; empty when the read-back buffer
// does not map.
inline std::vector<std::uint8_t> read_texels(const renderer::RenderDevice& device,
                                             const renderer::RenderQueue& queue, const gpu::Texture& texture,
                                             std::uint32_t bytes_per_texel) {
  return platform::testing::read_texels(device.gpu_device(), queue.value(), texture, bytes_per_texel)
      .value_or(std::vector<std::uint8_t>{});
}

inline std::vector<std::uint8_t> read_texels(kelvra_app::App& app, const gpu::Texture& texture,
                                             std::uint32_t bytes_per_texel) {
  kelvra_ecs::World& render = render_world(app);
  return read_texels(render.resource<renderer::RenderDevice>(), render.resource<renderer::RenderQueue>(),
                     texture, bytes_per_texel);
}

}  // namespace kelvra_render::texture_support
