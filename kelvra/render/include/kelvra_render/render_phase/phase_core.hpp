#pragma once

// The parts of the phase machinery that do not depend on the item type, shared by every binned and
// sorted phase (binned_phase_impl.hpp, sorted_phase_impl.hpp): the confirmation bits' reset, the unbatchable bins' positions, the multi-draw extra index and the checks whose failures
// stop the program.

#include "kelvra_render/render_phase/draw.hpp"
#include "kelvra_render/render_phase/render_bin.hpp"

#include <platform/base/bit_set.hpp>
#include <platform/base/range.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_render::render_phase::phase_core {

// The per-frame reset of a binned phase's confirmation bits: every bit cleared, the set grown to
// `cached_entities` bits when shorter, then every bit from `cached_entities` to the end set, so
// that positions left over from frames with more cached entities never read as stale entities.
void reset_confirmed_bits(platform::base::FixedBitSet& bits, std::size_t cached_entities);

// Whether batch sets may take their draw count from the GPU: the device has multi-draw indirect
// with a GPU-side count and the adapter's back end is not DirectX 12. A missing `RenderDevice` or
// `RenderAdapterInfo` stops the program with the world's missing-resource message.
[[nodiscard]] bool count_multi_draw_usable(const kelvra_ecs::World& world);

// The extra index of a multi-draw batch set's item, from its first batch's: an indirect range
// starting at S covers S .. S + `batch_count` and names the set's `index` when `count_multi_draw`
// (an all-ones index reads as none); the other kinds are kept.
[[nodiscard]] ExtraIndex batch_set_extra_index(const ExtraIndex& first, std::uint32_t batch_count,
                                               std::uint32_t index, bool count_multi_draw) noexcept;

// Where the entity at `position` of an unbatchable bin lies: none for an `Empty` set, past the end
// of a `Sparse` range or for an empty entry. A position past the end of a `Dense` list means the
// batching and the drawing walked the bin differently: it stops the program.
[[nodiscard]] std::optional<UnbatchableBinnedEntityIndices> unbatchable_entity_indices(
    const UnbatchableBinnedEntityIndexSet& set, std::uint32_t position);

// Stops the program with "`Range` provided to `render_range()` is out of bounds" unless
// start <= end <= `length`.
void check_render_range(platform::base::Range<std::size_t> range, std::size_t length);

// A sorted item named a draw function that was never registered.
[[noreturn]] void panic_unregistered_draw_function(DrawFunctionId id, std::size_t registered);

}  // namespace kelvra_render::render_phase::phase_core
