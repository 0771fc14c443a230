/*
 * Stores the entities of a bin and, for unbatchable ones, the draw indices of each by position.
 * The index set goes from Empty to Sparse, a start and a length, while entries run consecutively,
 * and falls back to Dense, one stored entry per position, when they don't. Once Dense it stays so,
 * even through clear().
 */
#include "kelvra_render/render_phase/render_bin.hpp"

#include <platform/log/log.hpp>

#include <string_view>
#include <utility>

namespace kelvra_render::render_phase {

namespace render_bin_detail {
constexpr std::string_view LOG_TARGET = "kelvra_render::render_phase";
}  // namespace render_bin_detail

RenderBin RenderBin::from_entity(MainEntity entity, InputUniformIndex index) {
  RenderBin bin;
  bin.insert(entity, index);
  return bin;
}

void RenderBin::insert(MainEntity entity, InputUniformIndex index) { entities_.insert(entity, index); }

void RenderBin::remove(MainEntity entity) { (void)entities_.swap_remove(entity); }

void UnbatchableBinnedEntityIndexSet::add(const UnbatchableBinnedEntityIndices& indices) {
  const std::uint32_t n = indices.instance_index;
  if (std::holds_alternative<Empty>(state_)) {
    if (std::holds_alternative<ExtraIndex::None>(indices.extra_index.value)) {
      state_ = Sparse{{n, n + 1}, std::nullopt};
    } else if (const auto* indirect = std::get_if<ExtraIndex::Indirect>(&indices.extra_index.value)) {
      state_ = Sparse{{n, n + 1}, indirect->range.start};
    } else {
      // Sparse has no field for other kinds of extra index, so a first entry with one goes
      // straight to Dense.
      state_ = Dense{{indices}};
    }
    return;
  }
  if (auto* sparse = std::get_if<Sparse>(&state_)) {
    auto& range = sparse->instance_range;
    if (range.end == n) {
      const auto* indirect = std::get_if<ExtraIndex::Indirect>(&indices.extra_index.value);
      // The new entry must continue both runs. With instances 4 to 6, end exclusive, and a first
      // indirect index of 10, only instance 6 with an indirect range starting at 10 + (6 - 4) = 12
      // extends the set. Without a first indirect index, only an entry with no extra index does.
      const bool extends =
          sparse->first_indirect_index
              ? indirect != nullptr && *sparse->first_indirect_index + (range.end - range.start) == indirect->range.start
              : std::holds_alternative<ExtraIndex::None>(indices.extra_index.value);
      if (extends) {
        ++range.end;
        return;
      }
    }
    platform::log::warn(render_bin_detail::LOG_TARGET,
                        "Unbatchable binned entity index set was demoted from sparse to dense. This is a bug in "
                        "the renderer. Please report it.");
    make_dense();
  }
  std::get<Dense>(state_).indices.emplace_back(indices);
}

// Sparse can't express a gap, so an entity without indices forces Dense, which keeps later
// positions aligned.
void UnbatchableBinnedEntityIndexSet::add_empty() {
  if (!std::holds_alternative<Dense>(state_)) make_dense();
  std::get<Dense>(state_).indices.emplace_back(std::nullopt);
}

void UnbatchableBinnedEntityIndexSet::make_dense() {
  Dense dense;
  if (const auto* sparse = std::get_if<Sparse>(&state_)) {
    const auto& range = sparse->instance_range;
    const std::uint32_t len = range.end < range.start ? 0 : range.end - range.start;
    // The extra place is for the entry that the caller appends next.
    dense.indices.reserve(std::size_t{len} + 1);
    for (std::uint32_t i = 0; i < len; ++i) {
      if (auto at = indices_at(i)) dense.indices.emplace_back(*at);
    }
  }
  // Replaced only after the loop, because indices_at() still reads the old Sparse state there.
  state_ = std::move(dense);
}

void UnbatchableBinnedEntityIndexSet::clear() noexcept {
  if (auto* dense = std::get_if<Dense>(&state_)) {
    // Clearing in place keeps the vector's capacity for the next fill.
    dense->indices.clear();
  } else {
    state_ = Empty{};
  }
}

std::optional<UnbatchableBinnedEntityIndices> UnbatchableBinnedEntityIndexSet::indices_at(std::uint32_t i) const {
  if (const auto* sparse = std::get_if<Sparse>(&state_)) {
    const auto& range = sparse->instance_range;
    // The order test comes first, since subtracting in a reversed range would wrap to a huge
    // unsigned length.
    if (range.end < range.start || i >= range.end - range.start) return std::nullopt;
    UnbatchableBinnedEntityIndices out{range.start + i, ExtraIndex::none()};
    if (sparse->first_indirect_index) {
      const std::uint32_t f = *sparse->first_indirect_index + i;
      out.extra_index = ExtraIndex::indirect({f, f + 1});
    }
    return out;
  }
  if (const auto* dense = std::get_if<Dense>(&state_)) {
    if (i < dense->indices.size()) return dense->indices[i];
  }
  return std::nullopt;
}

}  // namespace kelvra_render::render_phase
