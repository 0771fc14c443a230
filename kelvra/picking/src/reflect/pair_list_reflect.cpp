// The list of (entity, hit) pairs: `push` and `insert` of a value that does not become a pair log a
// warning and leave the list as it was instead of stopping the program.

#include "kelvra_picking/reflect/hit_data.hpp"

#include <platform/log/log.hpp>

#include <string_view>
#include <utility>

namespace kelvra_picking::backend {
namespace {

constexpr std::string_view LOG_TARGET = "kelvra_picking::backend";

void refuse(std::string_view action, std::string_view type_path) {
  platform::log::warn(LOG_TARGET, "Attempted to {} invalid value of type {}.", action, type_path);
}

}  // namespace
}  // namespace kelvra_picking::backend

template <>
void kelvra_reflect::ListOps<kelvra_picking::backend::EntityHit>::push(void* p, PartialReflectBox value) {
  auto taken = take_from_reflect<kelvra_picking::backend::EntityHit>(std::move(value));
  if (!taken) {
    kelvra_picking::backend::refuse("push", taken.error().as_ref().type_path());
    return;
  }
  self(p).push_back(std::move(*taken));
}

// The value is converted before the position is checked, as for every list.
template <>
void kelvra_reflect::ListOps<kelvra_picking::backend::EntityHit>::insert(void* p, usize index,
                                                                         PartialReflectBox value) {
  auto taken = take_from_reflect<kelvra_picking::backend::EntityHit>(std::move(value));
  if (!taken) {
    kelvra_picking::backend::refuse("insert", taken.error().as_ref().type_path());
    return;
  }
  V& list = self(p);
  if (index > list.size()) list_insertion_out_of_range(index, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(*taken));
}
