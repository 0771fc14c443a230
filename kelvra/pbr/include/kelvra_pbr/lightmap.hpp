#pragma once

// Baked lightmaps of meshes, module kelvra_pbr::lightmap.
//
// - `Lightmap`: main-world component naming the image that holds a mesh's baked indirect light, the
//   rectangle of it the mesh's second UV set maps onto, and whether it is read with the 4-tap
//   bicubic filter. Data only: applications and scene loaders put it on entities. Reflection:
//   kelvra_pbr/reflect/lightmap.hpp, which this header does not include.
// - `RenderLightmaps`: render-world resource holding every lightmapped mesh's slot in a lightmap
//   slab. A slab is a fixed group of slots bound together in one lightmapped mesh bind group:
//   `LIGHTMAP_SLOTS_PER_SLAB` slots bound as texture and sampler arrays when binding arrays are
//   usable, else one slot bound as a single texture and sampler. Slabs are made on demand, never
//   removed, and keep their index; a released slot is taken again before a new slab is made.
//
// Slot states: free (fallback image, no pending id, mask bit set) -> pending (fallback image,
// pending id, listed in `pending_lightmaps`) -> stored (the lightmap's GPU image) -> free again on
// release; a pending slot may be released directly. An entity that holds a slot keeps it, with its
// image, rectangle and filter, until its `Lightmap` is removed.
//
// The systems and the plugin: kelvra_pbr/lightmap/extract.hpp and `LightmapPlugin`
// (kelvra_pbr/renderer_plugins.hpp).

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_math/rects.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/texture/gpu_image.hpp>

#include <platform/base/bit_set.hpp>
#include <platform/base/hash.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra_render::texture::fallback_image {
struct FallbackImage;
}  // namespace kelvra_render::texture::fallback_image

namespace kelvra_pbr::lightmap {

// A mesh's baked lighting: the image and the part of it the mesh's second UV set maps onto.
struct Lightmap {
  // The lightmap texture; its red, green and blue channels at mip level 0 are read.
  kelvra_asset::Handle<kelvra_image::Image> image{};
  // In normalised texture coordinates: UV (0, 0) lands on `min`, (1, 1) on `max`. Not validated;
  // `min` past `max` mirrors the mapping.
  kelvra_math::Rect uv_rect{{0.0F, 0.0F}, {1.0F, 1.0F}};
  // Drawn with the 4-tap bicubic filter rather than one bilinear tap.
  bool bicubic_sampling = false;

  friend bool operator==(const Lightmap&, const Lightmap&) = default;

  // Cloning the entity copies the rectangle and the filter and clones the handle.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Lightmap>();
  }
};

// Slots of a slab when binding arrays are usable (without them a slab has one). The array length of
// the lightmap shader and of the mesh pipeline's lightmapped bind-group layout.
inline constexpr std::uint32_t LIGHTMAP_SLOTS_PER_SLAB = 4;

namespace detail {
[[noreturn]] void all_ones_index(const char* what);
}  // namespace detail

// The index of a lightmap slab; never the all-ones value.
struct LightmapSlabIndex {
  std::uint32_t value = 0;

  constexpr LightmapSlabIndex() = default;
  constexpr LightmapSlabIndex(std::uint32_t index) : value(index) {  // NOLINT(google-explicit-constructor)
    if (index == std::numeric_limits<std::uint32_t>::max()) detail::all_ones_index("LightmapSlabIndex");
  }

  friend constexpr bool operator==(LightmapSlabIndex, LightmapSlabIndex) noexcept = default;
  template <class H>
  friend H AbslHashValue(H h, LightmapSlabIndex index) {
    return H::combine(std::move(h), index.value);
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return value; }
};

// A lightmap's slot inside its slab; never the all-ones value.
struct LightmapSlotIndex {
  std::uint16_t value = 0;

  constexpr LightmapSlotIndex() = default;
  constexpr LightmapSlotIndex(std::uint16_t index) : value(index) {  // NOLINT(google-explicit-constructor)
    if (index == std::numeric_limits<std::uint16_t>::max()) detail::all_ones_index("LightmapSlotIndex");
  }

