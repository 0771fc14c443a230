/*
 * Sets up the image asset type in the app, then fetches its asset store and puts in two ready
 * images, one under the default id and one under TRANSPARENT_IMAGE_ID, before listing the file
 * extensions meant for the image loader.
 */
#include "kelvra_image/image_plugin.hpp"

#include "kelvra_image/image_loader.hpp"
#include "kelvra_image/reflect/image.hpp"

#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>

#include <utility>

namespace kelvra_image::image {

void ImagePlugin::build(kelvra_app::App& app) {
  kelvra_asset::init_asset<Image>(app);
  kelvra_asset::register_asset_reflect<Image>(app);
  auto& images = app.world().resource_mut<kelvra_asset::Assets<Image>>();
  // Ids in the UUID form: these insertions cannot fail.
  (void)images.insert(kelvra_asset::AssetId<Image>(), Image());
  (void)images.insert(TRANSPARENT_IMAGE_ID, Image::transparent());
  kelvra_asset::preregister_asset_loader<image_loader::ImageLoader>(app, {"jpg", "jpeg", "ktx2", "png"});
}

}  // namespace kelvra_image::image
