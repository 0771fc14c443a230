#pragma once

// The image plugin, module kelvra_image::image: registers `Image` as an asset type, stores the
// default image (one opaque white pixel) under the default asset id and the transparent image
// under `TRANSPARENT_IMAGE_ID`, and preregisters the image loader for "jpg", "jpeg", "ktx2" and
// "png", so loads of those wait until the render side registers the loader.

#include "kelvra_image/image.hpp"
#include "kelvra_image/image_sampler.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/id.hpp>

namespace kelvra_image::image {

// The id of `Image::transparent` in the image storage of every app with the plugin.
inline constexpr kelvra_asset::AssetId<Image> TRANSPARENT_IMAGE_ID{kelvra_asset::Uuid::from_u128(
    (static_cast<platform::base::UuidBits>(0xd18ad97ea3224981ULL) << 64) | 0x950544c59a4b5e46ULL)};

struct ImagePlugin : kelvra_app::PluginBase<ImagePlugin> {
  // The sampler the render side makes for images whose sampler is `Default`; the build does not
  // read it.
  ImageSamplerDescriptor default_sampler = ImageSamplerDescriptor::linear();

  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_image::image

namespace kelvra_image {
using image::ImagePlugin;
using image::TRANSPARENT_IMAGE_ID;
}  // namespace kelvra_image