  friend constexpr bool operator==(LightmapSlotIndex, LightmapSlotIndex) noexcept = default;
  template <class H>
  friend H AbslHashValue(H h, LightmapSlotIndex index) {
    return H::combine(std::move(h), index.value);
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return value; }
};

// One mesh's lightmap in the render world, copied from its component when the slot was allocated.
struct RenderLightmap {
  kelvra_math::Rect uv_rect{};
  LightmapSlabIndex slab{};
  LightmapSlotIndex slot{};
  // The lightmap is sampled with the 4-tap bicubic filter; its pipelines get the bicubic key bit.
  bool bicubic_sampling = false;

  friend bool operator==(const RenderLightmap&, const RenderLightmap&) = default;
};

// One slot of a slab.
struct AllocatedLightmap {
  // What the slot binds: the lightmap's GPU image once stored, else the 2D fallback image.
  kelvra_render::texture::GpuImage prepared_image;
  // Present while the slot is allocated and its image not stored yet.
  std::optional<kelvra_asset::AssetId<kelvra_image::Image>> pending_image_id;
};

// A group of slots bound together.
struct LightmapSlab {
  // `LIGHTMAP_SLOTS_PER_SLAB` with binding arrays, 1 without; fixed when the slab is made.
  std::vector<AllocatedLightmap> slots;
  // Bit i set: slot i is free.
  std::uint32_t free_slot_mask = 0;

  // A slab of `slot_count` free slots, each binding a clone of `fallback`.
  [[nodiscard]] static LightmapSlab with_free_slots(std::uint32_t slot_count,
                                                    const kelvra_render::texture::GpuImage& fallback);

  // The view and the sampler of every slot, in slot order; free and pending slots give the fallback
  // image's. The pointers live as long as the slab is not changed.
  [[nodiscard]] std::pair<std::vector<const kelvra_render::render_resource::TextureView*>,
                          std::vector<const kelvra_render::render_resource::Sampler*>>
  build_binding_arrays() const;

  // Binds a clone of `image` in `slot` and clears its pending id.
  void store_image(LightmapSlotIndex slot, const kelvra_render::texture::GpuImage& image);
};

// A slot of some slab.
using LightmapSlotAddress = std::pair<LightmapSlabIndex, LightmapSlotIndex>;

struct LightmapSlotAddressHash {
  std::size_t operator()(const LightmapSlotAddress& address) const noexcept {
    return static_cast<std::size_t>(
        platform::base::hash_u64((std::uint64_t{address.first.value} << 16U) | address.second.value));
  }
};

// Render-world resource: the slot of every lightmapped main-world entity and the slabs in index
// order. After every extraction a slab's bit in `slabs_with_free_slots` is set exactly when its
// mask is not zero, every allocated slot belongs to one entry of `lightmap_by_entity`, and every
// pending pair names an allocated slot with a pending id.
struct RenderLightmaps {
  // Every slab ever made; the list only grows.
  std::vector<LightmapSlab> slabs;
  // One entry per main-world entity that holds a slot.
  kelvra_render::sync_world::MainEntityHashMap<RenderLightmap> lightmap_by_entity;
  // Bit i set: slab i has a free slot.
  platform::base::FixedBitSet slabs_with_free_slots;
  // Allocated slots whose image is not stored yet; walked in no particular order.
  platform::base::HashSet<LightmapSlotAddress, LightmapSlotAddressHash> pending_lightmaps;
  // Fixed at start-up by the binding-array test; chooses the slab size.
  bool binding_arrays_supported = false;

  // Takes the lowest free slot of the lowest slab with one, making a slab (of fallback slots) when
  // none has, and marks it pending on `image`. Does not touch `pending_lightmaps`.
  [[nodiscard]] LightmapSlotAddress allocate_slot(const kelvra_render::texture::fallback_image::FallbackImage& fallback,
                                                  kelvra_asset::AssetId<kelvra_image::Image> image);
  // Frees the slot: it binds the fallback image again and has no pending id.
  void release_slot(const kelvra_render::texture::fallback_image::FallbackImage& fallback, LightmapSlotAddress address);
};

}  // namespace kelvra_pbr::lightmap
