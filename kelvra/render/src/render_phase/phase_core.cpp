/*
 * Supports render phases with small independent helpers: bit bookkeeping for cached entities, the
 * choice and layout of indirect multi-draws, and lookup of an unbatchable entity's indices. Broken
 * preconditions end in a panic rather than an error value. The only state kept here is the atomic
 * counter behind next().
 */
#include "kelvra_render/render_phase/phase_core.hpp"

#include "kelvra_render/render_phase/binned_phase.hpp"

#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/settings/render_resources.hpp"

#include <kelvra_ecs/world/world.hpp>

#include <platform/base/panic.hpp>
#include <platform/gpu/types.hpp>

#include <fmt/format.h>

#include <atomic>

#include <limits>
#include <string>
#include <variant>

namespace kelvra_render::render_phase::phase_core {

void reset_confirmed_bits(platform::base::FixedBitSet& bits, std::size_t cached_entities) {
  bits.clear();
  bits.grow(cached_entities);
  // Read after grow(), because a set that was already longer keeps its length. The bits from
  // cached_entities up to it get set: with 70 cached entities and a length of 200, bits 70 to 127
  // go singly, block 2 covers 128 to 191, and 192 to 199 go singly.
  const std::size_t length = bits.len();
  std::size_t position = cached_entities;
  // Bit by bit up to a block boundary, then whole blocks.
  for (; position < length && position % 64 != 0; ++position) bits.insert(position);
  for (; position + 64 <= length; position += 64) bits.insert_bits(position / 64, ~std::uint64_t{0});
  for (; position < length; ++position) bits.insert(position);
}

bool count_multi_draw_usable(const kelvra_ecs::World& world) {
  const auto& device = world.resource<renderer::RenderDevice>();
  const auto& adapter = world.resource<renderer::RenderAdapterInfo>();
  return device.features().contains(platform::gpu::FeaturesNative::MULTI_DRAW_INDIRECT_COUNT) &&
         adapter.value().backend != platform::gpu::Backend::Dx12;
}

// Input that isn't indirect comes back unchanged. An indirect range starting at 8 with a
// batch_count of 3 becomes 8 to 11, end exclusive. The maximum index value means no batch set, as
// does a false count_multi_draw.
ExtraIndex batch_set_extra_index(const ExtraIndex& first, std::uint32_t batch_count, std::uint32_t index,
                                 bool count_multi_draw) noexcept {
  const auto* indirect = std::get_if<ExtraIndex::Indirect>(&first.value);
  if (indirect == nullptr) return first;
  const std::uint32_t start = indirect->range.start;
  std::optional<std::uint32_t> batch_set;
  if (count_multi_draw && index != std::numeric_limits<std::uint32_t>::max()) batch_set = index;
  return ExtraIndex::indirect({start, start + batch_count}, batch_set);
}

std::optional<UnbatchableBinnedEntityIndices> unbatchable_entity_indices(
    const UnbatchableBinnedEntityIndexSet& set, std::uint32_t position) {
  // A dense position past the end panics, while an entry stored as empty comes back as nullopt.
  // The other states go through indices_at(), which answers nullopt when out of range.
  if (const auto* dense = std::get_if<UnbatchableBinnedEntityIndexSet::Dense>(&set.state())) {
    if (position >= dense->indices.size()) {
      platform::base::panic(
          fmt::format("unbatchable bin: no indices for the entity at position {} (the bin's index list has "
                      "{} entries); the "
                      "batching must give every entity of the bin an entry, in the bin's order",
                      position, dense->indices.size()));
    }
    return dense->indices[position];
  }
  return set.indices_at(position);
}

void check_render_range(platform::base::Range<std::size_t> range, std::size_t length) {
  if (range.start > range.end || range.end > length) {
    platform::base::panic("`Range` provided to `render_range()` is out of bounds");
  }
}

void panic_unregistered_draw_function(DrawFunctionId id, std::size_t registered) {
  platform::base::panic(
      fmt::format("sorted phase item names draw function {}, but only {} are registered", id, registered));
}

}  // namespace kelvra_render::render_phase::phase_core

namespace kelvra_render::render_phase::phase_core_generation {

std::uint64_t next() noexcept {
  // The first value handed out is 1. Relaxed order is enough to keep values distinct across
  // threads, but it orders no other memory.
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace kelvra_render::render_phase::phase_core_generation
