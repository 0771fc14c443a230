#pragma once

// Reflection of the image asset: `Image` is the opaque value "kelvra_image::image::Image" (short
// path and ident "Image"), reflected whole; its fields are not visible to reflection.
//
// - Only a concrete `Image` counts as an image: `try_apply` and `set` take a copy of one (anything
//   else is `MismatchedTypes` to "kelvra_image::image::Image", or is handed back, and the image is
//   unchanged) and `from_reflect` copies one (none for anything else, a dynamic value included).
// - `to_dynamic` and `reflect_clone` are copies; equality is always undetermined and the hash
//   always none; the debug text is the image's own debug form.
// - Registration: the pointer views, conversion, the default (the default image); no
//   dependencies. A start-up node registers it; the image plugin adds `ReflectAsset`.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_image/image.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_image::image {

KELVRA_REFLECT_OPAQUE(Image, KELVRA_NAMED_PATH("kelvra_image::image", "Image"),
                      Traits::Default | Traits::Clone)

namespace image_reflect {
extern const kelvra_reflect::ReflectTable IMAGE_TABLE;
}  // namespace image_reflect

}  // namespace kelvra_image::image

KELVRA_REFLECT_LINK(kelvra_image::image::Image, kelvra_image::image::image_reflect::IMAGE_TABLE)
