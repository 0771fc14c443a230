#pragma once

// The containers of a binned render phase's bins: the entities of one bin, in the order their
// instances are laid out and drawn, and the buffer indices of the entities of an unbatchable bin.

#include "kelvra_render/main_entity.hpp"

#include <platform/base/index_map.hpp>
#include <platform/base/range.hpp>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kelvra_render::render_phase {

using sync_world::MainEntity;

// Index of an entity's per-instance input record in the current input buffer.
using InputUniformIndex = std::uint32_t;

// One bin of a binned phase: its entities in insertion order, each with its input index.
class RenderBin {
 public:
  using Entities = platform::base::IndexMap<MainEntity, InputUniformIndex, sync_world::MainEntityHash>;

  RenderBin() = default;

  [[nodiscard]] static RenderBin from_entity(MainEntity entity, InputUniformIndex index);

  // Appends the entity; one already present keeps its position and takes the new index.
  void insert(MainEntity entity, InputUniformIndex index);
  // Swap-removal: the last entity moves into the vacated position. Removing an entity that is
  // not in the bin changes nothing.
  void remove(MainEntity entity);

  [[nodiscard]] const Entities& entities() const noexcept { return entities_; }
  [[nodiscard]] bool is_empty() const noexcept { return entities_.empty(); }

 private:
  Entities entities_;
};

// What a phase item reports through `extra_index`.
struct ExtraIndex {
  struct None {
    friend constexpr bool operator==(None, None) noexcept = default;
  };
  // The dynamic offset of the item's per-instance data in a uniform buffer.
  struct UniformOffset {
    std::uint32_t offset = 0;
    friend constexpr bool operator==(UniformOffset, UniformOffset) noexcept = default;
  };
  // A half-open range of the phase's indirect-parameter records and, for a multi-draw batch set,
  // its index (absent for unbatchable entities).
  struct Indirect {
    platform::base::Range<std::uint32_t> range;
    std::optional<std::uint32_t> batch_set;
    friend constexpr bool operator==(const Indirect&, const Indirect&) noexcept = default;
  };

  std::variant<None, UniformOffset, Indirect> value;

  [[nodiscard]] static constexpr ExtraIndex none() noexcept { return {None{}}; }
  [[nodiscard]] static constexpr ExtraIndex uniform_offset(std::uint32_t offset) noexcept {
    return {UniformOffset{offset}};
  }
  [[nodiscard]] static constexpr ExtraIndex indirect(platform::base::Range<std::uint32_t> range,
                                                     std::optional<std::uint32_t> batch_set = std::nullopt) noexcept {
    return {Indirect{range, batch_set}};
  }

  friend bool operator==(const ExtraIndex&, const ExtraIndex&) = default;
};

// Where one unbatchable entity's instance data lies.
struct UnbatchableBinnedEntityIndices {
  std::uint32_t instance_index = 0;
  ExtraIndex extra_index;

  friend bool operator==(const UnbatchableBinnedEntityIndices&, const UnbatchableBinnedEntityIndices&) = default;
};

// The indices of the entities of one unbatchable bin, in the order they were added.
class UnbatchableBinnedEntityIndexSet {
 public:
  struct Empty {
    friend constexpr bool operator==(Empty, Empty) noexcept = default;
  };
  // Entity i has instance index `instance_range.start + i` and, when `first_indirect_index` (f)
  // is present, the single indirect record f + i. Consecutive entities with consecutive slots,
  // as on the GPU-preprocessing path, need nothing more.
  struct Sparse {
    platform::base::Range<std::uint32_t> instance_range;
    std::optional<std::uint32_t> first_indirect_index;
    friend constexpr bool operator==(const Sparse&, const Sparse&) noexcept = default;
  };
  // One entry per entity. An empty entry stands for an entity the batching could not place (no
  // instance data for it): it keeps the positions of the entities after it, and is not drawn.
  struct Dense {
    std::vector<std::optional<UnbatchableBinnedEntityIndices>> indices;
    friend bool operator==(const Dense&, const Dense&) = default;
  };
  using State = std::variant<Empty, Sparse, Dense>;

  void add(const UnbatchableBinnedEntityIndices& indices);
  // Records that the next entity has no instance data, so the entities after it keep their
  // positions: the set becomes `Dense` (without the demotion warning) and gets an empty entry.
  void add_empty();
  // `Sparse` becomes `Empty`; `Dense` stays `Dense` with its storage and no entry.
  void clear() noexcept;
  // The indices of entity number `i`; none past the end or for an empty entry.
  [[nodiscard]] std::optional<UnbatchableBinnedEntityIndices> indices_at(std::uint32_t i) const;

  [[nodiscard]] const State& state() const noexcept { return state_; }

 private:
  // Turns `Empty` or `Sparse` into the `Dense` list of the same entries.
  void make_dense();

  State state_;
};

}  // namespace kelvra_render::render_phase
