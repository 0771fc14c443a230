// Lightmap slabs: slot allocation and release, image stores, and the start-up and extraction
// systems that keep `RenderLightmaps` in step with the main world's lightmaps.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/lightmap/extract.hpp"

#include "kelvra_pbr/light_probe/binding_arrays.hpp"

#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <bit>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_pbr::lightmap {

namespace {

// Log target for the error that `extract_lightmaps` reports.
constexpr std::string_view LIGHTMAP_LOG_TARGET = "kelvra_pbr::lightmap";

using kelvra_render::texture::GpuImage;
using kelvra_render::texture::fallback_image::FallbackImage;

// The lowest set bit of `bits`, or none.
std::optional<std::size_t> lowest_set_bit(const platform::base::FixedBitSet& bits) {
  // Each block holds 64 bits, so the index is the block's offset plus the zeros below its first
  // set bit. Blocks {0, 0b1000} give 1 * 64 + 3 = 67.
  const std::vector<std::uint64_t>& blocks = bits.blocks();
  for (std::size_t block = 0; block < blocks.size(); ++block) {
    if (blocks[block] != 0) return block * 64 + static_cast<std::size_t>(std::countr_zero(blocks[block]));
  }
  return std::nullopt;
}

// A free slot still carries the fallback image, so the arrays of `build_binding_arrays` have a
// view and a sampler at every index.
AllocatedLightmap free_slot(const GpuImage& fallback) { return AllocatedLightmap{fallback, std::nullopt}; }

}  // namespace

namespace detail {
void all_ones_index(const char* what) {
  platform::base::panic(std::string(what) + " cannot hold the all-ones value");
}
}  // namespace detail

LightmapSlab LightmapSlab::with_free_slots(std::uint32_t slot_count, const GpuImage& fallback) {
  LightmapSlab slab;
  slab.slots.assign(slot_count, free_slot(fallback));
  // One bit per slot, set while the slot is free: 4 slots give (1 << 4) - 1 = 0b1111. Shifting a
  // 32-bit value by 32 is undefined, hence the separate all-ones case.
  slab.free_slot_mask = slot_count >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << slot_count) - 1U;
  return slab;
}

// Both arrays follow slot order, so one slot index serves for the view and the sampler. The
// pointers lead into `slots`: the slab has to outlive their use, and its slots must not be
// reallocated meanwhile.
std::pair<std::vector<const kelvra_render::render_resource::TextureView*>,
          std::vector<const kelvra_render::render_resource::Sampler*>>
LightmapSlab::build_binding_arrays() const {
  std::pair<std::vector<const kelvra_render::render_resource::TextureView*>,
            std::vector<const kelvra_render::render_resource::Sampler*>>
      out;
  out.first.reserve(slots.size());
  out.second.reserve(slots.size());
  for (const AllocatedLightmap& slot : slots) {
    out.first.push_back(&slot.prepared_image.texture_view);
    out.second.push_back(&slot.prepared_image.sampler);
  }
  return out;
}

// Replacing the whole slot also clears `pending_image_id`, so the caller has to drop the address
// from `pending_lightmaps` as well.
void LightmapSlab::store_image(LightmapSlotIndex slot, const GpuImage& image) {
  slots.at(slot.value) = AllocatedLightmap{image, std::nullopt};
}

// Takes the lowest free slot of the lowest slab with room, and appends a slab only when none has
// room. The slot shows the fallback until `store_image` fills it; the caller records the returned
// address as pending.
LightmapSlotAddress RenderLightmaps::allocate_slot(const FallbackImage& fallback,
                                                   kelvra_asset::AssetId<kelvra_image::Image> image) {
  std::size_t slab_index = 0;
  if (const std::optional<std::size_t> with_room = lowest_set_bit(slabs_with_free_slots)) {
    slab_index = *with_room;
  } else {
    slab_index = slabs.size();
    // A slab index is never the all-ones value.
    if (slab_index >= std::numeric_limits<std::uint32_t>::max()) detail::all_ones_index("LightmapSlabIndex");
    // The bit set has to cover the new index before its bit is set.
    slabs_with_free_slots.grow(slab_index + 1);
    slabs_with_free_slots.insert(slab_index);
    // Without binding arrays a slab has a single slot, so every lightmap gets a slab of its own.
    slabs.push_back(
        LightmapSlab::with_free_slots(binding_arrays_supported ? LIGHTMAP_SLOTS_PER_SLAB : 1U, fallback.d2));
  }
  LightmapSlab& slab = slabs.at(slab_index);
  // A slab's bit in `slabs_with_free_slots` has to match a non-zero mask. With an empty mask
  // `countr_zero` would return 32, which is no valid shift below.
  if (slab.free_slot_mask == 0) platform::base::panic("Attempting to allocate on a full lightmap slab");
  // Mask 0b1100 yields slot 2 and leaves 0b1000.
  const auto slot = static_cast<std::uint16_t>(std::countr_zero(slab.free_slot_mask));
  slab.free_slot_mask &= ~(std::uint32_t{1} << slot);
  slab.slots.at(slot).pending_image_id = image;
  // Taking the last free slot hides the slab from the search above until `release_slot` sets its
  // bit again.
  if (slab.free_slot_mask == 0) slabs_with_free_slots.remove(slab_index);
  return {LightmapSlabIndex(static_cast<std::uint32_t>(slab_index)), LightmapSlotIndex(slot)};
}

