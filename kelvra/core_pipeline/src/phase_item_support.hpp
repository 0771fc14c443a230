// Internal to the core pipeline: what the phase item types of the 2D, 3D and prepass phases share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <platform/base/hash.hpp>
#include <platform/base/radix_sort.hpp>

namespace kelvra_core_pipeline::phase_item_support {

// Folds an optional id into a fixed hash: absent and present hash apart.
template <class T>
std::uint64_t hash_optional(std::uint64_t state, const std::optional<T>& value) {
  if (!value) return platform::base::hash_combine(state, 0);
  return platform::base::hash_combine(platform::base::hash_combine(state, 1), std::uint64_t{*value});
}

// Sorts sorted-phase items by their f32 sort key, stably.
template <class Item>
void sort_by_distance(std::span<Item> items) {
  platform::base::radix_sort_by_key(items,
                                    [](const Item& item) { return platform::base::f32_sort_key(item.sort_key()); });
}

}  // namespace kelvra_core_pipeline::phase_item_support
