#pragma once

// Reflection of `Lightmap`: the struct "kelvra_pbr::lightmap::Lightmap" (short path and ident
// "Lightmap", crate "kelvra_pbr") of "image" (`Handle<Image>`), "uv_rect" (`Rect`) and
// "bicubic_sampling" (bool), in that order.
//
// - `from_reflect` takes any struct, starting from the default and replacing each field that is
//   present and converts to its type (a field of another type, or an image naming no handle
//   variant, keeps the default; other names are ignored); other kinds give none.
// - `try_apply` applies the source's fields in its own order through each field's apply, stops at
//   the first error (earlier fields stay applied) and ignores other names; a source that is no
//   struct is a kind mismatch.
// - Equality field by field by name; no hash; the clone copies the value (a strong handle counts
//   once more); debug text the struct form under the full type path.
// - Registration: pointer views, conversion, component, default, in that order; registering it
//   registers `Handle<Image>`, `Rect` and bool. It has a start-up node
//   (src/lightmap/automatic_lightmap.cpp); no plugin registers it.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_pbr/lightmap.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_math/reflect/rects.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_pbr::lightmap {

KELVRA_REFLECT_STRUCT(Lightmap, KELVRA_NAMED_PATH("kelvra_pbr::lightmap", "Lightmap"),
                      Traits::Default | Traits::Clone, field("image", &Lightmap::image),
                      field("uv_rect", &Lightmap::uv_rect), field("bicubic_sampling", &Lightmap::bicubic_sampling))

namespace lightmap_reflect {
extern const kelvra_reflect::ReflectTable LIGHTMAP_TABLE;
}  // namespace lightmap_reflect

}  // namespace kelvra_pbr::lightmap

KELVRA_REFLECT_LINK(kelvra_pbr::lightmap::Lightmap, kelvra_pbr::lightmap::lightmap_reflect::LIGHTMAP_TABLE)
