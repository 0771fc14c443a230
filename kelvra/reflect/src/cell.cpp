/*
 * Maps type ids to item pointers under a reader-writer lock: lookups share it, inserts hold it
 * alone.
 */
#include <kelvra_reflect/cell.hpp>

namespace kelvra_reflect {

TypeIdItemIndex::TypeIdItemIndex() = default;

TypeIdItemIndex::~TypeIdItemIndex() = default;

const void* TypeIdItemIndex::get(TypeId id) const {
  std::shared_lock lock(mutex_);
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

void TypeIdItemIndex::insert(TypeId id, const void* item) {
  std::unique_lock lock(mutex_);
  auto [it, inserted] = items_.try_emplace(id, item);
  // A replaced pointer moves to retired_, so the index still records it after lookups switch over.
  if (!inserted) {
    retired_.push_back(it->second);
    it->second = item;
  }
}

}  // namespace kelvra_reflect
