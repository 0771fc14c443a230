// The start-up registration nodes of the image types. The handles of the image and of the atlas
// layout are generic and have none: the atlas registers its layout's handle, and registering the
// image asset type registers the image's.

#include "kelvra_image/reflect/image.hpp"
#include "kelvra_image/reflect/texture_atlas.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_image::image::Image);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_image::texture_atlas::TextureAtlas);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_image::texture_atlas::TextureAtlasLayout);
