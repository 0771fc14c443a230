#include "kelvra_image/image_plugin.hpp"

namespace kelvra_image::image {

void ImagePlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_image::image
