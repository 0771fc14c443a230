/*
 * Creates a component's sparse set ahead of use, for sparse-set storage only.
 */
#include "kelvra_ecs/storage/storages.hpp"

namespace kelvra_ecs {

void Storages::prepare_component(const ComponentInfo& info) {
  if (info.storage_type() == StorageType::SparseSet) (void)sparse_sets.get_or_insert(info);
}

}  // namespace kelvra_ecs
