#include "kelvra_pbr/extended_material.hpp"

#include <platform/base/hash.hpp>
#include <platform/log/log.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace kelvra_pbr::extended_material::extended_material_detail {

namespace {

constexpr std::string_view EXTENDED_MATERIAL_LOG_TARGET = "kelvra_pbr::extended_material";

// Binding numbers seen so far. Materials number their bindings low (the decal extension's is 200),
// so numbers below 256 are bits; the rest go to a hash set made only when one turns up.
class BindingNumberSet {
 public:
  // Whether `number` was new.
  bool insert(std::uint32_t number) {
    if (number < LOW_LIMIT) {
      std::uint64_t& word = low_[number / 64];
      const std::uint64_t bit = std::uint64_t{1} << (number % 64);
      const bool fresh = (word & bit) == 0;
      word |= bit;
      return fresh;
    }
    return high_.insert(number).second;
  }
  [[nodiscard]] bool contains(std::uint32_t number) const {
    if (number < LOW_LIMIT) return (low_[number / 64] & (std::uint64_t{1} << (number % 64))) != 0;
    return high_.contains(number);
  }

 private:
  static constexpr std::uint32_t LOW_LIMIT = 256;
  std::array<std::uint64_t, LOW_LIMIT / 64> low_{};
  platform::base::HashSet<std::uint32_t> high_;
};

}  // namespace

std::vector<platform::gpu::BindGroupLayoutEntry> merge_layout_entries(
    std::vector<platform::gpu::BindGroupLayoutEntry> base, std::vector<platform::gpu::BindGroupLayoutEntry> extension,
    const LayoutSides& sides) {
  BindingNumberSet seen;
  // The base's entries, compacted in place.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (!seen.insert(base[i].binding)) continue;
    if (kept != i) base[kept] = std::move(base[i]);
    ++kept;
  }
  base.resize(kept);
  const std::size_t base_count = kept;

  base.reserve(base_count + extension.size());
  // Whether this merge logs its collisions: only the first merge of the pair that finds any does.
  std::optional<bool> logging;
  for (platform::gpu::BindGroupLayoutEntry& entry : extension) {
    if (seen.insert(entry.binding)) {
      base.push_back(std::move(entry));
      continue;
    }
    // Dropped. A number the base holds is a collision between the two sides; the extension's own
    // repeats are dropped silently, like the base's.
    bool in_base = false;
    for (std::size_t i = 0; i < base_count && !in_base; ++i) in_base = base[i].binding == entry.binding;
    if (!in_base) continue;
    if (!logging) logging = !sides.collision_logged->exchange(true, std::memory_order_relaxed);
    if (!*logging) continue;
    platform::log::error(EXTENDED_MATERIAL_LOG_TARGET,
                         "binding {} is used by both the base material {} and its extension {}: the base's entry "
                         "is kept, the extension's entry and resource are left out",
                         entry.binding, sides.base_name(), sides.extension_name());
  }
  return base;
}

void append_extension_bindings(std::vector<kelvra_render::render_resource::UnpreparedBinding>& base,
                               std::vector<kelvra_render::render_resource::UnpreparedBinding> extension) {
  using kelvra_render::render_resource::UnpreparedBinding;
  if (extension.empty()) return;
  const std::size_t base_count = base.size();
  base.reserve(base_count + extension.size());
  // Extensions bring a binding or two: comparing each with the base's numbers is cheaper than a
  // set of them. Longer lists get the set.
  constexpr std::size_t SHORT_LIST = 4;
  if (extension.size() <= SHORT_LIST) {
    for (UnpreparedBinding& binding : extension) {
      bool taken = false;
      for (std::size_t i = 0; i < base_count && !taken; ++i) taken = base[i].index == binding.index;
      if (!taken) base.push_back(std::move(binding));
    }
    return;
  }
  BindingNumberSet taken;
  for (std::size_t i = 0; i < base_count; ++i) taken.insert(base[i].index);
  for (UnpreparedBinding& binding : extension) {
    if (!taken.contains(binding.index)) base.push_back(std::move(binding));
  }
  // The left-out resources are released with `extension`.
}

}  // namespace kelvra_pbr::extended_material::extended_material_detail
