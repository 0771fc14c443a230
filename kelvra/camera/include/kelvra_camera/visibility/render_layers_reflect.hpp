#pragma once

// Reflection of `RenderLayers`, module path "kelvra_camera::visibility::render_layers".
//
// - `RenderLayers` ("kelvra_camera::visibility::render_layers::RenderLayers") is a tuple struct of
//   one field, the word list. Built from a tuple struct alone: it starts as layer 0 and takes
//   field 0 when that converts to a word list (so a tuple struct without a usable field 0 gives
//   layer 0); other kinds give none. Applied from a tuple struct (another kind is a kind
//   mismatch): field 0 patches the word list, further fields are passed over. Equal only to a
//   concrete `RenderLayers` with the same words; no hash; debug text "RenderLayers([0, 3, 64])".
//   A clone copies the word list. Registered with the pointer views, conversion, the component
//   functions and the default (layer 0), in that order; registering it registers the word list.
// - The word list, the small vector of `u64` words with one inline, is the list
//   "platform::base::SmallVector<[u64; 1]>" (short path "SmallVector<[u64; 1]>"). Its elements
//   come in as `u64` values only. Scene data patches it, so a longer source whose extra item is
//   no `u64` fails with MismatchedTypes (the item's path, then "u64") and the patch ends there,
//   what came before staying; the list never shrinks. Built from a list whose every element is a
//   `u64`. Hashed like the other lists (type id, length, elements). Registered with the pointer
//   views and conversion; its dependency is `u64`.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_camera/visibility/render_layers.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include <array>

namespace kelvra_camera::visibility::render_layers {

KELVRA_REFLECT_TUPLE_STRUCT(RenderLayers,
                            KELVRA_NAMED_PATH("kelvra_camera::visibility::render_layers", "RenderLayers"),
                            Traits::Default | Traits::Clone | Traits::PartialEq, field(&RenderLayers::words))

namespace render_layers_reflect {

// The inline storage of the word list, which names it in its type path.
using WordsInline = std::array<RenderLayers::Word, 1>;
// Module path and name of our small vector in reflected type paths.
inline constexpr kelvra_reflect::NamedPath WORDS_PATH = KELVRA_NAMED_PATH("platform::base", "SmallVector");

extern const kelvra_reflect::ReflectTable RENDER_LAYERS_TABLE;
extern const kelvra_reflect::ReflectTable WORDS_TABLE;

}  // namespace render_layers_reflect

}  // namespace kelvra_camera::visibility::render_layers

template <>
struct kelvra_reflect::TypePath<kelvra_camera::visibility::render_layers::RenderLayers::Words>
    : GenericTypePath<kelvra_camera::visibility::render_layers::RenderLayers::Words,
                      kelvra_camera::visibility::render_layers::render_layers_reflect::WORDS_PATH,
                      kelvra_camera::visibility::render_layers::render_layers_reflect::WordsInline> {};

KELVRA_REFLECT_LINK(kelvra_camera::visibility::render_layers::RenderLayers,
                    kelvra_camera::visibility::render_layers::render_layers_reflect::RENDER_LAYERS_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::render_layers::RenderLayers::Words,
                    kelvra_camera::visibility::render_layers::render_layers_reflect::WORDS_TABLE)
