/*
 * Builds the meta transform that puts a texture's sRGB flag and sampler into the image loader's
 * settings; the closure captures both by value, so it does not depend on the caller's sampler
 * staying alive.
 */
#include "kelvra_gltf/loader/image_settings_transform.hpp"

#include <kelvra_asset/server.hpp>
#include <kelvra_image/image_loader.hpp>

namespace kelvra_gltf::loader {

kelvra_asset::MetaTransformFn image_settings_transform(
    bool is_srgb, const kelvra_image::image::ImageSamplerDescriptor& sampler) {
  using kelvra_image::ImageLoaderSettings;
  return kelvra_asset::loader_settings_meta_transform<ImageLoaderSettings>(
      [is_srgb, sampler](ImageLoaderSettings& settings) {
        settings.is_srgb = is_srgb;
        settings.sampler = kelvra_image::image::ImageSampler::descriptor(sampler);
      });
}

}  // namespace kelvra_gltf::loader
