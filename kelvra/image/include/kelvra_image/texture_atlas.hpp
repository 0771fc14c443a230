#pragma once

// The texture-atlas records, module kelvra_image::texture_atlas: where the sub-images of one atlas
// image lie (`TextureAtlasLayout`), and which of them a user shows (`TextureAtlas`). Plain values
// that own their fields; copying a `TextureAtlas` copies its handle (a strong handle gains a
// reference). Reflection: kelvra_image/reflect/texture_atlas.hpp.

#include <kelvra_asset/handle.hpp>
#include <kelvra_math/rects.hpp>

#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <vector>

namespace kelvra_image::texture_atlas {

// The size of the atlas image and the rectangle of each sub-image in it, in pixels.
struct TextureAtlasLayout {
  vecmath::UVec2 size{0, 0};
  std::vector<kelvra_math::URect> textures;

  friend bool operator==(const TextureAtlasLayout&, const TextureAtlasLayout&) = default;
};

// One sub-image of an atlas: the layout and the index of the rectangle in it. Two atlases are
// equal when their layouts name the same asset id (whatever the handles' kinds) and the indices
// are equal.
struct TextureAtlas {
  kelvra_asset::Handle<TextureAtlasLayout> layout;
  std::size_t index = 0;

  friend bool operator==(const TextureAtlas&, const TextureAtlas&) = default;
};

}  // namespace kelvra_image::texture_atlas

namespace kelvra_image {
using texture_atlas::TextureAtlas;
using texture_atlas::TextureAtlasLayout;
}  // namespace kelvra_image
