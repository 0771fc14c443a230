#include "tonemapping_app_support.hpp"

#include <stdexcept>
#include <utility>

#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/texture_plugin.hpp>
#include <kelvra_render/view/window.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>
#include <platform/ktx2/testing/writer.hpp>

namespace kelvra_core_pipeline::tonemapping::tonemapping_app_support {

namespace gpu = platform::gpu;

// The null device and its queue in the render world, with the pipeline cache over them.
void install_null_gpu(kelvra_ecs::World& render) {
  gpu::InstanceDescriptor instance_descriptor;
  instance_descriptor.backends = gpu::Backends::NOOP;
  const gpu::Instance instance(instance_descriptor);
  const gpu::Adapter adapter = gpu::null::adapter(instance, gpu::null::Preset::Full);
  auto made = adapter.request_device(gpu::DeviceDescriptor{});
  if (!made) throw std::runtime_error(made.error().message);
  kelvra_render::renderer::RenderDevice device(made->first);
  render.insert_resource(kelvra_render::render_resource::PipelineCache(
      device, kelvra_render::renderer::RenderAdapter(adapter), false));
  render.insert_resource(std::move(device));
  render.insert_resource(kelvra_render::renderer::RenderQueue(made->second));
}

kelvra_app::App tonemapping_test_app(bool with_render_app) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{}, kelvra_asset::AssetPlugin{},
                  kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_render::register_shader_assets(app);
  app.world().insert_resource(
      kelvra_image::image::CompressedImageFormatSupport{kelvra_image::image::CompressedFormatSupport(0)});
  if (!with_render_app) {
    app.add_plugins(kelvra_image::ImagePlugin{});
    return app;
  }
  kelvra_render::initialize_render_app(app);
  kelvra_app::SubApp& render = *app.get_sub_app_mut(kelvra_render::RenderApp{});
  render.add_systems(kelvra_render::RenderStartup{}, kelvra_ecs::into_system([] {}));
  install_null_gpu(render.world());
  render.world().init_resource<kelvra_render::view::window::ExtractedWindows>();
  app.add_plugins(kelvra_image::ImagePlugin{});
  kelvra_render::render_asset::install_render_asset_budget(app);
  app.add_plugins(kelvra_render::texture::TexturePlugin{});
  return app;
}

kelvra_ecs::World& render_world(kelvra_app::App& app) {
  return app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
}

std::vector<std::uint8_t> small_lut_texels(std::uint32_t vk_format, std::uint32_t edge, std::uint8_t seed) {
  const std::size_t texel_bytes = vk_format == 123 ? 4 : 8;
  std::vector<std::uint8_t> texels(texel_bytes * edge * edge * edge);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(seed + i * 13);
  return texels;
}

std::vector<std::uint8_t> small_lut_file(std::uint32_t vk_format, std::uint32_t edge, std::uint8_t seed) {
  platform::ktx2::testing::File file;
  file.vk_format = vk_format;
  file.pixel_width = edge;
  file.pixel_height = edge;
  file.pixel_depth = edge;
  file.zstd = true;
  file.levels = {small_lut_texels(vk_format, edge, seed)};
  return platform::ktx2::testing::write(file);
}

}  // namespace kelvra_core_pipeline::tonemapping::tonemapping_app_support
