#pragma once

// Baked lightmaps of meshes, module kelvra_pbr::lightmap.
//
// Stand-in: the component, the render-world table of every lightmapped mesh and the slabs their
// lightmaps are bound from, as the mesh pipeline reads them. The systems that extract lightmaps and
// pack them into slabs come with the lightmap plugin.

#include <kelvra_asset/handle.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_math/rects.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_resource/texture.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace kelvra_pbr::lightmap {

// A mesh's baked lighting: the image and the part of it the mesh's second UV set maps onto.
struct Lightmap {
  kelvra_asset::Handle<kelvra_image::Image> image{};
  // In UV units of the image: min and max corners.
  kelvra_math::Rect uv_rect{{0.0F, 0.0F}, {1.0F, 1.0F}};
  bool bicubic_sampling = false;
};

// The index of a lightmap slab.
struct LightmapSlabIndex {
  std::uint32_t value = 0;
  friend constexpr bool operator==(LightmapSlabIndex, LightmapSlabIndex) noexcept = default;
  template <class H>
  friend H AbslHashValue(H h, LightmapSlabIndex index) {
    return H::combine(std::move(h), index.value);
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return value; }
};

// A lightmap's slot inside its slab.
struct LightmapSlotIndex {
  std::uint16_t value = 0;
  friend constexpr bool operator==(LightmapSlotIndex, LightmapSlotIndex) noexcept = default;
};

// One mesh's lightmap in the render world.
struct RenderLightmap {
  kelvra_math::Rect uv_rect{};
  LightmapSlabIndex slab_index{};
  LightmapSlotIndex slot_index{};
  // The lightmap is sampled with the 4-tap bicubic filter; its pipelines get the bicubic key bit.
  bool bicubic_sampling = false;
};

// The lightmaps bound together: at least one slot, each with a texture view and a sampler (the
// fallback image's in empty slots).
struct LightmapSlab {
  std::vector<kelvra_render::render_resource::TextureView> views;
  std::vector<kelvra_render::render_resource::Sampler> samplers;

  // The views and samplers of every slot, in slot order.
  [[nodiscard]] std::pair<std::vector<kelvra_render::render_resource::TextureView>,
                          std::vector<kelvra_render::render_resource::Sampler>>
  build_binding_arrays() const {
    return {views, samplers};
  }
};

// Lightmaps a slab holds when they are bound as binding arrays.
inline constexpr std::uint32_t LIGHTMAPS_PER_SLAB = 4;

// Render-world resource: the lightmap of every lightmapped mesh, the slabs in index order, and
// whether the slabs are bound as binding arrays.
struct RenderLightmaps {
  kelvra_render::sync_world::MainEntityHashMap<RenderLightmap> render_lightmaps;
  std::vector<LightmapSlab> slabs;
  bool bindless_supported = false;
};

}  // namespace kelvra_pbr::lightmap
