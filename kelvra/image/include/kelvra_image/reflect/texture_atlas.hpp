#pragma once

// Reflection of the texture-atlas records, module "kelvra_image::texture_atlas" (short path and
// ident: the type name).
//
// - `TextureAtlasLayout`: a struct of `size` (`UVec2`) and `textures` (the list
//   "std::Vec<kelvra_math::rects::urect::URect>"). Built from a struct value only when both fields
//   are there and convert; no default; no hash.
// - `TextureAtlas`: a struct of `layout` (`Handle<TextureAtlasLayout>`) and `index` (`usize`).
//   Built from any struct value starting from the default (the default handle, index 0): a field
//   that is missing or does not convert keeps its default. Hashed by the layout handle's hash (by
//   asset id), then the index.
// - Both: equal by reflection only to a concrete value of their own type (their own equality, so a
//   strong handle equals a UUID handle naming the same id); their own debug text
//   ("TextureAtlas { layout: ..., index: 0 }"); `try_apply` walks the source's fields by name and
//   skips names it lacks. Registration: the pointer views, conversion and, for `TextureAtlas`, the
//   default; the layout registers `UVec2` and the list (with `URect`), the atlas its handle type
//   and `usize`. Each has a start-up node.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_image/texture_atlas.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_math/reflect/rects.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_image::texture_atlas {

KELVRA_REFLECT_STRUCT(TextureAtlasLayout,
                      KELVRA_NAMED_PATH("kelvra_image::texture_atlas", "TextureAtlasLayout"),
                      Traits::PartialEq | Traits::Clone, field("size", &TextureAtlasLayout::size),
                      field("textures", &TextureAtlasLayout::textures))
KELVRA_REFLECT_STRUCT(TextureAtlas, KELVRA_NAMED_PATH("kelvra_image::texture_atlas", "TextureAtlas"),
                      Traits::Default | Traits::PartialEq | Traits::Clone,
                      field("layout", &TextureAtlas::layout), field("index", &TextureAtlas::index))

namespace texture_atlas_reflect {
extern const kelvra_reflect::ReflectTable TEXTURE_ATLAS_LAYOUT_TABLE;
extern const kelvra_reflect::ReflectTable TEXTURE_ATLAS_TABLE;
}  // namespace texture_atlas_reflect

}  // namespace kelvra_image::texture_atlas

KELVRA_REFLECT_LINK(kelvra_image::texture_atlas::TextureAtlasLayout,
                    kelvra_image::texture_atlas::texture_atlas_reflect::TEXTURE_ATLAS_LAYOUT_TABLE)
KELVRA_REFLECT_LINK(kelvra_image::texture_atlas::TextureAtlas,
                    kelvra_image::texture_atlas::texture_atlas_reflect::TEXTURE_ATLAS_TABLE)