// Undoes `allocate_slot`: the fallback replaces the image and any pending id, and both free marks
// are set again. An emptied slab stays in `slabs`, so the slab indices held by other entities
// remain valid.
void RenderLightmaps::release_slot(const FallbackImage& fallback, LightmapSlotAddress address) {
  LightmapSlab& slab = slabs.at(address.first.value);
  slab.slots.at(address.second.value) = free_slot(fallback.d2);
  slab.free_slot_mask |= std::uint32_t{1} << address.second.value;
  slabs_with_free_slots.insert(address.first.value);
}

void init_render_lightmaps(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                           kelvra_ecs::Res<kelvra_render::renderer::RenderAdapter> adapter) {
  RenderLightmaps lightmaps;
  // Settled once at start-up, because it fixes the slot count of every slab created later.
  lightmaps.binding_arrays_supported = light_probe::binding_arrays_are_usable(*device, *adapter);
  commands.insert_resource(std::move(lightmaps));
}

void extract_lightmaps(
    kelvra_ecs::ResMut<RenderLightmaps> render_lightmaps, kelvra_render::Extract<ChangedLightmapsQuery> changed_lightmaps,
    kelvra_render::Extract<kelvra_ecs::RemovedComponents<Lightmap>> removed_lightmaps,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<GpuImage>> images,
    kelvra_ecs::Res<FallbackImage> fallback_images) {
  RenderLightmaps& lightmaps = render_lightmaps.get_mut();
  const FallbackImage& fallback = *fallback_images;

  // Visible entities whose lightmap or visibility changed and that hold no slot yet get one.
  changed_lightmaps->for_each([&](kelvra_ecs::Entity entity,
                                  const kelvra_camera::visibility::ViewVisibility& visibility,
                                  const Lightmap& lightmap) {
    const kelvra_render::MainEntity main{entity};
    if (lightmaps.lightmap_by_entity.contains(main)) return;
    // A hidden entity takes no slot; a later visibility change brings it back through this query.
    if (!visibility.get()) return;
    const LightmapSlotAddress address = lightmaps.allocate_slot(fallback, lightmap.image.id());
    lightmaps.lightmap_by_entity.emplace(
        main, RenderLightmap{lightmap.uv_rect, address.first, address.second, lightmap.bicubic_sampling});
    // The last pass of this system visits only addresses in this set, so a slot left out of it
    // would keep the fallback.
    lightmaps.pending_lightmaps.insert(address);
  });

  // Lost lightmaps give their slots back, unless the entity has one again.
  for (const kelvra_ecs::Entity entity : removed_lightmaps->read()) {
    if (changed_lightmaps->contains(entity)) continue;
    const auto found = lightmaps.lightmap_by_entity.find(kelvra_render::MainEntity{entity});
    if (found == lightmaps.lightmap_by_entity.end()) continue;
    // Copied out first, since erasing the entry invalidates `found`.
    const LightmapSlotAddress address{found->second.slab, found->second.slot};
    lightmaps.lightmap_by_entity.erase(found);
    lightmaps.release_slot(fallback, address);
    // A released slot has no pending id; left in the set, its address would run into the error
    // below.
    lightmaps.pending_lightmaps.erase(address);
  }

  // Pending slots whose image is prepared store it.
  auto& pending_lightmaps = lightmaps.pending_lightmaps;
  if (pending_lightmaps.empty()) return;
  for (auto it = pending_lightmaps.begin(); it != pending_lightmaps.end();) {
    const LightmapSlotAddress address = *it;
    LightmapSlab& slab = lightmaps.slabs.at(address.first.value);
    const std::optional<kelvra_asset::AssetId<kelvra_image::Image>> pending =
        slab.slots.at(address.second.value).pending_image_id;
    // Dropping the address after the report keeps the same error from returning on every run.
    if (!pending) {
      platform::log::error(LIGHTMAP_LOG_TARGET,
                           "Allocated lightmap should have been removed from `pending_lightmaps` by now");
      pending_lightmaps.erase(it++);
      continue;
    }
    const GpuImage* prepared = images->get(*pending);
    // The image is not prepared yet, so the address stays in the set and is tried again on the
    // next run.
    if (prepared == nullptr) {
      ++it;
      continue;
    }
    slab.store_image(address.second, *prepared);
    // The iterator moves on before the erase, which invalidates only the old position.
    pending_lightmaps.erase(it++);
  }
  // A walk visits the whole table, so a table emptied by a large batch of stores is made small.
  constexpr std::size_t SMALL_TABLE = 64;
  // Shrinks only when less than a quarter full: at capacity 256, 60 entries (240 < 256) trigger a
  // rehash and 64 do not. Tables of up to 64 are left alone, which avoids needless rehashing.
  if (pending_lightmaps.capacity() > SMALL_TABLE && pending_lightmaps.size() * 4 < pending_lightmaps.capacity()) {
    pending_lightmaps.rehash(0);
  }
}

}  // namespace kelvra_pbr::lightmap
