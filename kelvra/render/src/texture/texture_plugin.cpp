/*
 * Sets up textures in two phases. build adds the plugins for GpuImage assets and
 * ManualTextureViews and installs the texture cache. finish then reads what other plugins have
 * left in the app by that time: the compressed formats supported and the settings of the
 * ImagePlugin. From these it registers the image loader in the main app and puts the default
 * sampler and the fallback images into the render world.
 */
#include "kelvra_render/texture/texture_plugin.hpp"

#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <kelvra_image/image_loader.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/extract_resource.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/texture/fallback_image.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "kelvra_render/texture/manual_texture_view.hpp"
#include "kelvra_render/texture/texture_cache.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_render::texture {

void TexturePlugin::build(kelvra_app::App& app) {
  app.add_plugins(render_asset::RenderAssetPlugin<GpuImage>{},
                  extract_resource::ExtractResourcePlugin<ManualTextureViews>{});
  app.world().init_resource<ManualTextureViews>();
  install_texture_cache(app);
}

void TexturePlugin::finish(kelvra_app::App& app) {
  // Keeps its default value when the resource is missing, so the loader is still registered after
  // the warning.
  kelvra_image::image::CompressedFormatSupport supported;
  if (const auto* support = app.world().get_resource<kelvra_image::image::CompressedImageFormatSupport>()) {
    supported = support->value;
  } else {
    platform::log::warn(
        "kelvra_render::texture",
        "CompressedImageFormatSupport resource not found. It should either be initialized in "
        "finish() of RenderPlugin, or manually if not using the RenderPlugin or the GPU layer's "
        "back end.");
  }
  kelvra_asset::register_asset_loader(app, kelvra_image::image_loader::ImageLoader(supported));

  const std::vector<const kelvra_image::ImagePlugin*> image_plugins =
      app.get_added_plugins<kelvra_image::ImagePlugin>();
  // front() of an empty vector is undefined behaviour, so an app without an ImagePlugin stops here
  // with a message.
  if (image_plugins.empty())
    platform::base::panic(
        "index out of bounds: the len is 0 but the index is 0 (the texture plugin needs the image "
        "plugin)");
  // Only the first ImagePlugin counts when there are several.
  const kelvra_image::image::ImageSamplerDescriptor default_sampler = image_plugins.front()->default_sampler;

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  // Without a render sub-app there is no device to make a sampler on; the loader registered above
  // stays in place.
  if (render_app == nullptr) return;
  kelvra_ecs::World& render = render_app->world();
  // The plugin's default sampler is a setting: one the device refuses gives way, with a warning, to
  // the device's default sampler.
  const renderer::RenderDevice& device = render.resource<renderer::RenderDevice>();
  renderer::Made<render_resource::Sampler> sampler = device.create_sampler(default_sampler.as_gpu_sampler_descriptor());
  if (!sampler) {
    platform::log::warn("kelvra_render::texture", "The default image sampler cannot be made on this device: {}; "
                        "the default sampler settings are used instead", sampler.error());
    // There is no third attempt: an error here goes on to or_panic below.
    sampler = device.create_sampler(platform::gpu::SamplerDescriptor{});
  }
  // Inserted ahead of the fallback images, so the sampler is already in the world when they are
  // initialised.
  render.insert_resource(DefaultImageSampler{render_resource::or_panic(std::move(sampler))});
  render.init_resource<FallbackImage>();
  render.init_resource<FallbackImageZero>();
  render.init_resource<FallbackImageCubemap>();
  render.init_resource<FallbackImageFormatMsaaCache>();
}

}  // namespace kelvra_render::texture
